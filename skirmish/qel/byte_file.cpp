/*
 * Moves whole files to and from byte vectors, and reads or appends little-endian numbers in
 * memory. The number readers all go through take, which holds the one bounds check and advances
 * the position. A failed read therefore leaves both the position and the output value unchanged.
 */
#include "qel/byte_file.h"

#include <cstdio>

namespace qel {

bool read_file_bytes(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, so ferror tells them apart. An empty file
    // succeeds with no bytes.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) bytes.clear();
    return ok;
}

bool write_file_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed in either case; it can also fail itself when
    // flushing buffered data.
    if (std::fclose(f) != 0 || !written) {
        std::remove(name.c_str());
        return false;
    }
    return true;
}

const std::uint8_t* ByteReader::take(std::size_t n)
{
    // Comparing with what remains, instead of adding n to pos_, cannot overflow. The result points
    // into the caller's bytes, which must outlive it.
    if (remaining() < n) return nullptr;
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

bool ByteReader::u8(std::uint8_t& v)
{
    const std::uint8_t* p = take(1);
    if (p == nullptr) return false;
    v = p[0];
    return true;
}

bool ByteReader::u16(std::uint16_t& v)
{
    const std::uint8_t* p = take(2);
    if (p == nullptr) return false;
    v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    return true;
}

bool ByteReader::u32(std::uint32_t& v)
{
    const std::uint8_t* p = take(4);
    if (p == nullptr) return false;
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return true;
}

bool ByteReader::i32(std::int32_t& v)
{
    std::uint32_t u;
    if (!u32(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
}

bool ByteReader::skip(std::size_t n)
{
    return take(n) != nullptr;
}

bool ByteReader::seek(std::size_t pos)
{
    // The end itself is a valid position, which keeps remaining() from wrapping below zero.
    if (pos > size_) return false;
    pos_ = pos;
    return true;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Low half first: 0x12345678 is stored as 78 56 34 12.
    put_u16(out, static_cast<std::uint16_t>(v));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace qel
