/*
 * Works on UTF-8 byte by byte, telling lead bytes from continuation bytes (10xxxxxx) by their top
 * bits.
 */
#include "platform/text_cut.h"

namespace platform {

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return std::string(text);
    // text[n] is the first byte left out. For "a" followed by C3 A9 and a limit of 2 it is A9, so
    // n drops to 1 and only "a" stays.
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

uint32_t NextUtf8(std::string_view text, size_t& i)
{
    const auto b = static_cast<unsigned char>(text[i++]);
    if (b < 0x80) return b;
    const int more = b >= 0xF8 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (more < 0 || text.size() - i < static_cast<size_t>(more)) return kNotUtf8;
    // Keeps the lead byte's payload: E2 with two more bytes is masked with 0x0F and gives 2.
    uint32_t c = b & (0x3Fu >> more);
    for (int k = 0; k < more; ++k) {
        const auto n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((n & 0xC0) != 0x80) return kNotUtf8;
        c = c << 6 | (n & 0x3Fu);
    }
    constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNotUtf8;
    // Moved only on success; each refusal above has used up just the lead byte.
    i += static_cast<size_t>(more);
    return c;
}

std::string BlankControlBytes(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\0') break;
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out;
}

} // namespace platform
