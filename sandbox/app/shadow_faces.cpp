#include "app/shadow_faces.h"

#include "world/land.h"

#include <algorithm>
#include <cmath>

namespace app {

using world::CVector3;

namespace {

// Beyond this size the light-plane coordinates may round too coarsely (and the projection's
// distance along the light is cut short far out): such outlines are tested against every face.
constexpr float kFar = 1e5f;
// The rounding of the projection and the clipping grows with the distances involved.
constexpr float kRounding = 4e-6f;
// Cells per face at most, so that a long thin list does not make a huge grid.
constexpr int kCellsPerFace = 4;

} // namespace

ShadowFaces::Box ShadowFaces::LightBox(const CVector3* p, int n) const
{
    Box b{{p[0].x, p[0].z - k_ * p[0].y}, {p[0].x, p[0].z - k_ * p[0].y}};
    for (int i = 1; i < n; ++i) {
        const float u = p[i].x, w = p[i].z - k_ * p[i].y;
        b.lo[0] = std::min(b.lo[0], u), b.hi[0] = std::max(b.hi[0], u);
        b.lo[1] = std::min(b.lo[1], w), b.hi[1] = std::max(b.hi[1], w);
    }
    return b;
}

float ShadowFaces::TakeFaces(const world::CLand& land, const int32_t* list, int32_t count)
{
    faces_.clear();
    boxes_.clear();
    float scale = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t f = list[i];
        if (f < 0 || f >= land.m_nFaces) continue;
        const world::CLandFace& face = land.m_pFaces[f];
        faces_.push_back(f);
        boxes_.push_back(LightBox(face.m_avVertex, 3));
        for (const CVector3& v : face.m_avVertex)
            scale = std::max({scale, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    }
    return scale;
}

void ShadowFaces::SizeGrid()
{
    const size_t n = faces_.size();
    float hi[2] = {-INFINITY, -INFINITY}, size = 0.0f;
    lo_[0] = lo_[1] = INFINITY;
    for (Box& b : boxes_) {
        for (int a = 0; a < 2; ++a) {
            b.lo[a] -= margin_, b.hi[a] += margin_;
            lo_[a] = std::min(lo_[a], b.lo[a]), hi[a] = std::max(hi[a], b.hi[a]);
        }
        size += std::max(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1]);
    }
    // Cells about the size of a face: a face falls in a few, a chip's outline meets a few.
    cell_ = std::max(size / static_cast<float>(n), 1e-3f);
    const double limit = static_cast<double>(kCellsPerFace) * static_cast<double>(n) + 16.0;
    for (;;) {
        const double c = std::floor((hi[0] - lo_[0]) / cell_) + 1.0, r = std::floor((hi[1] - lo_[1]) / cell_) + 1.0;
        if (c * r <= limit) {
            cols_ = static_cast<int>(c), rows_ = static_cast<int>(r);
            break;
        }
        cell_ *= 2.0f;
    }
}

void ShadowFaces::FillCells()
{
    const size_t n = faces_.size();
    const auto cellOf = [&](float v, int a) {
        return std::clamp(static_cast<int>((v - lo_[a]) / cell_), 0, (a == 0 ? cols_ : rows_) - 1);
    };
    cellStart_.assign(static_cast<size_t>(cols_) * static_cast<size_t>(rows_) + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < n; ++i) {
            const Box& b = boxes_[i];
            for (int r = cellOf(b.lo[1], 1); r <= cellOf(b.hi[1], 1); ++r)
                for (int c = cellOf(b.lo[0], 0); c <= cellOf(b.hi[0], 0); ++c) {
                    const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c);
                    if (pass == 0) ++cellStart_[cell + 1];
                    else entries_[static_cast<size_t>(cellStart_[cell]++)] = static_cast<int32_t>(i);
                }
        }
        if (pass == 0) {
            for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
            entries_.resize(static_cast<size_t>(cellStart_.back()));
        } else {
            // The filling moved each start to the next cell's: move them back.
            for (size_t c = cellStart_.size() - 1; c > 0; --c) cellStart_[c] = cellStart_[c - 1];
            cellStart_[0] = 0;
        }
    }
}

void ShadowFaces::Build(const world::CLand& land, const int32_t* list, int32_t count, const CVector3& l)
{
    k_ = l.z / l.y;
    const float scale = TakeFaces(land, list, count);
    // The shadow is lifted 0.01 off the face along its normal, and the face with it: only the
    // rounding is left to cover.
    margin_ = 1e-3f + kRounding * scale;
    stamp_.assign(faces_.size(), 0);
    query_ = 0;
    cols_ = rows_ = 0;
    cellStart_.clear();
    entries_.clear();
    if (faces_.empty() || !(scale < kFar)) return;
    SizeGrid();
    FillCells();
}

const std::vector<int32_t>& ShadowFaces::Near(const CVector3* outline, int n)
{
    near_.clear();
    if (n <= 0 || faces_.empty()) return near_;
    float extent = 0.0f;
    for (int i = 0; i < n; ++i) {
        // A chip whose place is not a number has no shadow to find.
        if (!std::isfinite(outline[i].x) || !std::isfinite(outline[i].y) || !std::isfinite(outline[i].z)) return near_;
        extent = std::max({extent, std::fabs(outline[i].x), std::fabs(outline[i].y), std::fabs(outline[i].z)});
    }
    if (cols_ == 0 || !(extent < kFar)) {
        near_ = faces_;
        return near_;
    }
    Box q = LightBox(outline, n);
    const float m = kRounding * extent;
    for (int a = 0; a < 2; ++a) q.lo[a] -= m, q.hi[a] += m;
    const float hi0 = lo_[0] + cell_ * static_cast<float>(cols_), hi1 = lo_[1] + cell_ * static_cast<float>(rows_);
    if (q.hi[0] < lo_[0] || q.hi[1] < lo_[1] || q.lo[0] > hi0 || q.lo[1] > hi1) return near_;
    const auto cellOf = [&](float v, int a) {
        return std::clamp(static_cast<int>((v - lo_[a]) / cell_), 0, (a == 0 ? cols_ : rows_) - 1);
    };
    if (++query_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0u);
        query_ = 1;
    }
    places_.clear();
    for (int r = cellOf(q.lo[1], 1); r <= cellOf(q.hi[1], 1); ++r)
        for (int c = cellOf(q.lo[0], 0); c <= cellOf(q.hi[0], 0); ++c) {
            const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c);
            for (int32_t e = cellStart_[cell]; e < cellStart_[cell + 1]; ++e) {
                const int32_t i = entries_[static_cast<size_t>(e)];
                if (stamp_[static_cast<size_t>(i)] == query_) continue;
                stamp_[static_cast<size_t>(i)] = query_;
                const Box& b = boxes_[static_cast<size_t>(i)];
                if (b.hi[0] < q.lo[0] || b.lo[0] > q.hi[0] || b.hi[1] < q.lo[1] || b.lo[1] > q.hi[1]) continue;
                places_.push_back(i);
            }
        }
    std::sort(places_.begin(), places_.end());
    for (int32_t i : places_) near_.push_back(faces_[static_cast<size_t>(i)]);
    return near_;
}

} // namespace app
