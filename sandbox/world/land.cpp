#include "world/land.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "world/chip_rules.h"
#include "world/geometry.h"
#include "world/lane_math.h"
#include "world/wide_lanes.h"

namespace world {

// Inline: the candidate lists below are its only callers.
inline bool CLandFace::IsNear(const CVector3& c, float margin) const
{
    return lanes::NearBox(lanes::Lanes1(m_vCentre), lanes::Lanes1(m_vHalf), lanes::Lanes1(c), margin);
}

bool CLandFace::InsideEdges(const CVector3& y) const
{
    for (int k = 0; k < 3; ++k)
        if (!(m_avEdgeNormal[k].Dot(y) - m_afEdgeOffset[k] <= 0.0f)) return false;
    return true;
}

CLand::CLand(int32_t vertices, int32_t faces)
    : m_nVertices(vertices), m_nFaces(faces), m_pVertices(new CLandVertex[vertices]()),
      m_pFaces(new CLandFace[faces]()), m_anSubstepList(new int32_t[faces]()),
      m_anFrameList(new int32_t[faces]()), m_anCoarseList(new int32_t[faces]()),
      m_anFilteredList(new int32_t[faces]()), m_anCoarsePos(new int32_t[faces]),
      m_anFramePos(new int32_t[faces])
{
    std::fill_n(m_anCoarsePos.get(), faces, -1);
    std::fill_n(m_anFramePos.get(), faces, -1);
}

void CLand::Free()
{
    m_pVertices.reset();
    m_pFaces.reset();
    m_anSubstepList.reset();
    m_anFrameList.reset();
    m_anCoarseList.reset();
    m_anFilteredList.reset();
    m_anCoarsePos.reset();
    m_anFramePos.reset();
    m_afRecords.clear();
    m_afPacked.clear();
    m_afEdgeRows.clear();
    m_anKeep.clear();
    m_anPointFaces.clear();
    m_nPackedCap = 0;
    m_Grid.Clear();
    m_aSubstepFaces.clear();
    m_aFrameFaces.clear();
    m_aPointFaces.clear();
    m_aPlaceOf.clear();
    m_nPlacesOf = 0;
    m_pSubstepFrom = nullptr;
    m_anSettledList.clear();
    m_nSettledGeneration = 0;
    m_nFrameGeneration = ++m_nGenerations;
    m_nCoarseGeneration = ++m_nGenerations;
    m_bCoarseMarks = false;
    m_nVertices = m_nFaces = 0;
    m_nSubstepCount = m_nFrameCount = m_nCoarseCount = m_nFilteredCount = m_nRanges = 0;
}

void CLand::ClearCoarseList()
{
    for (int32_t i = 0; i < m_nFaces; ++i) {
        m_pFaces[i].m_bTaken = 0;
        m_anCoarsePos[i] = -1;
    }
    m_nCoarseCount = 0;
    m_bCoarseMarks = false;
    m_nFrameGeneration = ++m_nGenerations;
    m_nCoarseGeneration = ++m_nGenerations;
}

void CLand::ClearFrameList()
{
    // Since the last clearing only the frame list's faces were marked, unless the coarse list grew.
    if (m_bCoarseMarks) {
        for (int32_t i = 0; i < m_nCoarseCount; ++i) m_pFaces[m_anCoarseList[i]].m_bTaken = 0;
        m_bCoarseMarks = false;
    }
    for (int32_t i = 0; i < m_nFrameCount; ++i) {
        m_pFaces[m_anFrameList[i]].m_bTaken = 0;
        m_anFramePos[m_anFrameList[i]] = -1;
    }
    m_nFrameCount = 0;
    m_nFrameGeneration = ++m_nGenerations;
}

template <typename Keep>
bool CLand::NearFaces(const CVector3& c, float margin, const int32_t* key, Keep keep)
{
    m_anNear.clear();
    if (!m_Grid.Gather(c, margin, m_anNear)) return false;
    m_anNear.erase(std::remove_if(m_anNear.begin(), m_anNear.end(), [&](int32_t i) { return !keep(i); }),
                   m_anNear.end());
    if (key == nullptr) std::sort(m_anNear.begin(), m_anNear.end());
    else std::sort(m_anNear.begin(), m_anNear.end(), [key](int32_t a, int32_t b) { return key[a] < key[b]; });
    return true;
}

// Each list keeps the order of the one it narrows (face index for the coarse list): the grid
// only skips faces that the box test would refuse.

int32_t CLand::CollectFaces(const CVector3& c, float margin)
{
    m_nCoarseGeneration = ++m_nGenerations;
    m_bCoarseMarks = true;
    auto visit = [&](int32_t i) {
        CLandFace& f = m_pFaces[i];
        if (f.m_bTaken) return;
        if (!f.IsSolid()) {
            f.m_bTaken = 0;
            return;
        }
        if (f.IsNear(c, margin)) {
            f.m_bTaken = 1;
            if (m_anCoarsePos[i] < 0) m_anCoarsePos[i] = m_nCoarseCount;
            m_anCoarseList[m_nCoarseCount++] = i;
        }
    };
    // Untaken faces only: each call takes a face once, so the filter may run before the walk.
    if (NearFaces(c, margin, nullptr, [&](int32_t i) { return !m_pFaces[i].m_bTaken; })) {
        for (size_t k = 0; k < m_anNear.size() && m_nCoarseCount < m_nFaces; ++k) visit(m_anNear[k]);
    } else {
        for (int32_t i = 0; i < m_nFaces && m_nCoarseCount < m_nFaces; ++i) visit(i);
    }
    return m_nCoarseCount;
}

int32_t CLand::NarrowFaces(const CVector3& c, float margin, int32_t owner)
{
    m_nFrameGeneration = ++m_nGenerations;
    auto visit = [&](int32_t i) {
        CLandFace& f = m_pFaces[i];
        if (f.m_bTaken) return;
        if (f.IsNear(c, margin)) {
            f.m_bTaken = 1;
            m_anFramePos[i] = m_nFrameCount;
            m_anFrameList[m_nFrameCount++] = i;
        }
    };
    if (owner >= 0) {
        // The kept list holds every coarse-list face the box test takes, in the coarse list's order.
        const SubstepFaces& w = Kept(m_aFrameFaces, owner, m_nCoarseGeneration, c, margin, m_anCoarsePos.get(),
                                     m_nCoarseCount, m_anCoarseList.get());
        for (size_t k = 0; k < w.m_anFaces.size() && m_nFrameCount < m_nFaces; ++k) visit(w.m_anFaces[k]);
        return m_nFrameCount;
    }
    auto candidate = [&](int32_t i) {
        return m_anCoarsePos[i] >= 0 && !m_pFaces[i].m_bTaken && m_pFaces[i].IsNear(c, margin);
    };
    if (NearFaces(c, margin, m_anCoarsePos.get(), candidate)) {
        for (size_t k = 0; k < m_anNear.size() && m_nFrameCount < m_nFaces; ++k) visit(m_anNear[k]);
    } else {
        for (int32_t i = 0; i < m_nCoarseCount && m_nFrameCount < m_nFaces; ++i) visit(m_anCoarseList[i]);
    }
    return m_nFrameCount;
}

void CLand::NearListFaces(const CVector3& c, float margin, const int32_t* key, int32_t count, const int32_t* list)
{
    if (NearFaces(c, margin, key, [&](int32_t i) { return key[i] >= 0 && m_pFaces[i].IsNear(c, margin); })) return;
    m_anNear.clear();
    for (int32_t i = 0; i < count; ++i)
        if (m_pFaces[list[i]].IsNear(c, margin)) m_anNear.push_back(list[i]);
}

namespace {

// How much wider than asked an owner's kept list is taken: a resting or slow chip keeps it for
// the frame's substeps.
constexpr float kSubstepSlack = 0.25f;

} // namespace

// A face the substep list takes lies within margin + its half extent of c on every axis, so within
// w's margin of w's centre when c has moved less than the margins differ; the allowance covers the
// rounding of both box tests many times over.
inline bool CLand::Covers(const SubstepFaces& w, uint64_t generation, const CVector3& c, float margin) const
{
    if (w.m_nGeneration != generation) return false;
    using namespace lanes;
    const V4 o{w.m_vCentre.x, w.m_vCentre.y, w.m_vCentre.z, 0.0f}, at{c.x, c.y, c.z, 0.0f};
    const V4 room = Splat<V4>(w.m_fMargin - margin);
    const I4 in = Abs(at - o) + Splat<V4>(w.m_fCoverAllowance) <= room;
    return (in[0] & in[1] & in[2]) != 0;
}

// The box test takes a face for a centre c and margin m where |centre - c| <= m + half on every
// axis, so every face where c lies within m of the span that all the boxes share. The list's
// centres and margins are bounded by its own centre and margin, and the faces' boxes by the
// scale below: the allowance covers the rounding of the span, of the test of the span and of
// the box test many times over.
void CLand::KeepBoxes(SubstepFaces& w) const
{
    const size_t n = w.m_anFaces.size(), row = (n + 3) / 4 * 4;
    w.m_afBoxes.assign(6 * row, 0.0f);
    float scale = std::max(std::max(std::fabs(w.m_vCentre.x), std::fabs(w.m_vCentre.y)), std::fabs(w.m_vCentre.z)) +
                  2.0f * w.m_fMargin;
    for (int k = 0; k < 4; ++k) {
        w.m_afLow[k] = -INFINITY;
        w.m_afHigh[k] = INFINITY;
    }
    for (size_t i = 0; i < row; ++i) {
        const CLandFace* f = i < n ? &m_pFaces[w.m_anFaces[i]] : nullptr;
        const float values[6] = {f ? f->m_vCentre.x : 0.0f, f ? f->m_vCentre.y : 0.0f, f ? f->m_vCentre.z : 0.0f,
                                 f ? f->m_vHalf.x : -INFINITY, f ? f->m_vHalf.y : -INFINITY, f ? f->m_vHalf.z : -INFINITY};
        for (int k = 0; k < 6; ++k) w.m_afBoxes[k * row + i] = values[k];
        if (f == nullptr) continue;
        for (int k = 0; k < 3; ++k) {
            w.m_afLow[k] = std::max(w.m_afLow[k], values[k] - values[3 + k]);
            w.m_afHigh[k] = std::min(w.m_afHigh[k], values[k] + values[3 + k]);
            scale = std::max(scale, std::fabs(values[k]) + values[3 + k]);
        }
    }
    w.m_fAllowance = 1e-3f + 1e-4f * 2.0f * scale;
    bool bounded = n != 0 && std::isfinite(w.m_fAllowance);
    for (int k = 0; k < 3; ++k) bounded = bounded && std::isfinite(w.m_afLow[k]) && std::isfinite(w.m_afHigh[k]);
    w.m_bBounded = bounded;
    w.m_bTakenAll = false;
}

inline bool CLand::NearAll(const SubstepFaces& w, const CVector3& c, float margin)
{
    if (!w.m_bBounded) return false;
    using namespace lanes;
    V4 low, high;
    std::memcpy(&low, w.m_afLow, sizeof low);
    std::memcpy(&high, w.m_afHigh, sizeof high);
    const V4 at{c.x, c.y, c.z, 0.0f}, m = Splat<V4>(margin), a = Splat<V4>(w.m_fAllowance);
    const I4 in = (at + m - low >= a) & (high + m - at >= a);
    return (in[0] & in[1] & in[2]) != 0;
}

inline CLand::SubstepFaces& CLand::Kept(std::vector<SubstepFaces>& lists, int32_t owner, uint64_t generation,
                                        const CVector3& c, float margin, const int32_t* key, int32_t count,
                                        const int32_t* list)
{
    const size_t at = static_cast<size_t>(owner);
    if (at < lists.size() && Covers(lists[at], generation, c, margin)) return lists[at];
    return KeepAgain(lists, owner, generation, c, margin, key, count, list);
}

CLand::SubstepFaces& CLand::KeepAgain(std::vector<SubstepFaces>& lists, int32_t owner, uint64_t generation,
                                      const CVector3& c, float margin, const int32_t* key, int32_t count,
                                      const int32_t* list)
{
    if (static_cast<size_t>(owner) >= lists.size()) lists.resize(static_cast<size_t>(owner) + 1);
    SubstepFaces& w = lists[owner];
    // A wider box takes every face the asked one takes (the sums round the same way up).
    const float wide = margin + kSubstepSlack;
    NearListFaces(c, wide, key, count, list);
    w.m_nGeneration = generation;
    w.m_vCentre = c;
    w.m_fMargin = wide;
    w.m_fCoverAllowance =
        1e-3f + 1e-4f * (std::max(std::max(std::fabs(c.x), std::fabs(c.y)), std::fabs(c.z)) + wide + m_fLargestHalf);
    w.m_anFaces.assign(m_anNear.begin(), m_anNear.end());
    w.m_abTaken.assign(w.m_anFaces.size(), 0);
    w.m_nSerial = ++m_nSerial;
    KeepBoxes(w);
    return w;
}

void CLand::SettleFrameList()
{
    if (m_nSettledAt == m_nFrameGeneration) return;
    const int32_t* list = m_anFrameList.get();
    if (m_nSettledGeneration != 0 && m_anSettledList.size() == static_cast<size_t>(m_nFrameCount) &&
        std::equal(list, list + m_nFrameCount, m_anSettledList.begin())) {
        m_nFrameGeneration = m_nSettledGeneration;
    } else {
        m_anSettledList.assign(list, list + m_nFrameCount);
        m_nSettledGeneration = m_nFrameGeneration;
    }
    m_nSettledAt = m_nFrameGeneration;
}

int32_t CLand::NarrowFacesSubstep(const CVector3& c, float margin, int32_t owner)
{
    if (m_nSettledAt != m_nFrameGeneration) SettleFrameList();
    m_nSubstepCount = 0;
    m_pSubstepFrom = nullptr;
    if (owner < 0) {
        NearListFaces(c, margin, m_anFramePos.get(), m_nFrameCount, m_anFrameList.get());
        for (int32_t i : m_anNear) m_anSubstepList[m_nSubstepCount++] = i;
    } else {
        SubstepFaces& w = Kept(m_aSubstepFaces, owner, m_nFrameGeneration, c, margin, m_anFramePos.get(),
                               m_nFrameCount, m_anFrameList.get());
        const size_t n = w.m_anFaces.size();
        m_pSubstepFrom = &w;
        m_bPackedStale = true;
        if (NearAll(w, c, margin)) {
            w.m_bTakenAll = true;
            // A few faces: copied in place (a library copy costs more to start).
            int32_t* __restrict list = m_anSubstepList.get();
            const int32_t* __restrict faces = w.m_anFaces.data();
            for (size_t i = 0; i < n; ++i) {
                list[i] = faces[i];
                __asm__ volatile("");
            }
            m_nSubstepCount = static_cast<int32_t>(n);
            return m_nSubstepCount;
        }
        w.m_bTakenAll = false;
        // The kept list in the frame list's order, filtered by the same box test four at a time.
        using namespace lanes;
        const size_t row = (n + 3) / 4 * 4;
        const float* box = w.m_afBoxes.data();
        const V4 cx = Splat<V4>(c.x), cy = Splat<V4>(c.y), cz = Splat<V4>(c.z), m = Splat<V4>(margin);
        for (size_t i = 0; i < n; i += 4) {
            V4 f[6];
            for (int k = 0; k < 6; ++k) std::memcpy(&f[k], box + k * row + i, sizeof(V4));
            const I4 near = NearBox<V4>({f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {cx, cy, cz}, m);
            for (size_t l = 0; l < 4 && i + l < n; ++l) {
                w.m_abTaken[i + l] = near[l] ? 1 : 0;
                if (near[l]) m_anSubstepList[m_nSubstepCount++] = w.m_anFaces[i + l];
            }
        }
        return m_nSubstepCount;
    }
    m_bPackedStale = true;
    return m_nSubstepCount;
}

int32_t CLand::FilterFaces(const CVector3& c, float margin)
{
    m_nFilteredCount = 0;
    for (int32_t i = 0; i < m_nSubstepCount; ++i)
        if (m_pFaces[m_anSubstepList[i]].IsNear(c, margin)) m_anFilteredList[m_nFilteredCount++] = m_anSubstepList[i];
    return m_nFilteredCount;
}

float CLand::PointFaceContact(const CLandFace& face, const CVector3& p, CVector3 s, CVector3* normal) const
{
    if (!face.IsSolid()) return kNoLandContact;
    // A sweep too short to use: the face's own normal, scaled, stands in for it.
    const CVector3 w = s.Length() < 0.001f ? face.m_vNormal * -kStayReach : s;
    const float den = face.m_vNormal.Dot(w);
    float depth = kNoLandContact;
    if (!lanes::UnderFace(face, lanes::Lanes1(p), w, den == 0.0f ? 0.0001f : den, depth)) return kNoLandContact;
    *normal = face.m_vNormal;
    return depth;
}

float CLand::EdgeContact(const CLandFace& face, const CVector3& q, float r, CVector3* x) const
{
    if (!face.IsSolid()) return kNoLandContact;
    const float b = std::fabs((q.Dot(face.m_vNormal) - face.m_fOffset) / face.m_fNormalLength);
    if (b < r) {
        const CVector3 y = LinePlanePoint(q, face.m_vNormal, face.m_fOffset, face.m_vNormal);
        *x = y;
        if (face.InsideEdges(y)) return b - r;
    }
    float bound = r;
    bool accepted = false;
    for (int k = 0; k < 3; ++k) {
        const CVector3& a = face.m_avVertex[k];
        const CVector3& e = face.m_avVertex[(k + 1) % 3];
        const float dist = PointSegmentDistance(q, a, e);
        if (dist < bound) {
            *x = ClosestPointOnLine(q, a, e);
            bound = dist;
            accepted = true;
        }
    }
    return accepted ? bound - r : kNoLandContact;
}

CLand::PointFaces& CLand::PointFacesOf(size_t owner) const
{
    if (owner >= m_aPointFaces.size()) m_aPointFaces.resize(owner + 1);
    return m_aPointFaces[owner];
}

void CLand::KeepPointFace(PointFaces& kept, int32_t place) { kept.m_anPlaces.push_back(place); }

// The refusal keeps a face with a footprint only where, per axis, its centre lies within the
// box's half size + its own half extent + its bound of the box's middle, the bound growing with
// the reach, the size and the face's scale: with the greatest scale of w's faces it is at most
// the bound below (the sums and products round the same way up). The grid answers every face
// whose centre lies within its margin + the face's half extent of the middle; the margin takes
// that bound and an allowance for the rounding of the box's middle, of its half sizes and of the
// refusal's own sums, many times over. Faces without a footprint are kept wherever they lie:
// they come from w's own list of them.
const std::vector<int32_t>* CLand::PlacesNear(const SubstepFaces& w, const float* least, const float* most,
                                              float reach, float size) const
{
    // A short list is walked faster than the grid is asked.
    constexpr size_t kShortList = 32;
    if (m_Grid.Empty() || w.m_anFaces.size() <= kShortList) return nullptr;
    if (m_nPlacesOf != w.m_nSerial) {
        m_aPlaceOf.resize(static_cast<size_t>(m_nFaces));
        m_anLoosePlaces.clear();
        m_fPlacesScale = 0.0f;
        for (size_t place = 0; place < w.m_anFaces.size(); ++place) {
            const int32_t index = w.m_anFaces[place];
            const CLandFace& f = m_pFaces[index];
            m_aPlaceOf[static_cast<size_t>(index)] = {w.m_nSerial, static_cast<int32_t>(place)};
            if (!f.m_bFootprint) m_anLoosePlaces.push_back(static_cast<int32_t>(place));
            else m_fPlacesScale = std::max(m_fPlacesScale, f.m_fScale);
        }
        m_nPlacesOf = w.m_nSerial;
    }
    const float bound = reach + 2e-3f + 2e-4f * (size + m_fPlacesScale);
    const CVector3 middle((least[0] + most[0]) * 0.5f, 0.0f, (least[2] + most[2]) * 0.5f);
    const float half = std::max(most[0] - least[0], most[2] - least[2]) * 0.5f;
    const float extent = std::max({std::fabs(least[0]), std::fabs(most[0]), std::fabs(least[2]), std::fabs(most[2])});
    const float margin = half + bound + 1e-3f + 1e-4f * (extent + half + bound);
    m_anNearFaces.clear();
    if (!std::isfinite(margin) || !m_Grid.Gather(middle, margin, m_anNearFaces)) return nullptr;
    m_anNearPlaces.clear();
    for (int32_t index : m_anNearFaces) {
        const PlaceOf& at = m_aPlaceOf[static_cast<size_t>(index)];
        if (at.m_nSerial == w.m_nSerial && m_pFaces[index].m_bFootprint) m_anNearPlaces.push_back(at.m_nPlace);
    }
    m_anNearPlaces.insert(m_anNearPlaces.end(), m_anLoosePlaces.begin(), m_anLoosePlaces.end());
    std::sort(m_anNearPlaces.begin(), m_anNearPlaces.end());
    return &m_anNearPlaces;
}

void CLand::PackSubstepFaces() const
{
    const size_t cap = m_nPackedCap;
    m_bPackedStale = false;
    if (cap == 0) return;
    float* __restrict row = m_afPacked.data();
    const float* __restrict records = m_afRecords.data();
    int32_t i = 0;
    for (; i < m_nSubstepCount; ++i) {
        const float* rec = records + static_cast<size_t>(m_anSubstepList[i]) * kPackedFields;
        for (int k = 0; k < kPackedFields; ++k) row[k * cap + i] = rec[k];
    }
    // The rest of the last block: a box no point is in, so always refused.
    for (; i % kFaceBlock != 0; ++i) {
        for (int k = 0; k < kPackedFields; ++k) row[k * cap + i] = 0.0f;
        row[kHx * cap + i] = -INFINITY;
    }
}

float CLand::NearestContact(const CVector3& p, const CVector3& s, CVector3* normal, float* dFactor,
                            float* cFactor) const
{
    CLandContact c;
    NearestContacts(&p, 1, s, &c);
    *normal = c.m_vNormal;
    *dFactor = c.m_fDFactor;
    *cFactor = c.m_fCFactor;
    return c.m_fDepth;
}

void CLand::NearestFaces(const CVector3* points, int32_t count, const CVector3& s, float* depth, int32_t* face,
                         int32_t owner) const
{
    wide::Chosen().nearestFaces(*this, points, count, s, depth, face, owner);
}

uint64_t CLand::PlacedPointFaces(const CMatrix4& m, const CVector3* local, int32_t count, const CVector3& s,
                                 int32_t owner, CLandPointHits& out) const
{
    return wide::Chosen().placedPointFaces(*this, m, local, std::min(count, CLandPointHits::kPoints), s, owner, out);
}

void CLand::NearestContacts(const CVector3* points, int32_t count, const CVector3& s, CLandContact* out) const
{
    // In runs of 64: the faces refused for the box around a run's points are refused for each.
    constexpr int32_t kRun = 64;
    for (int32_t first = 0; first < count; first += kRun) {
        const int32_t n = std::min(count - first, kRun);
        float depth[kRun];
        int32_t face[kRun];
        NearestFaces(points + first, n, s, depth, face);
        for (int32_t k = 0; k < n; ++k) {
            CLandContact& best = out[first + k];
            if (face[k] < 0) {
                best = CLandContact();
                continue;
            }
            const CLandFace& f = m_pFaces[face[k]];
            best.m_fDepth = depth[k];
            best.m_vNormal = f.m_vNormal;
            best.m_fDFactor = f.m_fDFactor;
            best.m_fCFactor = f.m_fCFactor;
        }
    }
}

namespace {

// Every record's smoothed normal becomes the unit sum of the face normals of all records at its
// position, summed in the order of a pairwise pass over the records (its own first, then the
// others by index). Records are grouped by sorting instead of compared pairwise.
void SmoothVertexNormals(CLand& land)
{
    const int32_t n = land.m_nVertices;
    CLandVertex* v = land.m_pVertices.get();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto less = [v](int32_t a, int32_t b) {
        const CVector3& p = v[a].m_vPos;
        const CVector3& q = v[b].m_vPos;
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.z != q.z) return p.z < q.z;
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    for (int32_t s = 0; s < n;) {
        int32_t e = s + 1;
        while (e < n && v[order[e]].m_vPos == v[order[s]].m_vPos) ++e;
        for (int32_t i = s; i < e; ++i) {
            CLandVertex& rec = v[order[i]];
            CVector3 sum = rec.m_vFaceNormal;
            for (int32_t k = s; k < e; ++k)
                if (k != i) sum += v[order[k]].m_vFaceNormal;
            rec.m_vSmoothNormal = sum.Normalized();
        }
        s = e;
    }
}

// A face's corners, centre, plane and box from its land's vertices; its vertices take its
// normal (the last face that uses a vertex gives it).
void FacePlane(CLand& land, CLandFace& f)
{
    f.m_bFootprint = 0;
    for (int k = 0; k < 3; ++k) f.m_avVertex[k] = land.m_pVertices[f.m_anIndex[k]].m_vPos;
    const CVector3& a = f.m_avVertex[0];
    const CVector3& b = f.m_avVertex[1];
    const CVector3& c = f.m_avVertex[2];
    f.m_vCentre = (a + b + c) * 0.33333334f;
    const CVector3 ab = b - a, ac = c - a;
    const CVector3 cross = ab.Cross(ac);
    // Zero area (or a sliver whose sine is below 1e-6): no usable plane.
    const float crossLen = cross.Length();
    f.m_bDegenerate = !(crossLen > 1e-6f * ab.Length() * ac.Length()) ? 1 : 0;
    f.m_vNormal = f.m_bDegenerate ? CVector3() : cross.Normalize();
    f.m_fRadius = 0.0f;
    f.m_vHalf = CVector3();
    for (int k = 0; k < 3; ++k) {
        const CVector3 d = f.m_avVertex[k] - f.m_vCentre;
        f.m_fRadius = std::max(f.m_fRadius, d.Length());
        f.m_vHalf.x = std::max(f.m_vHalf.x, std::fabs(d.x));
        f.m_vHalf.y = std::max(f.m_vHalf.y, std::fabs(d.y));
        f.m_vHalf.z = std::max(f.m_vHalf.z, std::fabs(d.z));
    }
    f.m_fOffset = f.m_vCentre.Dot(f.m_vNormal);
    f.m_fNormalLength = f.m_vNormal.Length();
    if (f.m_bDegenerate) return;
    for (int k = 0; k < 3; ++k) {
        CLandVertex& v = land.m_pVertices[f.m_anIndex[k]];
        v.m_vSmoothNormal = f.m_vNormal;
        v.m_vFaceNormal = f.m_vNormal;
    }
}

// A face's edge planes and its side planes (from the smoothed vertex normals), and the quick
// refusal's footprint and scale.
void FaceSides(const CLand& land, CLandFace& f)
{
    const CVector3& n = f.m_vNormal;
    for (int k = 0; k < 3; ++k) {
        const CVector3& p = f.m_avVertex[k];
        const CVector3& q = f.m_avVertex[(k + 1) % 3];
        const CVector3& mp = land.m_pVertices[f.m_anIndex[k]].m_vSmoothNormal;
        const CVector3& mq = land.m_pVertices[f.m_anIndex[(k + 1) % 3]].m_vSmoothNormal;
        f.m_avEdgeNormal[k] = n.Cross(p - q).Normalize();
        f.m_afEdgeOffset[k] = p.Dot(f.m_avEdgeNormal[k]);
        f.m_avSideNormal[k] = VecDiv(mp + mq, 2.0f).Cross(p - q).Normalize();
        f.m_afSideOffset[k] = VecDiv(p + q, 2.0f).Dot(f.m_avSideNormal[k]);
    }
    bool footprint = true;
    f.m_fScale = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float tilt = f.m_avSideNormal[k].Dot(f.m_avEdgeNormal[k]);
        footprint = footprint && tilt >= 0.5f && tilt <= 1.001f && std::isfinite(f.m_afEdgeOffset[k]);
        const CVector3& v = f.m_avVertex[k];
        f.m_fScale = std::max(f.m_fScale, std::max(std::max(std::fabs(v.x), std::fabs(v.y)), std::fabs(v.z)));
    }
    f.m_bFootprint = footprint && std::isfinite(f.m_fScale) ? 1 : 0;
}

} // namespace

void BuildLandFaces(CLand& land)
{
    for (int32_t i = 0; i < land.m_nFaces; ++i) FacePlane(land, land.m_pFaces[i]);
    SmoothVertexNormals(land);
    for (int32_t i = 0; i < land.m_nFaces; ++i)
        if (!land.m_pFaces[i].m_bDegenerate) FaceSides(land, land.m_pFaces[i]);
    const size_t faces = static_cast<size_t>(land.m_nFaces);
    land.m_afRecords.assign(faces * CLand::kPackedFields, 0.0f);
    land.m_afEdgeRows.assign(faces * CLand::kEdgeRows * 4, 0.0f);
    land.m_fLargestHalf = 0.0f;
    for (size_t i = 0; i < faces; ++i) {
        const CLandFace& f = land.m_pFaces[i];
        const float half = f.m_bFootprint ? 0.0f : INFINITY;
        const float stay = CLand::kStayReach * std::max(std::fabs(f.m_vNormal.x), std::fabs(f.m_vNormal.z));
        const float values[CLand::kPackedFields] = {f.m_vCentre.x, f.m_vCentre.z, std::max(f.m_vHalf.x, half),
                                                    std::max(f.m_vHalf.z, half), f.m_fScale, stay};
        std::copy(values, values + CLand::kPackedFields, &land.m_afRecords[i * CLand::kPackedFields]);
        float* row = &land.m_afEdgeRows[i * CLand::kEdgeRows * 4];
        for (int k = 0; k < 3; ++k) {
            const CVector3& e = f.m_avEdgeNormal[k];
            const float edge[CLand::kEdgeRows] = {e.x, e.y, e.z, std::fabs(e.x), std::fabs(e.y), std::fabs(e.z), f.m_afEdgeOffset[k]};
            for (int r = 0; r < CLand::kEdgeRows; ++r) row[r * 4 + k] = edge[r];
        }
        row[CLand::kEoff * 4 + 3] = INFINITY; // the fourth lane is never out
        for (float h : {f.m_vHalf.x, f.m_vHalf.y, f.m_vHalf.z})
            if (std::isfinite(h)) land.m_fLargestHalf = std::max(land.m_fLargestHalf, h);
    }
    land.m_nPackedCap = (static_cast<size_t>(land.m_nFaces) + CLand::kFaceBlock - 1) / CLand::kFaceBlock * CLand::kFaceBlock;
    land.m_afPacked.assign(land.m_nPackedCap * CLand::kPackedFields, 0.0f);
    land.m_anKeep.assign(land.m_nPackedCap, 0);
    land.m_anPointFaces.assign(land.m_nPackedCap, 0);
    land.m_bPackedStale = true;
    land.m_pSubstepFrom = nullptr;
    land.m_Grid.Build(land.m_pFaces.get(), land.m_nFaces);
    land.m_nFrameGeneration = ++land.m_nGenerations;
    land.m_nSettledGeneration = 0;
    land.m_nCoarseGeneration = ++land.m_nGenerations;
}

namespace {

float HighestFace(const CLand* land, const int32_t* list, int32_t count, float x, float below, float z)
{
    float best = kNoLandHeight;
    if (land == nullptr) return best;
    const CVector3 o(x, 0.0f, z), up(0.0f, 1.0f, 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        const CLandFace& f = land->m_pFaces[list != nullptr ? list[i] : i];
        if (f.m_bDegenerate) continue;
        const CVector3 y = RayPlaneIntersect(o, up, f.m_vNormal, f.m_vCentre);
        if (f.InsideEdges(y) && y.y < below && y.y > best) best = y.y;
    }
    return best;
}

} // namespace

float LandHeightAt(const CLand* land, float x, float z)
{
    return HighestFace(land, nullptr, land != nullptr ? land->m_nFaces : 0, x, INFINITY, z);
}

float LandHeightAtFaces(const CLand* land, float x, float y, float z)
{
    return HighestFace(land, land != nullptr ? land->m_anFrameList.get() : nullptr,
                       land != nullptr ? land->m_nFrameCount : 0, x, y, z);
}

} // namespace world
