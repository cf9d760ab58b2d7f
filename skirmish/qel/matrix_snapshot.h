#pragma once
// Saves one OpenGL matrix and puts it back when it goes out of scope.

#include "qel/matrix.h"

namespace qel {

class MatrixSnapshot {
public:
    // which: GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX or GL_TEXTURE_MATRIX. Any other value
    // saves and later restores the model-view matrix.
    explicit MatrixSnapshot(unsigned which);
    // Loads the saved matrix under its mode and selects the mode current at that time again.
    ~MatrixSnapshot();
    MatrixSnapshot(const MatrixSnapshot&) = delete;
    MatrixSnapshot& operator=(const MatrixSnapshot&) = delete;

    unsigned mode() const { return mode_; }
    const matrix44& matrix() const { return matrix_; }

private:
    unsigned mode_;
    matrix44 matrix_;
};

} // namespace qel
