// The nearest land faces of many points, W points to a vector: CLand::NearestFaces, built into
// each instruction set's kernels (wide_kernels.inl includes it). Each lane does the operations of
// the single face test in its order, so every width gives the same bits.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "world/chip.h"
#include "world/chip_rules.h"
#include "world/contact.h"
#include "world/land.h"

namespace world {

namespace wide::WORLD_LANE_SET {
struct Set {};
} // namespace wide::WORLD_LANE_SET

template <>
struct LandPointTests<wide::WORLD_LANE_SET::Set> {
    // Whether the quick refusal keeps the face whose packed fields packed(field) gives for points in
    // the box x0, x1, z0, z1 swept at most reach with the given size, and where stays is set for
    // points that stay as well (the face's normal standing in for their sweep).
    template <typename Packed>
    static LANE_INLINE bool BoxKeeps(Packed packed, float x0, float x1, float z0, float z1, float reach, float size,
                                     bool stays)
    {
        const float bound = (stays ? std::max(reach, packed(CLand::kStay)) : reach) + 2e-3f +
                            2e-4f * (size + packed(CLand::kScale));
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

    // Such a point lies as well within the reach of the inside of each edge plane (a point that
    // stays, within none: it moves along the normal, in the edge planes): a face with the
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
    // refusal keeps for a box around the points' box with a longer reach (reach is 0 for points
    // that stay: they are always kept for) and a greater size.
    static LANE_INLINE int32_t KeptFaces(const CLand& land, const Box& box, float reach, int32_t owner, int32_t* list)
    {
        using namespace lanes;
        const CLand::SubstepFaces& w = *land.m_pSubstepFrom;
        const size_t at = static_cast<size_t>(owner);
        CLand::PointFaces& kept = at < land.m_aPointFaces.size() ? land.m_aPointFaces[at] : land.PointFacesOf(at);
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
            kept.m_fReach = reach + slack;
            kept.m_fSize = box.size + 1.0f; // covers the wider box and reach
            kept.m_anPlaces.clear();
            const float* records = land.m_afRecords.data();
            auto test = [&](int32_t place) {
                const int32_t index = w.m_anFaces[static_cast<size_t>(place)];
                const float* rec = records + static_cast<size_t>(index) * CLand::kPackedFields;
                if (BoxKeeps([rec](int field) { return rec[field]; }, least[0], most[0], least[2], most[2], kept.m_fReach,
                             kept.m_fSize, true) &&
                    EdgesKeep(land, index, least, most, kept.m_fReach, kept.m_fSize))
                    CLand::KeepPointFace(kept, place);
            };
            // Only the faces the refusal may keep, in w's order; all of w where the grid cannot tell.
            const std::vector<int32_t>* near =
                land.PlacesNear(w, kept.m_afLeast, kept.m_afMost, std::max(kept.m_fReach, CLand::kStayReach), kept.m_fSize);
            if (near != nullptr) {
                land.m_nPointFaceTests += near->size();
                for (int32_t place : *near) test(place);
            } else {
                land.m_nPointFaceTests += w.m_anFaces.size();
                for (size_t place = 0; place < w.m_anFaces.size(); ++place) test(static_cast<int32_t>(place));
            }
        }
        int32_t listed = 0;
        if (w.m_bTakenAll) {
            for (int32_t place : kept.m_anPlaces) list[listed++] = w.m_anFaces[static_cast<size_t>(place)];
            return listed;
        }
        for (int32_t place : kept.m_anPlaces)
            if (w.m_abTaken[static_cast<size_t>(place)]) list[listed++] = w.m_anFaces[static_cast<size_t>(place)];
        return listed;
    }

    // The substep list's faces that the refusal keeps for the box, into list.
    static LANE_INLINE int32_t KeptSubstepFaces(const CLand& land, const Box& box, float reach, bool stay, int32_t* list)
    {
        if (land.m_bPackedStale) land.PackSubstepFaces();
        const int32_t faces = land.m_nSubstepCount;
        const size_t cap = land.m_nPackedCap;
        const float* __restrict v = land.m_afPacked.data();
        const float x0 = box.least[0], x1 = box.most[0], z0 = box.least[2], z1 = box.most[2];
        int32_t* __restrict keep = land.m_anKeep.data();
        const int32_t whole = (faces + CLand::kFaceBlock - 1) / CLand::kFaceBlock * CLand::kFaceBlock;
        for (int32_t i = 0; i < whole; ++i)
            keep[i] = BoxKeeps([&](int field) { return v[field * cap + i]; }, x0, x1, z0, z1, reach, box.size, stay);
        int32_t listed = 0;
        for (int32_t i = 0; i < faces; ++i) {
            const int32_t index = land.m_anSubstepList[i];
            if (keep[i] && EdgesKeep(land, index, box.least, box.most, reach, box.size)) list[listed++] = index;
        }
        return listed;
    }

    // Quick refusal, of faces the full test would refuse. Where a face's side planes bound the
    // triangle on its plane, the accepted point lies in the triangle and on the sweep, at most
    // reach from p: so p lies within that reach of the triangle's box in x and z. A point that
    // stays meets the face along its normal, kStayReach long: it lies within that times the
    // normal's x or z (the face's kStay) of the box. Other faces have an endless box. The allowance covers the rounding of the full test many times over. Faces
    // are refused for the box around all the points; each point then meets the faces left in
    // full. reach is the sweep's length, 0 where the points stay. The faces left, in the substep
    // list's order; their number in listed.
    static LANE_INLINE const int32_t* Candidates(const CLand& land, const Box& box, int32_t count, float reach,
                                                 bool stay, int32_t owner, int32_t& listed)
    {
        const int32_t faces = land.m_nSubstepCount;
        // Without the packed fields (a land whose faces were never built) every face is tested.
        listed = faces;
        if (land.m_nPackedCap < static_cast<size_t>(faces)) return land.m_anSubstepList.get();
        int32_t* __restrict list = land.m_anPointFaces.data();
        if (!box.finite || count == 0)
            std::memcpy(list, land.m_anSubstepList.get(), sizeof(int32_t) * static_cast<size_t>(faces));
        else if (owner >= 0 && land.m_pSubstepFrom != nullptr)
            listed = KeptFaces(land, box, reach, owner, list);
        else
            listed = KeptSubstepFaces(land, box, reach, stay, list);
        return list;
    }

    // W points to a lane group, coordinate by coordinate, and their least depth and its face so far.
    template <int W>
    struct Group {
        typename lanes::Lanes<W>::F x, y, z, depth;
        typename lanes::Lanes<W>::M face;
    };

    // Each lane of the groups takes UnderFace for every listed face in order and keeps the first
    // face of least depth (from none).
    template <int W>
    static LANE_INLINE void MeetFaces(const CLand& land, const int32_t* tested, int32_t listed, const CVector3& s,
                                      bool stay, Group<W>* g, int32_t groups)
    {
        using namespace lanes;
        typedef typename Lanes<W>::F F;
        typedef typename Lanes<W>::M M;
        for (int32_t j = 0; j < groups; ++j) {
            g[j].depth = (kNoLandContact - F{});
            g[j].face = (M{} - 1);
        }
        for (int32_t l = 0; l < listed; ++l) {
            const int32_t index = tested[l];
            const CLandFace& f = land.m_pFaces[index];
            if (!f.IsSolid()) continue;
            const CVector3 w = stay ? f.m_vNormal * -CLand::kStayReach : s;
            const float dot = f.m_vNormal.Dot(w), den = dot == 0.0f ? 0.0001f : dot;
            for (int32_t j = 0; j < groups; ++j) {
                Group<W>& q = g[j];
                const M ok = UnderFace(f, Vec3<F>{q.x, q.y, q.z}, w, den, q.depth);
                q.face = ok ? (M{} + index) : q.face;
            }
        }
    }

    // The first W points from p (count of them left, at least one) in the group's coordinates:
    // lanes past the points repeat the last one.
    template <int W>
    static LANE_INLINE void LoadGroup(const CVector3* p, int32_t count, Group<W>& q)
    {
        typedef typename lanes::Lanes<W>::F F;
        const int32_t last = count - 1;
        if (last >= W - 1) {
            lanes::SplitPoints(&p[0].x, q.x, q.y, q.z);
            return;
        }
        // (a splat is s - 0, which is s, -0 included)
        q.x = p[last].x - F{};
        q.y = p[last].y - F{};
        q.z = p[last].z - F{};
        for (int32_t l = 0; l < last; ++l) {
            q.x[l] = p[l].x;
            q.y[l] = p[l].y;
            q.z[l] = p[l].z;
        }
    }

    template <int W>
    static LANE_INLINE void Run(const CLand& land, const CVector3* points, int32_t count, const CVector3& s,
                                float* depthOut, int32_t* faceOut, int32_t owner)
    {
        const float sweep = s.Length();
        const bool stay = sweep < 0.001f; // then 0.3 along each face's normal stands in for it
        const float reach = stay ? CLand::kStayReach : sweep;
        int32_t listed;
        const int32_t* tested = Candidates(land, BoxOf(points, count, reach), count, stay ? 0.0f : sweep, stay, owner, listed);

        constexpr int32_t kChunk = 64;
        for (int32_t first = 0; first < count; first += kChunk) {
            const int32_t n = std::min(count - first, kChunk);
            const int32_t groups = (n + W - 1) / W;
            Group<W> g[kChunk / W];
            for (int32_t j = 0; j < groups; ++j) LoadGroup<W>(points + first + W * j, n - W * j, g[j]);
            MeetFaces<W>(land, tested, listed, s, stay, g, groups);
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

    // The lanes of a mask as bits, lane 0 lowest.
    template <typename M>
    static LANE_INLINE uint32_t LaneBits(M m)
    {
#if defined(__AVX__)
        if constexpr (sizeof(M) == 32) {
            __m256 x;
            std::memcpy(&x, &m, sizeof x);
            return static_cast<uint32_t>(_mm256_movemask_ps(x));
        }
#endif
#if defined(__SSE__)
        if constexpr (sizeof(M) == 16) {
            __m128 x;
            std::memcpy(&x, &m, sizeof x);
            return static_cast<uint32_t>(_mm_movemask_ps(x));
        }
#endif
        uint32_t bits = 0;
        for (int l = 0; l < static_cast<int>(sizeof(M) / 4); ++l) bits |= (m[l] != 0 ? 1u : 0u) << l;
        return bits;
    }

    // Per lane the least (or the greatest) of a and b: a where a < b (b < a) holds, else b.
    struct Least {
        template <typename F>
        LANE_INLINE F operator()(F a, F b) const { return a < b ? a : b; }
    };
    struct Greatest {
        template <typename F>
        LANE_INLINE F operator()(F a, F b) const { return b < a ? a : b; }
    };

    // The lanes of a, b and c each brought to one by pick, taken pairwise: {a's, b's, c's, 0}.
    // (Which of two equal lanes, such as 0 and -0, stays may differ from a walk lane by lane:
    // the box it makes is the same to every comparison.)
    template <typename F, typename Pick>
    static LANE_INLINE lanes::V4 PickLanes(F a, F b, F c, Pick pick)
    {
        using lanes::V4;
        V4 a4, b4, c4;
        if constexpr (lanes::kWidth<F> == 8) {
            a4 = pick(__builtin_shufflevector(a, a, 0, 1, 2, 3), __builtin_shufflevector(a, a, 4, 5, 6, 7));
            b4 = pick(__builtin_shufflevector(b, b, 0, 1, 2, 3), __builtin_shufflevector(b, b, 4, 5, 6, 7));
            c4 = pick(__builtin_shufflevector(c, c, 0, 1, 2, 3), __builtin_shufflevector(c, c, 4, 5, 6, 7));
        } else {
            static_assert(lanes::kWidth<F> == 4, "points four or eight at a time");
            a4 = a;
            b4 = b;
            c4 = c;
        }
        const V4 zero{};
        const V4 u = pick(__builtin_shufflevector(a4, b4, 0, 4, 1, 5), __builtin_shufflevector(a4, b4, 2, 6, 3, 7));
        const V4 v = pick(__builtin_shufflevector(c4, zero, 0, 4, 1, 5), __builtin_shufflevector(c4, zero, 2, 6, 3, 7));
        return pick(__builtin_shufflevector(u, v, 0, 1, 4, 5), __builtin_shufflevector(u, v, 2, 3, 6, 7));
    }

    // A group's points as rows of x, y, z and depth: pairs interleaved, then pairs of pairs
    // (rows l and l + 4 of eight points side by side), then halves.
    template <int W>
    static LANE_INLINE void Rows(const Group<W>& q, float (*rows)[4])
    {
        typedef typename lanes::Lanes<W>::F F;
        if constexpr (W == 8) {
            const F xy0 = __builtin_shufflevector(q.x, q.y, 0, 8, 1, 9, 4, 12, 5, 13);
            const F xy1 = __builtin_shufflevector(q.x, q.y, 2, 10, 3, 11, 6, 14, 7, 15);
            const F zd0 = __builtin_shufflevector(q.z, q.depth, 0, 8, 1, 9, 4, 12, 5, 13);
            const F zd1 = __builtin_shufflevector(q.z, q.depth, 2, 10, 3, 11, 6, 14, 7, 15);
            const F r0 = __builtin_shufflevector(xy0, zd0, 0, 1, 8, 9, 4, 5, 12, 13);
            const F r1 = __builtin_shufflevector(xy0, zd0, 2, 3, 10, 11, 6, 7, 14, 15);
            const F r2 = __builtin_shufflevector(xy1, zd1, 0, 1, 8, 9, 4, 5, 12, 13);
            const F r3 = __builtin_shufflevector(xy1, zd1, 2, 3, 10, 11, 6, 7, 14, 15);
            lanes::Store(rows[0], __builtin_shufflevector(r0, r1, 0, 1, 2, 3, 8, 9, 10, 11));
            lanes::Store(rows[2], __builtin_shufflevector(r2, r3, 0, 1, 2, 3, 8, 9, 10, 11));
            lanes::Store(rows[4], __builtin_shufflevector(r0, r1, 4, 5, 6, 7, 12, 13, 14, 15));
            lanes::Store(rows[6], __builtin_shufflevector(r2, r3, 4, 5, 6, 7, 12, 13, 14, 15));
        } else {
            static_assert(W == 4, "points four or eight at a time");
            F m[4] = {q.x, q.y, q.z, q.depth};
            lanes::Transpose(m);
            lanes::Store(rows[0], m[0]);
            lanes::Store(rows[1], m[1]);
            lanes::Store(rows[2], m[2]);
            lanes::Store(rows[3], m[3]);
        }
    }

    // Run for the points local (count, 1 to 64) of a chip whose world matrix is m: each point
    // placed as TransformPoint places it, lane by lane in its order; take(group, met, first) is
    // handed each group in order with its lanes that meet a face as bits and its first point's
    // index; the points that meet a face as bits.
    template <int W, typename Take>
    static LANE_INLINE uint64_t RunPlaced(const CLand& land, const CMatrix4& m, const CVector3* local, int32_t count,
                                          const CVector3& s, int32_t owner, Take take)
    {
        using namespace lanes;
        typedef typename Lanes<W>::F F;
        typedef typename Lanes<W>::M M;
        if (count <= 0) return 0;
        const float sweep = s.Length();
        const bool stay = sweep < 0.001f; // then 0.3 along each face's normal stands in for it
        const float reach = stay ? CLand::kStayReach : sweep;
        const int32_t groups = (count + W - 1) / W;
        Group<W> g[CLandPointHits::kPoints / W];
        F least[3], most[3];
        M finite = M{} - 1;
        for (int k = 0; k < 3; ++k) {
            least[k] = Splat<F>(INFINITY);
            most[k] = Splat<F>(-INFINITY);
        }
        // A rigid matrix's last column is 0, 0, 0, 1: a finite point's fourth coordinate is
        // then 1 exactly (0 + 0 + 0 + 1) and the division by it changes nothing. A point that is
        // not finite makes every coordinate not finite, so finite coordinates tell.
        const bool rigid = m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
        for (int32_t j = 0; j < groups; ++j) {
            Group<W>& q = g[j];
            LoadGroup<W>(local + W * j, count - W * j, q);
            F h[4];
            for (int c = 0; c < 3; ++c) h[c] = q.x * m.m[0][c] + q.y * m.m[1][c] + q.z * m.m[2][c] + m.m[3][c];
            M placed = (Abs(h[0]) <= FLT_MAX) & (Abs(h[1]) <= FLT_MAX) & (Abs(h[2]) <= FLT_MAX);
            if (rigid && LaneBits(~placed) == 0) {
                q.x = h[0];
                q.y = h[1];
                q.z = h[2];
            } else {
                h[3] = q.x * m.m[0][3] + q.y * m.m[1][3] + q.z * m.m[2][3] + m.m[3][3];
                const M flat = h[3] == 0.0f;
                q.x = Select(flat, h[0], h[0] / h[3]);
                q.y = Select(flat, h[1], h[1] / h[3]);
                q.z = Select(flat, h[2], h[2] / h[3]);
                placed = (Abs(q.x) <= FLT_MAX) & (Abs(q.y) <= FLT_MAX) & (Abs(q.z) <= FLT_MAX);
            }
            finite &= placed;
            const F at[3] = {q.x, q.y, q.z};
            for (int k = 0; k < 3; ++k) {
                least[k] = Least{}(at[k], least[k]);
                most[k] = Greatest{}(at[k], most[k]);
            }
        }
        // BoxOf's box (lane 3 of a point is 0); the greatest size is that of a corner.
        Box box{PickLanes(least[0], least[1], least[2], Least{}), PickLanes(most[0], most[1], most[2], Greatest{}),
                0.0f, LaneBits(~finite) == 0};
        const lanes::V4 corner = Greatest{}(lanes::Abs(box.least), lanes::Abs(box.most));
        box.size = std::max(std::max(corner[0], corner[1]), corner[2]) + reach;
        int32_t listed;
        const int32_t* tested = Candidates(land, box, count, stay ? 0.0f : sweep, stay, owner, listed);
        MeetFaces<W>(land, tested, listed, s, stay, g, groups);
        uint64_t hits = 0;
        for (int32_t j = 0; j < groups; ++j) {
            const int32_t at = W * j;
            // A last group's lanes past count meet no face: LoadGroup repeats its last point.
            const uint32_t met = LaneBits(g[j].face >= 0) & (count - at >= W ? ~0u : (1u << (count - at)) - 1);
            take(g[j], met, at);
            hits |= static_cast<uint64_t>(met) << at;
        }
        return hits;
    }

    // The faces of a group into out from its first point's index, the rows of a group with a
    // point that meets a face (no one reads a miss's row).
    template <int W>
    static LANE_INLINE void TakeRows(const Group<W>& q, uint32_t met, int32_t at, CLandPointHits& out)
    {
        if (met != 0) Rows<W>(q, out.at + at);
        std::memcpy(out.face + at, &q.face, sizeof q.face);
    }

    // AppendContact's record with the face's factors for each point of the group that meets a
    // face, in its order, in a few whole stores: the point's row (x, y, z, depth) at the contact
    // point, then the normal and the depth, the factors and a zero rolling loss, the index, the
    // other chip and a zero impulse; the friction record kept. n is the chip's count of
    // contacts, kept by the caller while the groups come.
    template <int W>
    static LANE_INLINE void TakeContacts(const CLand& land, const Group<W>& q, uint32_t met, int32_t at, CChip& chip,
                                         int32_t& n, CChip* other)
    {
        using lanes::V4;
        if (met == 0) return;
        alignas(32) float rows[W][4];
        alignas(32) int32_t face[W];
        Rows<W>(q, rows);
        std::memcpy(face, &q.face, sizeof face);
        const CLandFace* faces = land.m_pFaces.get();
        const V4 zero{};
        // Past the cap no point is taken: near it the last points over it are dropped.
        if (kMaxContacts - n < W)
            while (__builtin_popcount(met) > kMaxContacts - n) met &= ~(0x80000000u >> __builtin_clz(met));
        for (; met != 0; met &= met - 1) {
            const int l = __builtin_ctz(met);
            const CLandFace& f = faces[face[l]];
            CContact& c = chip.m_aContacts[n++];
            float* run = &c.m_vPoint.x;
            V4 row, normal, factors; // the normal's fourth float is the centre's x, replaced
            std::memcpy(&row, rows[l], sizeof row);
            std::memcpy(&normal, &f.m_vNormal.x, sizeof normal);
            std::memcpy(&factors, &f.m_fDFactor, sizeof factors);
            const V4 nd = __builtin_shufflevector(normal, row, 0, 1, 2, 7);
            const V4 ends = __builtin_shufflevector(factors, zero, 0, 1, 4, 5);
            std::memcpy(run, &row, sizeof row);
            std::memcpy(run + 3, &nd, sizeof nd);
            std::memcpy(run + 7, &ends, sizeof ends);
            c.m_nPoint = at + l;
            c.m_pOther = other;
            c.m_vImpulse = CVector3();
        }
    }
};

static_assert(offsetof(CContact, m_vPoint) + 12 == offsetof(CContact, m_vNormal) &&
                  offsetof(CContact, m_vNormal) + 12 == offsetof(CContact, m_fDepth) &&
                  offsetof(CContact, m_fDepth) + 4 == offsetof(CContact, m_fDFactor) &&
                  offsetof(CContact, m_fDFactor) + 4 == offsetof(CContact, m_fCFactor) &&
                  offsetof(CContact, m_fCFactor) + 4 == offsetof(CContact, m_fRollLoss) &&
                  offsetof(CContact, m_fRollLoss) + 8 <= offsetof(CContact, m_pOther),
              "a contact's point, normal, depth and factors are one run, with room after the factors");
static_assert(offsetof(CLandFace, m_vNormal) + 16 <= sizeof(CLandFace) &&
                  offsetof(CLandFace, m_fDFactor) + 4 == offsetof(CLandFace, m_fCFactor) &&
                  offsetof(CLandFace, m_fDFactor) + 16 <= sizeof(CLandFace),
              "a face's normal is read as four floats, its factors as two of four");

} // namespace world

namespace world::wide::WORLD_LANE_SET {

void NearestFaces(const CLand& land, const CVector3* points, int32_t count, const CVector3& s, float* depth, int32_t* face,
                  int32_t owner)
{
    LandPointTests<Set>::Run<kSideBySide>(land, points, count, s, depth, face, owner);
}

uint64_t PlacedPointFaces(const CLand& land, const CMatrix4& m, const CVector3* local, int32_t count, const CVector3& s,
                          int32_t owner, CLandPointHits& out)
{
    typedef LandPointTests<Set> T;
    return T::RunPlaced<kSideBySide>(land, m, local, count, s, owner, [&](const auto& q, uint32_t met, int32_t at) {
        T::TakeRows<kSideBySide>(q, met, at, out);
    });
}

bool PlacedPointContacts(const CLand& land, CChip& chip, const CVector3& s, CChip* other)
{
    typedef LandPointTests<Set> T;
    const CCollisionPoints& points = chip.m_ActivePoints;
    const int32_t count = std::min(points.m_nCount, CLandPointHits::kPoints);
    int32_t n = chip.m_nContacts;
    const uint64_t hits = T::RunPlaced<kSideBySide>(land, chip.m_mWorld, points.m_aPoints, count, s, chip.m_nSlot,
                                                    [&](const auto& q, uint32_t met, int32_t at) {
                                                        T::TakeContacts<kSideBySide>(land, q, met, at, chip, n, other);
                                                    });
    chip.m_nContacts = n;
    return hits != 0;
}

} // namespace world::wide::WORLD_LANE_SET
