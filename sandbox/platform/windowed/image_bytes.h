#pragma once
// What the picture decoders share: little-endian fields, 5-5-5 pixels and the refusal with its
// reason.

#include "platform/windowed/gfx_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace gfx::image_bytes {

inline uint32_t U16(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
inline uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// A channel of bits up to max spread over 0..255.
inline uint32_t Widen(uint32_t v, uint32_t max) { return v * 255 / max; }

// 5 bits a channel, blue lowest; the top bit is not read.
inline Color FromRgb555(uint32_t v)
{
    return MakeColor(255, Widen(v >> 10 & 31, 31), Widen(v >> 5 & 31, 31), Widen(v & 31, 31));
}

inline bool Refuse(std::string& why, const std::string& reason)
{
    why = reason;
    return false;
}

} // namespace gfx::image_bytes
