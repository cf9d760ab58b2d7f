#pragma once
// TGA pictures from their bytes: grey (8 bits, or 16 with alpha), through a colour map of 15, 16,
// 24 or 32 bits, or true colour of 16, 24 and 32 bits; plain or run-length coded, in each of the
// four row orders.

#include "platform/windowed/image_file.h"

namespace gfx {

// Whether the 18-byte header names one of those forms (a TGA has no signature).
bool IsTga(const std::string& bytes);
// False, image untouched and the reason in why, when the file holds less than its header claims.
bool DecodeTga(const std::string& bytes, Image& image, std::string& why);

} // namespace gfx
