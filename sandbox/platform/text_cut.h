#pragma once
// Cutting text to a byte limit without splitting a UTF-8 character, and making text from
// outside safe to show on one line.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest start of text of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// The text up to its first NUL, every other control byte (below 0x20) a blank: it cannot
// start a new line or end a field early.
std::string BlankControlBytes(std::string_view text);

} // namespace platform
