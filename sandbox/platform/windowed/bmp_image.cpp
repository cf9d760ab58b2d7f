#include "platform/windowed/bmp_image.h"

#include "platform/windowed/image_bytes.h"

#include <algorithm>
#include <array>

namespace gfx {

namespace {

using namespace image_bytes;

// Where each channel sits in a 32-bit pixel's bytes; alpha -1 when the pixel is opaque.
struct Layout32 {
    int r, g, b, a;
};

enum class Form { Indexed, Rgb555, Rgb565, Bgr24, Pixel32 };

struct Header {
    uint32_t width = 0, height = 0, bits = 0, compression = 0;
    bool topDown = false;
    Form form = Form::Indexed;
    Layout32 layout{2, 1, 0, -1};
    size_t data = 0; // offset of the pixels
    std::array<Color, 256> palette{};
};

constexpr uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3;

Color From16(uint32_t v, Form form)
{
    if (form == Form::Rgb565) return MakeColor(255, Widen(v >> 11 & 31, 31), Widen(v >> 5 & 63, 63), Widen(v & 31, 31));
    return FromRgb555(v);
}

// The 32-bit layouts of the bit fields read; the fourth mask is alpha. Masks all zero keep alpha.
bool Fields32(const uint32_t m[4], Layout32& layout)
{
    const struct {
        uint32_t r, g, b, a;
        Layout32 layout;
    } known[] = {
        {0xFF0000, 0xFF00, 0xFF, 0, {2, 1, 0, -1}},
        {0xFF000000, 0xFF0000, 0xFF00, 0, {3, 2, 1, -1}},
        {0xFF000000, 0xFF0000, 0xFF00, 0xFF, {3, 2, 1, 0}},
        {0xFF, 0xFF00, 0xFF0000, 0xFF000000, {0, 1, 2, 3}},
        {0xFF0000, 0xFF00, 0xFF, 0xFF000000, {2, 1, 0, 3}},
        {0, 0, 0, 0, {2, 1, 0, 3}},
    };
    for (const auto& k : known)
        if (m[0] == k.r && m[1] == k.g && m[2] == k.b && m[3] == k.a) {
            layout = k.layout;
            return true;
        }
    return false;
}

bool ReadHeader(const std::string& bytes, Header& h, std::string& why)
{
    const std::string damaged = "a damaged BMP (its header is cut short)";
    if (bytes.size() < 18) return Refuse(why, damaged);
    const uint32_t headerSize = U32(bytes, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 64 && headerSize != 108 && headerSize != 124)
        return Refuse(why, "a BMP with a header of " + std::to_string(headerSize) + " bytes");
    if (bytes.size() < 14 + headerSize) return Refuse(why, damaged);
    size_t at = 14 + headerSize; // what follows the header: bit fields or the palette
    uint32_t colours = 0, entry = 4;
    if (headerSize == 12) {
        h.width = U16(bytes, 18);
        h.height = U16(bytes, 20);
        h.bits = U16(bytes, 24);
        entry = 3;
    } else {
        h.width = U32(bytes, 18);
        const auto height = static_cast<int32_t>(U32(bytes, 22));
        h.topDown = height < 0;
        h.height = h.topDown ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
        h.bits = U16(bytes, 28);
        h.compression = U32(bytes, 30);
        colours = U32(bytes, 46);
    }
    if (!ImageSizeAllowed(h.width, h.height, why)) return false;

    switch (h.bits) {
    case 1: case 4: case 8: h.form = Form::Indexed; break;
    case 16: h.form = Form::Rgb555; break;
    case 24: h.form = Form::Bgr24; break;
    case 32: h.form = Form::Pixel32; break;
    default: return Refuse(why, "a BMP of " + std::to_string(h.bits) + " bits a pixel");
    }
    if (h.compression == kBitFields) {
        uint32_t m[4] = {0, 0, 0, 0};
        if (headerSize >= 56) {
            for (int i = 0; i < 4; ++i) m[i] = U32(bytes, 54 + 4 * i);
        } else {
            // A 40-byte header's fields follow it; the fourth byte of such a pixel is unused.
            if (bytes.size() < at + 12) return Refuse(why, damaged);
            for (int i = 0; i < 3; ++i) m[i] = U32(bytes, at + 4 * i);
            at += 12;
        }
        bool known = false;
        if (h.bits == 32) known = Fields32(m, h.layout);
        if (h.bits == 24) known = m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF;
        if (h.bits == 16) {
            known = m[1] == 0x7E0 ? m[0] == 0xF800 && m[2] == 0x1F : m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F;
            if (m[1] == 0x7E0) h.form = Form::Rgb565;
        }
        if (!known) return Refuse(why, "a BMP of bit fields other than 5-5-5, 5-6-5 and 8-8-8(-8)");
    } else if (h.compression == kRle8 || h.compression == kRle4) {
        if (h.bits != (h.compression == kRle8 ? 8u : 4u))
            return Refuse(why, "a run-length coded BMP of " + std::to_string(h.bits) + " bits a pixel");
    } else if (h.compression != 0) {
        return Refuse(why, "a BMP of compression " + std::to_string(h.compression));
    }

    h.data = U32(bytes, 10);
    if (h.form == Form::Indexed) {
        const uint64_t count = colours != 0 ? colours : 1u << h.bits;
        if (count > 65536) return Refuse(why, "a BMP palette of " + std::to_string(count) + " colours");
        // A pixel offset that leaves no room for the palette counts from its end.
        if (h.data == 14 + headerSize) h.data += 4 * count;
        // The entries the file holds; an index past them shows its own grey.
        const uint64_t held = std::min<uint64_t>(count, (bytes.size() - at) / entry);
        for (uint32_t i = 0; i < 256; ++i)
            h.palette[i] = i < held ? MakeColor(255, static_cast<unsigned char>(bytes[at + i * entry + 2]),
                                                static_cast<unsigned char>(bytes[at + i * entry + 1]),
                                                static_cast<unsigned char>(bytes[at + i * entry]))
                                    : MakeColor(255, i, i, i);
    }
    if (h.data > bytes.size()) return Refuse(why, "a damaged BMP (its pixels are cut short)");
    return true;
}

Color Pixel(const Header& h, const unsigned char* p, uint32_t x)
{
    switch (h.form) {
    case Form::Indexed: {
        const uint32_t bit = x * h.bits;
        const uint32_t index = (p[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        return h.palette[index];
    }
    case Form::Rgb555: case Form::Rgb565: return From16(p[2 * x] | p[2 * x + 1] << 8, h.form);
    case Form::Bgr24: return MakeColor(255, p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    case Form::Pixel32: {
        const unsigned char* q = p + 4 * x;
        return MakeColor(h.layout.a < 0 ? 255 : q[h.layout.a], q[h.layout.r], q[h.layout.g], q[h.layout.b]);
    }
    }
    return 0;
}

// Run-length codes of 8 or 4 bits from bytes[at..]: runs of one index (two alternating ones for
// 4 bits), stretches of indices as they are, ends of line and a move right and down, which leave
// index 0 behind. put(pixel number, index) is called for each pixel in the order stored; the
// count of pixels covered comes back, short of width * height when the codes end before the last
// row (the file is then refused: nothing is made up).
template <typename Put>
uint64_t RunLengths(const std::string& bytes, size_t at, const Header& h, bool four, Put put)
{
    const uint64_t total = static_cast<uint64_t>(h.width) * h.height;
    uint64_t n = 0;
    uint64_t x = 0; // the column reached, past the row after a run that overflows it
    auto emit = [&](uint32_t index) {
        if (x < h.width && n < total) put(n++, index);
        ++x;
    };
    auto skip = [&](uint64_t count) {
        count = std::min(count, total - n);
        for (uint64_t i = 0; i < count; ++i) put(n++, 0);
        x = n % h.width;
    };
    while (n < total && at + 2 <= bytes.size()) {
        const auto count = static_cast<unsigned char>(bytes[at]);
        const auto value = static_cast<unsigned char>(bytes[at + 1]);
        at += 2;
        if (count != 0) {
            for (uint32_t i = 0; i < count; ++i) emit(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
        } else if (value == 0) { // end of line
            skip((h.width - n % h.width) % h.width);
            x = 0;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // move right and down
            if (at + 2 > bytes.size()) break;
            const auto right = static_cast<unsigned char>(bytes[at]), down = static_cast<unsigned char>(bytes[at + 1]);
            at += 2;
            skip(right + static_cast<uint64_t>(down) * h.width);
        } else { // a stretch of indices, padded to whole 16-bit words
            const size_t length = four ? (value + 1u) / 2 : value;
            if (at + length > bytes.size()) break;
            for (uint32_t i = 0; i < value; ++i) {
                const auto b = static_cast<unsigned char>(bytes[at + (four ? i / 2 : i)]);
                emit(four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            at += length + length % 2;
        }
    }
    return n;
}

} // namespace

bool IsBmp(const std::string& bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

bool DecodeBmp(const std::string& bytes, Image& image, std::string& why)
{
    Header h;
    if (!ReadHeader(bytes, h, why)) return false;
    const uint64_t total = static_cast<uint64_t>(h.width) * h.height;
    const std::string cut = "a damaged BMP (its pixels are cut short)";
    // Row r of the file is picture row y.
    auto rowOf = [&](uint64_t r) { return h.topDown ? r : h.height - 1 - r; };
    Image out;
    if (h.compression == kRle8 || h.compression == kRle4) {
        const bool four = h.compression == kRle4;
        // Counted before any pixel is kept: the codes must cover the whole picture.
        if (RunLengths(bytes, h.data, h, four, [](uint64_t, uint32_t) {}) < total) return Refuse(why, cut);
        out.pixels.resize(total);
        RunLengths(bytes, h.data, h, four, [&](uint64_t n, uint32_t index) {
            out.pixels[rowOf(n / h.width) * h.width + n % h.width] = h.palette[index];
        });
    } else {
        const uint64_t stride = ((static_cast<uint64_t>(h.width) * h.bits + 31) >> 3) & ~uint64_t{3};
        if (stride * h.height > bytes.size() - h.data) return Refuse(why, cut);
        out.pixels.resize(total);
        for (uint64_t r = 0; r < h.height; ++r) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + h.data + r * stride);
            Color* row = out.pixels.data() + rowOf(r) * h.width;
            for (uint32_t x = 0; x < h.width; ++x) row[x] = Pixel(h, p, x);
        }
    }
    out.width = static_cast<int>(h.width);
    out.height = static_cast<int>(h.height);
    image = std::move(out);
    return true;
}

} // namespace gfx
