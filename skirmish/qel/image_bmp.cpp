// 24-bit uncompressed BMP files, rows bottom-up and padded to four bytes.

#include "qel/byte_file.h"
#include "qel/image.h"

namespace qel {

namespace {

// The 14-byte file header plus the 40-byte info header: where saved pixels begin and the earliest
// place a load takes them from.
constexpr std::uint32_t kHeaderSize = 54;

// Rounds the bytes of a row up to a multiple of four: width 5 gives 15 + 3 = 18, masked down to
// 16. With 64 bits the product cannot wrap for a 32-bit width.
std::uint64_t row_stride(std::uint64_t width)
{
    return (width * 3 + 3) & ~std::uint64_t(3);
}

} // namespace

bool Image::loadBmp(const std::string& name)
{
    clear();
    std::vector<std::uint8_t> file;
    if (!read_file_bytes(name, file)) return false;
    ByteReader in(file);
    std::uint8_t b, m;
    std::uint16_t reserved1, reserved2, planes, bits;
    std::uint32_t file_size, offset, info_size, compression, image_size, ppm_x, ppm_y, colours, important;
    std::int32_t w, h;
    if (!(in.u8(b) && in.u8(m) && in.u32(file_size) && in.u16(reserved1) && in.u16(reserved2) && in.u32(offset) &&
          in.u32(info_size) && in.i32(w) && in.i32(h) && in.u16(planes) && in.u16(bits) && in.u32(compression) &&
          in.u32(image_size) && in.u32(ppm_x) && in.u32(ppm_y) && in.u32(colours) && in.u32(important)))
        return false;
    if (b != 'B' || m != 'M' || bits != 24) return false;
    // The signs are tested before the casts, which would turn a negative side into a huge one.
    // This also refuses files that mark top-down rows by a negative height.
    if (w < 0 || h < 0 || !acceptable_size(std::uint64_t(w), std::uint64_t(h))) return false;

    const std::uint64_t stride = row_stride(std::uint64_t(w));
    // The last row may lack its padding: 5 x 2 pixels need 16 + 15 = 31 bytes, not 32. Height 0 is
    // kept apart because h - 1 would become a huge unsigned number.
    const std::uint64_t needed = h == 0 ? 0 : stride * std::uint64_t(h - 1) + std::uint64_t(w) * 3;
    if (!in.seek(offset >= kHeaderSize ? offset : kHeaderSize) || in.remaining() < needed) return false;
    const std::uint8_t* data = in.take(0);

    Image img(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    for (std::uint32_t row = 0; row < img.height; ++row) {
        const std::uint8_t* p = data + row * stride;
        // A picture without columns has rows but no pixels to index.
        std::uint32_t* out = img.pixels.data() + std::size_t(img.height - 1 - row) * img.width;
        for (std::uint32_t x = 0; x < img.width; ++x, p += 3) {
            // Alpha takes the red byte, which grey images used as alpha textures rely on.
            out[x] = rgba(p[2], p[1], p[0], p[2]);
        }
    }
    *this = std::move(img);
    return true;
}

bool Image::saveBmp(const std::string& name) const
{
    if (!writable()) return false;
    const std::uint64_t stride = row_stride(width);
    const std::uint64_t file_size = kHeaderSize + stride * height;
    // BMP's side fields are signed and its size field has 32 bits, so a larger picture could not
    // be described by the header.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || file_size > 0xFFFFFFFFu) return false;

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(file_size));
    out.push_back('B');
    out.push_back('M');
    put_u32(out, static_cast<std::uint32_t>(file_size));
    put_u16(out, 0);
    put_u16(out, 0);
    put_u32(out, kHeaderSize);
    put_u32(out, 40);
    put_u32(out, width);
    put_u32(out, height);
    put_u16(out, 1);
    put_u16(out, 24);
    for (int i = 0; i < 6; ++i) put_u32(out, 0); // compression, image size, resolution, colours
    // The test comes before the decrement, so the unsigned counter runs from height - 1 down to 0
    // and stops without wrapping.
    for (std::uint32_t row = height; row-- > 0;) {
        const std::uint32_t* p = &pixels[std::size_t(row) * width];
        for (std::uint32_t x = 0; x < width; ++x) {
            // Blue, green, red. Alpha is not stored, so loading the file again gives each pixel
            // its red value as alpha.
            out.push_back(static_cast<std::uint8_t>(p[x] >> 16));
            out.push_back(static_cast<std::uint8_t>(p[x] >> 8));
            out.push_back(static_cast<std::uint8_t>(p[x]));
        }
        out.insert(out.end(), static_cast<std::size_t>(stride - std::uint64_t(width) * 3), 0);
    }
    return write_file_bytes(name, out);
}

} // namespace qel
