#pragma once
// The picture of the current viewport's size read from the frame buffer, for screenshots.

#include "qel/image.h"

namespace qel {

// Reads width x height pixels of the viewport's size from (0, 0) of the given colour buffer
// (GL_BACK before the swap, or GL_FRONT), then selects the back buffer for reading again.
// Row 0 of the image is the top row; alpha is 255.
Image capture_frame_buffer(unsigned buffer);

} // namespace qel
