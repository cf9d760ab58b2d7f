// The nearest land faces of many points, W points to a vector: CLand::NearestFaces, built into
// each instruction set's kernels (wide_kernels.inl includes it). Each lane does the operations of
// the single face test in its order, so every width gives the same bits.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "world/chip_rules.h"
#include "world/land.h"

namespace world {

namespace wide::WORLD_LANE_SET {
struct Set {};
} // namespace wide::WORLD_LANE_SET

template <>
struct LandPointTests<wide::WORLD_LANE_SET::Set> {
    // Whether the quick refusal keeps the face whose packed fields packed(field) gives for points in
    // the box x0, x1, z0, z1 swept at most reach with the given size.
    template <typename Packed>
    static LANE_INLINE bool BoxKeeps(Packed packed, float x0, float x1, float z0, float z1, float reach, float size)
    {
        const float bound = reach + 2e-3f + 2e-4f * (size + packed(CLand::kScale));
        const float cx = packed(CLand::kCx), cz = packed(CLand::kCz);
        return std::max(x0 - cx, cx - x1) - packed(CLand::kHx) <= bound &&
               std::max(z0 - cz, cz - z1) - packed(CLand::kHz) <= bound;
    }

    // The box around the points: per axis the least and the greatest coordinate, the greatest
    // size (with the reach), and whether every coordinate is finite. The order in which they are
    // taken changes nothing (a choice, not a sum; rounding keeps the order of sizes).
    struct Box {
        lanes::V4 least, most;
        float size;
        bool finite;
    };
    static LANE_INLINE Box BoxOf(const CVector3* points, int32_t count, float reach)
    {
        using namespace lanes;
        Box box{Splat<V4>(INFINITY), Splat<V4>(-INFINITY), 0.0f, true};
        V4 big = Splat<V4>(0.0f);
        I4 finiteLanes = SplatInt(-1);
        for (int32_t k = 0; k < count; ++k) {
            const V4 p = Load(points[k]);
            const V4 a = Abs(p);
            finiteLanes &= a <= FLT_MAX;
            box.least = Min(box.least, p);
            box.most = Max(box.most, p);
            big = Max(big, a);
        }
        box.finite = finiteLanes[0] && finiteLanes[1] && finiteLanes[2];
        box.size = std::max(std::max(big[0], big[1]), big[2]) + reach;
        return box;
    }

    // Such a point lies as well within the reach of the inside of each edge plane: a face with the
    // whole box lo, hi farther out of one of them is refused (the allowance doubled covers the
    // rounding of the box's middle and half sizes). The same holds for any box around the points,
    // any longer reach and any greater size.
    static LANE_INLINE bool EdgesKeep(const CLand& land, int32_t index, lanes::V4 lo, lanes::V4 hi, float r, float sz)
    {
        using namespace lanes;
        const CLandFace& f = land.m_pFaces[index];
        if (!f.m_bFootprint) return true;
        const V4 mid = (lo + hi) * Splat<V4>(0.5f), half = (hi - lo) * Splat<V4>(0.5f);
        const V4 mx = Splat<V4>(mid[0]), my = Splat<V4>(mid[1]), mz = Splat<V4>(mid[2]);
        const V4 hx = Splat<V4>(half[0]), hy = Splat<V4>(half[1]), hz = Splat<V4>(half[2]);
        const float limit = r + 2.0f * (2e-3f + 2e-4f * (sz + f.m_fScale));
        V4 row[CLand::kEdgeRows];
        std::memcpy(row, &land.m_afEdgeRows[static_cast<size_t>(index) * CLand::kEdgeRows * 4], sizeof row);
        const V4 near = row[CLand::kEx] * mx + row[CLand::kEy] * my + row[CLand::kEz] * mz - row[CLand::kEoff] -
                        (row[CLand::kEax] * hx + row[CLand::kEay] * hy + row[CLand::kEaz] * hz);
        return !Any(near > Splat<V4>(limit));
    }

    // The owner's kept faces that the substep list took, in its order, into list: those the
    // refusal keeps for a box around the points' box with a longer reach and a greater size.
    static LANE_INLINE int32_t KeptFaces(const CLand& land, const Box& box, float reach, int32_t owner, int32_t* list)
    {
        using namespace lanes;
        const CLand::SubstepFaces& w = *land.m_pSubstepFrom;
        CLand::PointFaces& kept = land.PointFacesOf(static_cast<size_t>(owner));
        V4 least, most;
        std::memcpy(&least, kept.m_afLeast, sizeof least);
        std::memcpy(&most, kept.m_afMost, sizeof most);
        ++kept.m_nUses;
        if (!(kept.m_nFrom == w.m_nSerial && !Any(~(least <= box.least)) && !Any(~(box.most <= most)) &&
              reach <= kept.m_fReach && box.size <= kept.m_fSize)) {
            // Any margin keeps every face the points may touch: it only trades the faces met
            // again for the faces tested each call.
            if (kept.m_nFrom == w.m_nSerial) {
                if (kept.m_nUses < 8) kept.m_fSlack = std::min(2.0f * kept.m_fSlack, CLand::kMostPointSlack);
                else if (kept.m_nUses > 32) kept.m_fSlack = std::max(0.5f * kept.m_fSlack, CLand::kPointSlack);
            }
            kept.m_nUses = 0;
            const float slack = kept.m_fSlack;
            kept.m_nFrom = w.m_nSerial;
            least = box.least - Splat<V4>(slack);
            most = box.most + Splat<V4>(slack);
            std::memcpy(kept.m_afLeast, &least, sizeof least);
            std::memcpy(kept.m_afMost, &most, sizeof most);
            kept.m_fReach = std::max(reach, 0.3f) + slack;
            kept.m_fSize = box.size + 1.0f; // covers the wider box and reach
            kept.m_anPlaces.clear();
            const float* records = land.m_afRecords.data();
            auto test = [&](int32_t place) {
                const int32_t index = w.m_anFaces[static_cast<size_t>(place)];
                const float* rec = records + static_cast<size_t>(index) * CLand::kPackedFields;
                if (BoxKeeps([rec](int field) { return rec[field]; }, least[0], most[0], least[2], most[2], kept.m_fReach,
                             kept.m_fSize) &&
                    EdgesKeep(land, index, least, most, kept.m_fReach, kept.m_fSize))
                    CLand::KeepPointFace(kept, place);
            };
            // Only the faces the refusal may keep, in w's order; all of w where the grid cannot tell.
            const std::vector<int32_t>* near =
                land.PlacesNear(w, kept.m_afLeast, kept.m_afMost, kept.m_fReach, kept.m_fSize);
            if (near != nullptr) {
                land.m_nPointFaceTests += near->size();
                for (int32_t place : *near) test(place);
            } else {
                land.m_nPointFaceTests += w.m_anFaces.size();
                for (size_t place = 0; place < w.m_anFaces.size(); ++place) test(static_cast<int32_t>(place));
            }
        }
        int32_t listed = 0;
        for (int32_t place : kept.m_anPlaces)
            if (w.m_abTaken[static_cast<size_t>(place)]) list[listed++] = w.m_anFaces[static_cast<size_t>(place)];
        return listed;
    }

    // The substep list's faces that the refusal keeps for the box, into list.
    static LANE_INLINE int32_t KeptSubstepFaces(const CLand& land, const Box& box, float reach, int32_t* list)
    {
        if (land.m_bPackedStale) land.PackSubstepFaces();
        const int32_t faces = land.m_nSubstepCount;
        const size_t cap = land.m_nPackedCap;
        const float* __restrict v = land.m_afPacked.data();
        const float x0 = box.least[0], x1 = box.most[0], z0 = box.least[2], z1 = box.most[2];
        int32_t* __restrict keep = land.m_anKeep.data();
        const int32_t whole = (faces + CLand::kFaceBlock - 1) / CLand::kFaceBlock * CLand::kFaceBlock;
        for (int32_t i = 0; i < whole; ++i)
            keep[i] = BoxKeeps([&](int field) { return v[field * cap + i]; }, x0, x1, z0, z1, reach, box.size);
        int32_t listed = 0;
        for (int32_t i = 0; i < faces; ++i) {
            const int32_t index = land.m_anSubstepList[i];
            if (keep[i] && EdgesKeep(land, index, box.least, box.most, reach, box.size)) list[listed++] = index;
        }
        return listed;
    }

    // Quick refusal, of faces the full test would refuse. Where a face's side planes bound the
    // triangle on its plane, the accepted point lies in the triangle and on the sweep, at most
    // reach from p: so p lies within that reach of the triangle's box in x and z. Other faces have
    // an endless box. The allowance covers the rounding of the full test many times over. Faces
    // are refused for the box around all the points; each point then meets the faces left in
    // full. The faces left, in the substep list's order; their number in listed.
    static LANE_INLINE const int32_t* Candidates(const CLand& land, const CVector3* points, int32_t count, float reach,
                                                 int32_t owner, int32_t& listed)
    {
        const int32_t faces = land.m_nSubstepCount;
        // Without the packed fields (a land whose faces were never built) every face is tested.
        listed = faces;
        if (land.m_nPackedCap < static_cast<size_t>(faces)) return land.m_anSubstepList.get();
        int32_t* __restrict list = land.m_anPointFaces.data();
        const Box box = BoxOf(points, count, reach);
        if (!box.finite || count == 0)
            std::memcpy(list, land.m_anSubstepList.get(), sizeof(int32_t) * static_cast<size_t>(faces));
        else if (owner >= 0 && land.m_pSubstepFrom != nullptr)
            listed = KeptFaces(land, box, reach, owner, list);
        else
            listed = KeptSubstepFaces(land, box, reach, list);
        return list;
    }

    template <int W>
    static LANE_INLINE void Run(const CLand& land, const CVector3* points, int32_t count, const CVector3& s,
                                float* depthOut, int32_t* faceOut, int32_t owner)
    {
        using namespace lanes;
        const float sweep = s.Length();
        const bool stay = sweep < 0.001f; // then 0.3 along each face's normal stands in for it
        int32_t listed;
        const int32_t* tested = Candidates(land, points, count, stay ? 0.3f : sweep, owner, listed);

        // W points to a lane group, coordinate by coordinate: each lane takes UnderFace for every
        // face in order and keeps the first face of least depth.
        typedef typename Lanes<W>::F F;
        typedef typename Lanes<W>::M M;
        constexpr int32_t kChunk = 64;
        constexpr int32_t kGroups = kChunk / W;
        struct Group {
            F x, y, z, depth;
            M face;
        };
        for (int32_t first = 0; first < count; first += kChunk) {
            const int32_t n = std::min(count - first, kChunk);
            const int32_t groups = (n + W - 1) / W;
            Group g[kGroups];
            for (int32_t j = 0; j < groups; ++j) {
                const CVector3* p = points + first + W * j;
                const int32_t last = n - 1 - W * j; // lanes past the points repeat the last one
                Group& q = g[j];
                if (last >= W - 1) {
                    SplitPoints(&p[0].x, q.x, q.y, q.z);
                } else {
                    // A short group repeats its last point (a splat is s - 0, which is s,
                    // -0 included).
                    q.x = p[last].x - F{};
                    q.y = p[last].y - F{};
                    q.z = p[last].z - F{};
                    for (int32_t l = 0; l < last; ++l) {
                        q.x[l] = p[l].x;
                        q.y[l] = p[l].y;
                        q.z[l] = p[l].z;
                    }
                }
                q.depth = (kNoLandContact - F{});
                q.face = (M{} - 1);
            }
            for (int32_t l = 0; l < listed; ++l) {
                const int32_t index = tested[l];
                const CLandFace& f = land.m_pFaces[index];
                if (!f.IsSolid()) continue;
                const CVector3 w = stay ? f.m_vNormal * -0.3f : s;
                const float dot = f.m_vNormal.Dot(w), den = dot == 0.0f ? 0.0001f : dot;
                for (int32_t j = 0; j < groups; ++j) {
                    Group& q = g[j];
                    const M ok = UnderFace(f, Vec3<F>{q.x, q.y, q.z}, w, den, q.depth);
                    q.face = ok ? (M{} + index) : q.face;
                }
            }
            // Whole groups as vectors, the last one's points lane by lane (a copy of any length
            // costs more to start than these few stores).
            for (int32_t j = 0; j < groups; ++j) {
                const int32_t at = first + W * j, left = n - W * j;
                if (left >= W) {
                    std::memcpy(depthOut + at, &g[j].depth, sizeof g[j].depth);
                    std::memcpy(faceOut + at, &g[j].face, sizeof g[j].face);
                    continue;
                }
                for (int32_t l = 0; l < left; ++l) {
                    depthOut[at + l] = g[j].depth[l];
                    faceOut[at + l] = g[j].face[l];
                }
            }
        }
    }
};

} // namespace world

namespace world::wide::WORLD_LANE_SET {

void NearestFaces(const CLand& land, const CVector3* points, int32_t count, const CVector3& s, float* depth, int32_t* face,
                  int32_t owner)
{
    LandPointTests<Set>::Run<kSideBySide>(land, points, count, s, depth, face, owner);
}

} // namespace world::wide::WORLD_LANE_SET
