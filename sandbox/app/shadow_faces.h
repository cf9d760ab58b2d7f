#pragma once
// The land's candidate faces binned by where shadows fall on them. A shadow is cast along the
// light, so a point and its shadow share the light-plane coordinates (x, z - y L.z / L.y): a face
// can take part of a chip's shadow only when its box in those coordinates meets the box of the
// chip's outline. The shadow pass asks this index for those faces, in the list's order, instead of
// testing every candidate face for every chip. Computed without a device.

#include "world/vector3.h"

#include <cstdint>
#include <vector>

namespace world {
class CLand;
}

namespace app {

class ShadowFaces {
public:
    // Bins the faces of list (count of them; indexes outside the land are left out) seen along the
    // light l (l.y > 0).
    void Build(const world::CLand& land, const int32_t* list, int32_t count, const world::CVector3& l);
    // The faces of the list whose boxes meet the outline's (n points), in the list's order. An
    // outline too far out for the light-plane coordinates to hold gets every face, one with a
    // coordinate that is not a number none.
    const std::vector<int32_t>& Near(const world::CVector3* outline, int n);

private:
    struct Box {
        float lo[2], hi[2];
    };
    Box LightBox(const world::CVector3* points, int n) const;
    // The list's faces and their boxes kept; the largest coordinate among them.
    float TakeFaces(const world::CLand& land, const int32_t* list, int32_t count);
    // The boxes widened by the margin; the grid's corner, cell size, columns and rows.
    void SizeGrid();
    // Every face's place into each cell its box meets.
    void FillCells();

    float k_ = 0.5f;      // L.z / L.y
    float margin_ = 0.0f; // added to every face box: the lift off the face and the rounding
    float lo_[2] = {0, 0};
    float cell_ = 1.0f;
    int cols_ = 0, rows_ = 0;
    std::vector<int32_t> faces_;     // the list's faces kept, in its order
    std::vector<Box> boxes_;         // their boxes
    std::vector<int32_t> cellStart_; // cell c holds entries_[cellStart_[c] .. cellStart_[c + 1])
    std::vector<int32_t> entries_;   // places in faces_
    std::vector<uint32_t> stamp_;    // per place: the query that last took it
    uint32_t query_ = 0;
    std::vector<int32_t> places_;
    std::vector<int32_t> near_;
};

} // namespace app
