#pragma once
// Whole files as bytes, and bounds-checked little-endian reading of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Reads the whole file (mode "rb"). False when it cannot be opened or read.
bool read_file_bytes(const std::string& name, std::vector<std::uint8_t>& bytes);

// Writes the bytes as the whole file (mode "wb"). False, with the file removed, when it cannot
// be written completely.
bool write_file_bytes(const std::string& name, const std::vector<std::uint8_t>& bytes);

// Reads little-endian numbers from a byte range; every read fails, without moving, past its end.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<std::uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    bool u8(std::uint8_t& v);
    bool u16(std::uint16_t& v);
    bool u32(std::uint32_t& v);
    bool i32(std::int32_t& v);
    bool skip(std::size_t n);
    bool seek(std::size_t pos);
    // The next n bytes, or null (without moving) when fewer remain.
    const std::uint8_t* take(std::size_t n);

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Appends little-endian numbers.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);

} // namespace qel
