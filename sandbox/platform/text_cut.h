#pragma once
// Cutting text to a byte limit without splitting a UTF-8 character, reading its characters,
// and making text from outside safe to show on one line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The longest start of text of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// What NextUtf8 gives for a byte that does not start a well-formed character.
constexpr uint32_t kNotUtf8 = 0xFFFFFFFFu;
// The character at text[i] (i < text.size()), i moved past it; kNotUtf8, i moved past the one
// byte, for a stray, overlong, cut or surrogate sequence.
uint32_t NextUtf8(std::string_view text, size_t& i);

// The text up to its first NUL, every other control byte (below 0x20) a blank: it cannot
// start a new line or end a field early.
std::string BlankControlBytes(std::string_view text);

} // namespace platform
