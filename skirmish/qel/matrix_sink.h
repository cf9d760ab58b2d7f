#pragma once
// The seam between the camera and OpenGL: where the camera's projection and view go.
// The game loads them into GL; tests record them without a window.

#include "qel/matrix.h"

namespace qel {

class IMatrixSink {
public:
    virtual ~IMatrixSink() = default;
    virtual void loadProjection(const matrix44& m) = 0;
    // Leaves the model-view matrix as the current one.
    virtual void loadModelView(const matrix44& m) = 0;
};

// glMatrixMode and glLoadMatrixf on the current context.
IMatrixSink& gl_matrix_sink();

} // namespace qel
