/*
 * Files face indices into square cells by the x and z of their centres and answers box queries
 * from those cells. Build measures the centres, picks a cell size, then makes a counting sort:
 * counts per cell, running sums, indices in place. Faces are filed by centre alone, so Gather
 * widens its box by the largest half extent Build met. The grid holds indices, not faces, so it
 * must be built again when the face array changes.
 */
#include "world/land_grid.h"

#include <algorithm>
#include <cmath>

#include "world/land.h"

namespace world {

namespace {

// Lands of up to 2048 x 2048 cells; a face wider than two cells is returned by every query.
constexpr int32_t kMaxCellsPerSide = 2048;
constexpr float kBucketedReachInCells = 2.0f;

bool Finite(float v) { return std::isfinite(v); }

int32_t CellIndex(float v, float origin, float cell, int32_t cells)
{
    const double k = std::floor((static_cast<double>(v) - origin) / cell);
    // The negated test also sends NaN to cell 0, and both clamps come before the cast, which is
    // undefined for values outside int32_t. With 10 cells, k = 12 gives 9 and k = -3 gives 0.
    if (!(k > 0)) return 0;
    if (k >= cells - 1) return cells - 1;
    return static_cast<int32_t>(k);
}

} // namespace

void CLandFaceGrid::Clear()
{
    m_nCols = m_nRows = 0;
    m_fReach = 0.0f;
    m_anCellStart.clear();
    m_anFaces.clear();
    m_anAlways.clear();
}

void CLandFaceGrid::Build(const CLandFace* faces, int32_t count)
{
    Clear();
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    int32_t finite = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CVector3& c = faces[i].m_vCentre;
        const CVector3& h = faces[i].m_vHalf;
        if (!Finite(c.x) || !Finite(c.z) || !Finite(h.x) || !Finite(h.z)) continue;
        if (finite++ == 0) {
            minX = maxX = c.x;
            minZ = maxZ = c.z;
        }
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minZ = std::min(minZ, c.z);
        maxZ = std::max(maxZ, c.z);
    }
    if (finite == 0) {
        // The column count is still 0 here, so Gather returns false and the caller scans every
        // face.
        for (int32_t i = 0; i < count; ++i) m_anAlways.push_back(i);
        return;
    }
    // About two faces a cell on an even tessellation.
    const double w = std::max(static_cast<double>(maxX) - minX, 1.0);
    const double d = std::max(static_cast<double>(maxZ) - minZ, 1.0);
    // 10000 faces over 100 by 100 give a cell of 2 and 51 columns; the extra column holds centres
    // on the far edge.
    double cell = 2.0 * std::sqrt(w * d / finite);
    cell = std::max({cell, w / kMaxCellsPerSide, d / kMaxCellsPerSide});
    m_fCell = static_cast<float>(cell);
    m_fX0 = minX;
    m_fZ0 = minZ;
    m_nCols = std::min<int32_t>(kMaxCellsPerSide, static_cast<int32_t>(w / cell) + 1);
    m_nRows = std::min<int32_t>(kMaxCellsPerSide, static_cast<int32_t>(d / cell) + 1);

    std::vector<int32_t> cellOf(count, -1);
    m_anCellStart.assign(static_cast<size_t>(m_nCols) * m_nRows + 1, 0);
    const float maxReach = kBucketedReachInCells * m_fCell;
    for (int32_t i = 0; i < count; ++i) {
        const CVector3& c = faces[i].m_vCentre;
        const CVector3& h = faces[i].m_vHalf;
        // One huge face in a cell would raise m_fReach and so widen every query.
        if (!Finite(c.x) || !Finite(c.z) || !Finite(h.x) || !Finite(h.z) || std::max(h.x, h.z) > maxReach) {
            m_anAlways.push_back(i);
            continue;
        }
        m_fReach = std::max({m_fReach, h.x, h.z});
        cellOf[i] = CellIndex(c.z, m_fZ0, m_fCell, m_nRows) * m_nCols + CellIndex(c.x, m_fX0, m_fCell, m_nCols);
        // Counting one slot ahead makes the running sum yield starts: counts 2, 0, 3 are stored as
        // 0, 2, 0, 3 and become 0, 2, 2, 5.
        ++m_anCellStart[cellOf[i] + 1];
    }
    for (size_t k = 1; k < m_anCellStart.size(); ++k) m_anCellStart[k] += m_anCellStart[k - 1];
    m_anFaces.resize(m_anCellStart.back());
    // A copy serves as write cursors, since advancing m_anCellStart itself would lose the starts.
    std::vector<int32_t> fill(m_anCellStart.begin(), m_anCellStart.end() - 1);
    for (int32_t i = 0; i < count; ++i)
        if (cellOf[i] >= 0) m_anFaces[fill[cellOf[i]]++] = i;
}

bool CLandFaceGrid::Gather(const CVector3& c, float margin, std::vector<int32_t>& out) const
{
    if (m_nCols == 0) return false;
    // The box test accepts centres within margin + half extent; the allowance covers its rounding
    // many times over.
    const float near = margin + m_fReach;
    const float reach = near + 1e-3f + 1e-4f * (std::max(std::fabs(c.x), std::fabs(c.z)) + near);
    const float x0 = c.x - reach, x1 = c.x + reach, z0 = c.z - reach, z1 = c.z + reach;
    if (!Finite(x0) || !Finite(x1) || !Finite(z0) || !Finite(z1)) return false;
    const int32_t ca = CellIndex(x0, m_fX0, m_fCell, m_nCols), cb = CellIndex(x1, m_fX0, m_fCell, m_nCols);
    const int32_t ra = CellIndex(z0, m_fZ0, m_fCell, m_nRows), rb = CellIndex(z1, m_fZ0, m_fCell, m_nRows);
    if (ca == 0 && ra == 0 && cb == m_nCols - 1 && rb == m_nRows - 1) return false;
    for (int32_t r = ra; r <= rb; ++r) {
        const int32_t* start = &m_anCellStart[static_cast<size_t>(r) * m_nCols];
        // Cells of a row lie side by side in m_anFaces, so one run covers columns ca to cb. For
        // the last column, cb + 1 reads the next row's first start or the closing total.
        out.insert(out.end(), m_anFaces.begin() + start[ca], m_anFaces.begin() + start[cb + 1]);
    }
    out.insert(out.end(), m_anAlways.begin(), m_anAlways.end());
    return true;
}

} // namespace world
