/*
 * Recognises and decodes TGA images held in memory. The header is parsed into plain numbers, and
 * the check for a supported form runs before decoding, so the decoder relies on its depths and
 * types. Decoding steps over the id field and colour map, proves that the file holds enough pixel
 * data, and only then allocates and fills the picture. Stored and run-length pixels share one
 * colour conversion and one placement step that handles the four row orders.
 */
#include "platform/windowed/tga_image.h"

#include "platform/windowed/image_bytes.h"

#include <array>

namespace gfx {

namespace {

using namespace image_bytes;

constexpr size_t kHeader = 18;

struct Header {
    uint32_t type = 0, depth = 0, width = 0, height = 0, mapStart = 0, mapEntries = 0, mapDepth = 0;
    bool mapped = false, fromTop = false, fromRight = false;
    size_t bytesPerPixel() const { return depth / 8; }
};

// Reads up to byte 17 without a check, so the caller must have made sure of kHeader bytes.
Header Parse(const std::string& b)
{
    Header h;
    h.mapped = b[1] != 0;
    h.type = static_cast<unsigned char>(b[2]);
    h.mapStart = U16(b, 3);
    h.mapEntries = U16(b, 5);
    h.mapDepth = static_cast<unsigned char>(b[7]);
    h.width = U16(b, 12);
    h.height = U16(b, 14);
    h.depth = static_cast<unsigned char>(b[16]);
    h.fromRight = (b[17] & 0x10) != 0;
    h.fromTop = (b[17] & 0x20) != 0;
    return h;
}

} // namespace

bool IsTga(const std::string& bytes)
{
    if (bytes.size() < kHeader || (bytes[1] != 0 && bytes[1] != 1)) return false;
    const Header h = Parse(bytes);
    if (h.width == 0 || h.height == 0) return false;
    // Bit 3 marks run-length coding; clearing it turns types 9, 10 and 11 into 1, 2 and 3.
    switch (h.type & ~8u) {
    case 1:
        return h.mapped && h.depth == 8 &&
               (h.mapDepth == 15 || h.mapDepth == 16 || h.mapDepth == 24 || h.mapDepth == 32);
    case 2: return h.depth == 16 || h.depth == 24 || h.depth == 32;
    case 3: return h.depth == 8 || h.depth == 16;
    default: return false;
    }
}

bool DecodeTga(const std::string& bytes, Image& image, std::string& why)
{
    if (!IsTga(bytes)) return Refuse(why, "no TGA image");
    const Header h = Parse(bytes);
    if (!ImageSizeAllowed(h.width, h.height, why)) return false;
    const std::string cut = "a damaged TGA (its pixels are cut short)";
    // Rounds up to whole bytes, so 15-bit entries take 2.
    const size_t mapEntry = (h.mapDepth + 7) / 8;
    size_t at = kHeader + static_cast<unsigned char>(bytes[0]);
    const size_t mapAt = at;
    // Grey and true-colour files may carry a map too; it is stepped over though its entries are
    // not used.
    if (h.mapped) at += h.mapEntries * mapEntry;
    if (at > bytes.size()) return Refuse(why, "a damaged TGA (its colour map is cut short)");

    // Entries before the map's first are black, those past its end the grey of their index.
    std::array<Color, 256> palette{};
    if ((h.type & 7) == 1)
        for (uint32_t i = 0; i < 256; ++i) {
            // With mapStart 16 and mapEntries 16, index 20 reads entry 4 and index 40 becomes grey
            // 40.
            if (i < h.mapStart) {
                palette[i] = MakeColor(255, 0, 0, 0);
            } else if (i - h.mapStart < h.mapEntries) {
                const auto* e =
                    reinterpret_cast<const unsigned char*>(bytes.data() + mapAt + (i - h.mapStart) * mapEntry);
                palette[i] = mapEntry == 2 ? FromRgb555(e[0] | e[1] << 8)
                                           : MakeColor(mapEntry == 4 ? e[3] : 255, e[2], e[1], e[0]);
            } else {
                palette[i] = MakeColor(255, i, i, i);
            }
        }
    const size_t n = h.bytesPerPixel();
    auto colour = [&](const unsigned char* p) -> Color {
        if ((h.type & 7) == 1) return palette[p[0]];
        if ((h.type & 7) == 3) return MakeColor(n == 2 ? p[1] : 255, p[0], p[0], p[0]);
        if (n == 2) return FromRgb555(p[0] | p[1] << 8);
        return MakeColor(n == 4 ? p[3] : 255, p[2], p[1], p[0]);
    };

    const uint64_t total = static_cast<uint64_t>(h.width) * h.height;
    const bool coded = (h.type & 8) != 0;
    // at is no larger than the file here, so the subtraction cannot wrap.
    if (!coded && total * n > bytes.size() - at) return Refuse(why, cut);
    if (coded) {
        // Packets of up to 128 pixels, each a run of one pixel or that many stored as they are
        // (a packet may run on into the next row): counted before any pixel is kept.
        uint64_t covered = 0;
        for (size_t p = at; covered < total;) {
            if (p >= bytes.size()) return Refuse(why, cut);
            const auto head = static_cast<unsigned char>(bytes[p]);
            const uint32_t count = (head & 0x7F) + 1u;
            // With n = 3, head 0x82 takes 1 + 3 bytes and head 0x02 takes 1 + 9, both for 3
            // pixels.
            p += 1 + ((head & 0x80) != 0 ? n : n * count);
            if (p > bytes.size()) return Refuse(why, cut);
            covered += count;
        }
    }
    Image out;
    out.pixels.resize(total);
    // Pixel i of the file's order lands here.
    auto place = [&](uint64_t i, Color c) {
        // The last packet may reach past the image; its surplus pixels are dropped.
        if (i >= total) return;
        const uint64_t r = i / h.width, col = i % h.width;
        const uint64_t y = h.fromTop ? r : h.height - 1 - r;
        const uint64_t x = h.fromRight ? h.width - 1 - col : col;
        out.pixels[y * h.width + x] = c;
    };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!coded) {
        for (uint64_t i = 0; i < total; ++i) place(i, colour(data + at + i * n));
    } else {
        // Walks the same packets as the counting pass, which is why no read here checks the end of
        // the file.
        for (uint64_t i = 0; i < total;) {
            const unsigned char head = data[at++];
            const uint32_t count = (head & 0x7F) + 1u;
            if ((head & 0x80) != 0) {
                const Color c = colour(data + at);
                at += n;
                for (uint32_t k = 0; k < count; ++k) place(i++, c);
            } else {
                for (uint32_t k = 0; k < count; ++k, at += n) place(i++, colour(data + at));
            }
        }
    }
    out.width = static_cast<int>(h.width);
    out.height = static_cast<int>(h.height);
    image = std::move(out);
    return true;
}

} // namespace gfx
