#pragma once
// 2D orthographic projections over the current viewport's width and height. Each constructor
// sets the projection, keeps a copy of it, and leaves the model-view matrix current and the
// identity. Wrap them in two MatrixSnapshots (model-view, then projection) to restore both.

#include "qel/matrix.h"

namespace qel {

// Origin at the bottom-left of the viewport, y up.
struct Ortho2D : matrix44 {
    Ortho2D();
};

// Origin at the top-left of the viewport, y down: drawing (x, y) lands on window pixel (x, y)
// counted from the top-left.
struct Ortho2DTopDown : matrix44 {
    Ortho2DTopDown();
};

} // namespace qel
