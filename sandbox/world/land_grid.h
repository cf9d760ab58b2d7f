#pragma once
// A bucket grid over the land's faces in x and z, so that the candidate lists look only at the
// faces near a point instead of at every face of the land. It answers a superset of the faces a
// box test can accept; the lists filter and order them exactly as a scan of every face does.

#include <cstdint>
#include <vector>

#include "world/vector3.h"

namespace world {

struct CLandFace;

class CLandFaceGrid {
public:
    // Buckets faces by centre. Faces whose centre is not finite or whose extent in x or z is
    // large against a cell go to a list that every query returns.
    void Build(const CLandFace* faces, int32_t count);
    void Clear();
    bool Empty() const { return m_nCols == 0; }

    // Appends to out every face whose centre may lie within margin + its own half extent of c
    // in x and z, each once, in no particular order. False (out untouched) when the box is not
    // finite or covers the whole grid: the caller then scans every face.
    bool Gather(const CVector3& c, float margin, std::vector<int32_t>& out) const;

private:
    float m_fX0 = 0.0f, m_fZ0 = 0.0f;
    float m_fCell = 1.0f;
    float m_fReach = 0.0f; // largest half extent in x or z of a bucketed face
    int32_t m_nCols = 0, m_nRows = 0;
    std::vector<int32_t> m_anCellStart; // m_nCols * m_nRows + 1 offsets into m_anFaces
    std::vector<int32_t> m_anFaces;
    std::vector<int32_t> m_anAlways;
};

} // namespace world
