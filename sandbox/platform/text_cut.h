#pragma once
// Cutting text to a byte limit without splitting a UTF-8 character.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest start of text of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(std::string_view text, size_t maxBytes);

} // namespace platform
