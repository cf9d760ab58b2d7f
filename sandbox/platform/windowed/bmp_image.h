#pragma once
// BMP pictures from their bytes: the Windows headers (40, 108 and 124 bytes) and the OS/2 ones
// (12 and 64), 1, 4 and 8 bits through a palette, plain or run-length coded, 16, 24 and 32 bits
// plain or by the usual bit fields.

#include "platform/windowed/image_file.h"

namespace gfx {

// Whether the bytes start as a BMP does.
bool IsBmp(const std::string& bytes);
// False, image untouched and the reason in why, when the form is not one of those or the file
// holds less than its header claims.
bool DecodeBmp(const std::string& bytes, Image& image, std::string& why);

} // namespace gfx
