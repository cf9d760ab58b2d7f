// 32-bit true-colour TGA files: uncompressed (type 2) or run-length coded (type 10).

#include "qel/byte_file.h"
#include "qel/image.h"

#include <algorithm>

namespace qel {

namespace {

// The file holds blue, green, red, alpha, so p[2] goes to the pixel's lowest byte; put_bgra is the
// inverse.
std::uint32_t read_bgra(const std::uint8_t* p)
{
    return rgba(p[2], p[1], p[0], p[3]);
}

void put_bgra(std::vector<std::uint8_t>& out, std::uint32_t px)
{
    out.push_back(static_cast<std::uint8_t>(px >> 16));
    out.push_back(static_cast<std::uint8_t>(px >> 8));
    out.push_back(static_cast<std::uint8_t>(px));
    out.push_back(static_cast<std::uint8_t>(px >> 24));
}

// The longest packets the writer makes (the format would allow 128 pixels).
constexpr std::size_t kMaxRaw = 121;
constexpr unsigned kMaxRun = 121; // buffered pixels; the packet adds the one that closes the run

// raw must hold 1 to 128 pixels. The header is the count minus one, and a value below 128 marks a
// raw packet; an empty buffer would wrap to 255, which announces a run.
void put_raw_packet(std::vector<std::uint8_t>& out, std::vector<std::uint32_t>& raw)
{
    out.push_back(static_cast<std::uint8_t>(raw.size() - 1));
    for (std::uint32_t px : raw) put_bgra(out, px);
    raw.clear();
}

} // namespace

// Checks the header and the least possible data before allocating, then decodes into a separate
// image that is moved into this one only at the end, so a packet cut short leaves this image
// empty.
bool Image::loadTga(const std::string& name)
{
    clear();
    std::vector<std::uint8_t> file;
    if (!read_file_bytes(name, file)) return false;
    ByteReader in(file);
    std::uint8_t id_length, map_type, type, map_entry_bits, depth, descriptor;
    std::uint16_t map_first, map_length, x_origin, y_origin, w, h;
    if (!(in.u8(id_length) && in.u8(map_type) && in.u8(type) && in.u16(map_first) && in.u16(map_length) &&
          in.u8(map_entry_bits) && in.u16(x_origin) && in.u16(y_origin) && in.u16(w) && in.u16(h) && in.u8(depth) &&
          in.u8(descriptor)))
        return false;
    if (depth != 32 || (type != 2 && type != 10)) return false;
    if (!acceptable_size(w, h)) return false;
    if (!in.skip(id_length)) return false;
    // A colour map is of no use to 32-bit pixels but lies before them. Its entries take whole
    // bytes: 15 bits round up to 2 bytes.
    if (map_type == 1 && !in.skip(std::size_t(map_length) * ((map_entry_bits + 7) / 8))) return false;

    const std::size_t total = std::size_t(w) * h;
    // The least data that can hold the pixels: four bytes each raw, five per 128 run-length coded.
    const std::size_t least = type == 2 ? total * 4 : (total + 127) / 128 * 5;
    if (in.remaining() < least) return false;

    Image img(w, h);
    // Bit 5 of the descriptor says that the first stored row is the top one, bit 4 that rows are
    // stored from right to left.
    const bool top_down = (descriptor & 0x20) != 0;
    const bool right_to_left = (descriptor & 0x10) != 0;
    // Pixel k of the file; run-length packets may run on into the next row but not past the image.
    auto place = [&](std::size_t k, std::uint32_t px) {
        // A width of 0 does not reach this division, because total is then 0 and no pixel is
        // placed.
        const std::size_t row = k / w, column = k % w;
        // With neither bit set in a 4 x 3 image, k = 1 is row 0, column 1 of the file and goes to
        // index (3 - 1 - 0) * 4 + 1 = 9, in the bottom row.
        img.pixels[(top_down ? row : h - 1 - row) * w + (right_to_left ? w - 1 - column : column)] = px;
    };
    if (type == 2) {
        const std::uint8_t* p = in.take(total * 4);
        for (std::size_t k = 0; k < total; ++k) place(k, read_bgra(p + 4 * k));
    }
    for (std::size_t k = 0; type == 10 && k < total;) {
        std::uint8_t header;
        if (!in.u8(header)) return false;
        // The low seven bits hold the count minus one. The count is cut to the pixels left: header
        // 0x84 asks for 5, but with 3 left it places 3.
        const std::size_t count = std::min<std::size_t>((header & 0x7F) + 1u, total - k);
        if (header >= 128) {
            const std::uint8_t* p = in.take(4);
            if (p == nullptr) return false;
            for (std::size_t i = 0; i < count; ++i) place(k++, read_bgra(p));
        } else {
            const std::uint8_t* p = in.take(count * 4);
            if (p == nullptr) return false;
            for (std::size_t i = 0; i < count; ++i) place(k++, read_bgra(p + 4 * i));
        }
    }
    *this = std::move(img);
    return true;
}

bool Image::saveTga(const std::string& name) const
{
    if (!writable() || width > 0xFFFF || height > 0xFFFF) return false;
    std::vector<std::uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0};
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, static_cast<std::uint16_t>(width));
    put_u16(out, static_cast<std::uint16_t>(height));
    out.push_back(32);
    // Eight alpha bits, with bits 4 and 5 clear: rows run left to right and bottom-up, as the loop
    // below writes them.
    out.push_back(8);

    std::vector<std::uint32_t> raw;
    raw.reserve(kMaxRaw);
    for (std::uint32_t y = height; y-- > 0;) {
        const std::uint32_t* row = &pixels[std::size_t(y) * width];
        unsigned run = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t px = row[x];
            // A pixel equal to its right neighbour is only counted; the last of the equal ones
            // closes the run. For A B B B, A is buffered, the first B flushes it as a raw packet,
            // and the third B writes header 130 and one B.
            if (x + 1 < width && row[x + 1] == px && run < kMaxRun) {
                ++run;
                if (!raw.empty()) put_raw_packet(out, raw);
            } else if (run > 0) {
                // run leaves out the pixel at hand, which makes it the count minus one that the
                // format wants. At most this is 128 + 121 = 249, which fits the byte.
                out.push_back(static_cast<std::uint8_t>(128 + run));
                put_bgra(out, px);
                run = 0;
            } else {
                raw.push_back(px);
                if (raw.size() == kMaxRaw) put_raw_packet(out, raw);
            }
        }
        // Packets end with the row. No run can be open here, since the row's last pixel has no
        // right neighbour and closes it.
        if (!raw.empty()) put_raw_packet(out, raw);
    }
    return write_file_bytes(name, out);
}

} // namespace qel
