// The nearest land faces of many points, W points to a vector: CLand::NearestFaces, built into
// each instruction set's kernels (wide_kernels.inl includes it). Each lane does the operations of
// the single face test in its order, so every width gives the same bits.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "world/land.h"

namespace world {

namespace wide::WORLD_LANE_SET {
struct Set {};
} // namespace wide::WORLD_LANE_SET

template <>
struct LandPointTests<wide::WORLD_LANE_SET::Set> {
    // The faces of the substep list that the quick refusal keeps for points in the box x0, x1, z0,
    // z1 swept at most reach with the given size.
    static LANE_INLINE bool BoxKeeps(const float* rec, float x0, float x1, float z0, float z1, float reach, float size)
    {
        const float bound = reach + 2e-3f + 2e-4f * (size + rec[CLand::kScale]);
        const float cx = rec[CLand::kCx], cz = rec[CLand::kCz];
        return (std::max(x0 - cx, cx - x1) - rec[CLand::kHx] <= bound) & (std::max(z0 - cz, cz - z1) - rec[CLand::kHz] <= bound);
    }

    template <int W>
    static LANE_INLINE void Run(const CLand& land, const CVector3* points, int32_t count, const CVector3& s,
                                float* depthOut, int32_t* faceOut, int32_t owner)
    {
        using namespace lanes;
        const float sweep = s.Length();
        const bool stay = sweep < 0.001f;
        const int32_t faces = land.m_nSubstepCount;

        // Quick refusal, of faces the full test would refuse. Where a face's side planes bound the
        // triangle on its plane, the accepted point lies in the triangle and on the sweep, at most its
        // length from p (0.3 along the normal when the point stays): so p lies within that reach of
        // the triangle's box in x and z. Other faces have an endless box. The allowance covers the
        // rounding of the full test many times over. Faces are refused for the box around all the
        // points; each point then meets the faces left in full.
        const float reach = stay ? 0.3f : sweep;
        // Per axis the least and the greatest coordinate and the greatest size: the order in which
        // they are taken changes nothing (a choice, not a sum; rounding keeps the order of sizes).
        V4 least = Splat(INFINITY), most = Splat(-INFINITY), big = Splat(0.0f);
        I4 finiteLanes = SplatInt(-1);
        for (int32_t k = 0; k < count; ++k) {
            const V4 p = Load(points[k]);
            const V4 a = Abs(p);
            finiteLanes &= a <= FLT_MAX;
            least = Min(least, p);
            most = Max(most, p);
            big = Max(big, a);
        }
        const bool finite = finiteLanes[0] && finiteLanes[1] && finiteLanes[2];
        const float x0 = least[0], x1 = most[0], z0 = least[2], z1 = most[2];
        const float size = std::max(std::max(big[0], big[1]), big[2]) + reach;
        const size_t cap = land.m_nPackedCap;
        const float* __restrict v = land.m_afPacked.data();
        // Without the packed fields (a land whose faces were never built) every face is tested.
        const bool packed = cap >= static_cast<size_t>(faces);
        int32_t* __restrict list = land.m_anPointFaces.data();
        int32_t listed = 0;
        if (packed && finite && count > 0) {
            // Such a point lies as well within the reach of the inside of each edge plane: a face with
            // the whole box of the points farther out of one of them is refused (the allowance doubled
            // covers the rounding of the box's middle and half sizes). The same holds for any box around
            // the points, any longer reach and any greater size.
            auto edgesKeep = [&](int32_t index, V4 lo, V4 hi, float r, float sz) {
                const CLandFace& f = land.m_pFaces[index];
                if (!f.m_bFootprint) return true;
                const V4 mid = (lo + hi) * Splat(0.5f), half = (hi - lo) * Splat(0.5f);
                const V4 mx = Splat(mid[0]), my = Splat(mid[1]), mz = Splat(mid[2]);
                const V4 hx = Splat(half[0]), hy = Splat(half[1]), hz = Splat(half[2]);
                const float limit = r + 2.0f * (2e-3f + 2e-4f * (sz + f.m_fScale));
                V4 row[CLand::kEdgeRows];
                std::memcpy(row, &land.m_afEdgeRows[static_cast<size_t>(index) * CLand::kEdgeRows * 4], sizeof row);
                const V4 near = row[CLand::kEx] * mx + row[CLand::kEy] * my + row[CLand::kEz] * mz - row[CLand::kEoff] -
                                (row[CLand::kEax] * hx + row[CLand::kEay] * hy + row[CLand::kEaz] * hz);
                return !Any(near > Splat(limit));
            };
            if (owner >= 0 && land.m_pSubstepFrom != nullptr) {
                // The owner's kept faces that the substep list took, in its order: those the refusal
                // keeps for a box around the points' box with a longer reach and a greater size.
                const CLand::SubstepFaces& w = *land.m_pSubstepFrom;
                const size_t slot = static_cast<size_t>(owner);
                CLand::PointFaces& kept = land.PointFacesOf(slot);
                V4 keptLeast, keptMost;
                std::memcpy(&keptLeast, kept.m_afLeast, sizeof keptLeast);
                std::memcpy(&keptMost, kept.m_afMost, sizeof keptMost);
                if (!(kept.m_nFrom == w.m_nSerial && !Any(~(keptLeast <= least)) && !Any(~(most <= keptMost)) &&
                      reach <= kept.m_fReach && size <= kept.m_fSize)) {
                    kept.m_nFrom = w.m_nSerial;
                    keptLeast = least - Splat(CLand::kPointSlack);
                    keptMost = most + Splat(CLand::kPointSlack);
                    std::memcpy(kept.m_afLeast, &keptLeast, sizeof keptLeast);
                    std::memcpy(kept.m_afMost, &keptMost, sizeof keptMost);
                    kept.m_fReach = std::max(reach, 0.3f) + CLand::kPointSlack;
                    kept.m_fSize = size + 1.0f; // covers the wider box and reach
                    kept.m_anAt.clear();
                    const float* records = land.m_afRecords.data();
                    for (size_t at = 0; at < w.m_anFaces.size(); ++at) {
                        const int32_t index = w.m_anFaces[at];
                        if (BoxKeeps(records + static_cast<size_t>(index) * CLand::kPackedFields, keptLeast[0], keptMost[0],
                                     keptLeast[2], keptMost[2], kept.m_fReach, kept.m_fSize) &&
                            edgesKeep(index, keptLeast, keptMost, kept.m_fReach, kept.m_fSize))
                            CLand::KeepPointFace(kept, static_cast<int32_t>(at));
                    }
                }
                for (int32_t at : kept.m_anAt)
                    if (w.m_abTaken[static_cast<size_t>(at)]) list[listed++] = w.m_anFaces[static_cast<size_t>(at)];
            } else {
                if (land.m_bPackedStale) land.PackSubstepFaces();
                int32_t* __restrict keep = land.m_anKeep.data();
                const int32_t whole = (faces + CLand::kFaceBlock - 1) / CLand::kFaceBlock * CLand::kFaceBlock;
                for (int32_t i = 0; i < whole; ++i) {
                    auto at = [&](int field) { return v[field * cap + i]; };
                    const float bound = reach + 2e-3f + 2e-4f * (size + at(CLand::kScale));
                    const float cx = at(CLand::kCx), cz = at(CLand::kCz);
                    keep[i] = (std::max(x0 - cx, cx - x1) - at(CLand::kHx) <= bound) & (std::max(z0 - cz, cz - z1) - at(CLand::kHz) <= bound);
                }
                for (int32_t i = 0; i < faces; ++i) {
                    const int32_t index = land.m_anSubstepList[i];
                    if (keep[i] && edgesKeep(index, least, most, reach, size)) list[listed++] = index;
                }
            }
        } else if (packed) {
            for (int32_t i = 0; i < faces; ++i) list[listed++] = land.m_anSubstepList[i];
        }
        const int32_t* tested = packed ? list : land.m_anSubstepList.get();
        if (!packed) listed = faces;

        // W points to a lane group, coordinate by coordinate: each lane does the operations of
        // PointFace in its order, and keeps the first face of least depth as the loop over faces did.
        typedef typename Lanes<W>::F F;
        typedef typename Lanes<W>::M M;
        constexpr int32_t kChunk = 64;
        constexpr int32_t kGroups = kChunk / W;
        struct Group {
            F x, y, z, depth;
            M face;
        };
        // (a splat is s - 0, which is s for every s, -0 included)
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
                const F nx = (f.m_vNormal.x - F{}), ny = (f.m_vNormal.y - F{}), nz = (f.m_vNormal.z - F{});
                const F offset = (f.m_fOffset - F{});
                const CVector3 w = stay ? f.m_vNormal * -0.3f : s;
                const float den = f.m_vNormal.Dot(w);
                const F divisor = (den == 0.0f ? 0.0001f : den) - F{};
                const F wx = (w.x - F{}), wy = (w.y - F{}), wz = (w.z - F{});
                for (int32_t j = 0; j < groups; ++j) {
                    Group& q = g[j];
                    const F above = q.x * nx + q.y * ny + q.z * nz - offset;
                    M ok = ~(above >= 0.0f);
                    if (!Any(ok)) continue;
                    // SegmentPlanePoint from p - w along w.
                    const F ax = q.x - wx, ay = q.y - wy, az = q.z - wz;
                    const F h = (nx * ax + ny * ay + nz * az - offset) / divisor;
                    const F xx = ax - wx * h, xy = ay - wy * h, xz = az - wz * h;
                    const F t = -h;
                    ok &= (t >= 0.0f) & (t <= 1.0f);
                    for (int k = 0; k < 3; ++k) {
                        const CVector3& sn = f.m_avSideNormal[k];
                        ok &= (sn.x - F{}) * xx + (sn.y - F{}) * xy + (sn.z - F{}) * xz -
                                  (f.m_afSideOffset[k] - F{}) <=
                              0.0f;
                    }
                    const F b = above / (f.m_fNormalLength - F{});
                    ok &= ~(b >= 0.0f) & (b < q.depth);
                    q.depth = ok ? b : q.depth;
                    q.face = ok ? (M{} + index) : q.face;
                }
            }
            float depth[kChunk];
            int32_t face[kChunk];
            for (int32_t j = 0; j < groups; ++j) {
                std::memcpy(depth + W * j, &g[j].depth, sizeof g[j].depth);
                std::memcpy(face + W * j, &g[j].face, sizeof g[j].face);
            }
            std::memcpy(depthOut + first, depth, sizeof(float) * n);
            std::memcpy(faceOut + first, face, sizeof(int32_t) * n);
        }
    }
};

} // namespace world

namespace world::wide::WORLD_LANE_SET {

// Eight lanes where the set has them (sixteen ran slower: the rest of the step does not use them).
void NearestFaces(const CLand& land, const CVector3* points, int32_t count, const CVector3& s, float* depth, int32_t* face,
                  int32_t owner)
{
    LandPointTests<Set>::Run<kVec < 8 ? kVec : 8>(land, points, count, s, depth, face, owner);
}

} // namespace world::wide::WORLD_LANE_SET
