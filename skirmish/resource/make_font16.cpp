// Writes the game's system font, a 16 x 16 ".f1b" glyph set, from unifont's ".hex" glyphs:
// glyphs 32 to 126 are the ASCII characters in the right half of their cell (the font draws a
// single-byte glyph half a cell left of the pen), the two-byte glyphs are JIS X 0208, found
// through the EUC-JP to Unicode table of the C library.
//
// make_font16 OUTPUT HEX...   (the first .hex file that has a code point wins)

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <iconv.h>
#include <unistd.h>

#include "qel/bitmap_font.h"
#include "qel/byte_file.h"
#include "qel/f1b_file.h"

namespace {

constexpr int N = 16;
constexpr int GLYPH_BYTES = N * 2;

using HexGlyphs = std::unordered_map<std::uint32_t, std::string>;

bool read_hex(const char* path, HexGlyphs& glyphs)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        std::string bits = line.substr(colon + 1);
        while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.pop_back();
        if (bits.size() != 32 && bits.size() != 64) continue;
        const std::uint32_t code = static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        glyphs.emplace(code, bits); // the first file read keeps its glyph
    }
    return true;
}

unsigned hex_byte(const std::string& s, std::size_t at)
{
    return static_cast<unsigned>(std::stoul(s.substr(at, 2), nullptr, 16));
}

// Puts a unifont glyph (16 rows, top first, 8 or 16 pixels wide) into cell `index`, rows bottom
// first. An 8-wide glyph goes into the right half when half_width, else into the middle.
void put_glyph(std::vector<std::uint8_t>& font, int index, const std::string& bits, bool half_width)
{
    const std::size_t need = static_cast<std::size_t>(index + 1) * GLYPH_BYTES;
    if (font.size() < need) font.resize(need, 0);
    std::uint8_t* cell = font.data() + static_cast<std::size_t>(index) * GLYPH_BYTES;
    const bool narrow = bits.size() == 32;
    for (int row = 0; row < N; ++row) {
        unsigned v; // 16 pixels, leftmost in bit 15
        if (narrow) {
            const unsigned b = hex_byte(bits, static_cast<std::size_t>(row) * 2);
            v = half_width ? b : b << 4;
        } else {
            v = hex_byte(bits, static_cast<std::size_t>(row) * 4) << 8 | hex_byte(bits, static_cast<std::size_t>(row) * 4 + 2);
        }
        std::uint8_t* out = cell + (N - 1 - row) * 2;
        out[0] = static_cast<std::uint8_t>(v >> 8);
        out[1] = static_cast<std::uint8_t>(v);
    }
}

// The Unicode code point of one EUC-JP character, 0 when it has none.
std::uint32_t euc_to_unicode(iconv_t cd, std::uint8_t b1, std::uint8_t b2)
{
    char in[2] = {static_cast<char>(b1), static_cast<char>(b2)};
    unsigned char out[8] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 2, outleft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) || inleft != 0 || outleft != 4)
        return 0;
    return static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
           static_cast<std::uint32_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: make_font16 OUTPUT HEX...\n";
        return 2;
    }
    HexGlyphs source;
    for (int i = 2; i < argc; ++i) {
        if (!read_hex(argv[i], source)) {
            std::cerr << "make_font16: cannot read " << argv[i] << "\n";
            return 1;
        }
    }

    std::vector<std::uint8_t> font(256 * GLYPH_BYTES, 0);
    for (std::uint32_t c = 32; c <= 126; ++c) {
        const auto it = source.find(c);
        if (it != source.end()) put_glyph(font, static_cast<int>(c), it->second, true);
    }

    iconv_t cd = iconv_open("UTF-32LE", "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::cerr << "make_font16: no EUC-JP conversion: " << std::strerror(errno) << "\n";
        return 1;
    }
    int placed = 0;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const auto b1 = static_cast<std::uint8_t>(row | 0x80);
            const auto b2 = static_cast<std::uint8_t>(cell | 0x80);
            const std::uint32_t code = euc_to_unicode(cd, b1, b2);
            if (code == 0) continue;
            const auto it = source.find(code);
            if (it == source.end()) continue;
            put_glyph(font, qel::double_byte_glyph_index(b1, b2, 1), it->second, false);
            ++placed;
        }
    }
    iconv_close(cd);

    const std::vector<std::uint8_t> file = qel::encode_f1b_file(N, font);
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp." + std::to_string(getpid());
    if (!qel::write_file_bytes(tmp, file) || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::cerr << "make_font16: cannot write " << out << ": " << std::strerror(errno) << "\n";
        std::remove(tmp.c_str());
        return 1;
    }
    std::cout << "make_font16: " << out << ": " << font.size() / GLYPH_BYTES << " cells, " << placed
              << " two-byte glyphs\n";
    return 0;
}
