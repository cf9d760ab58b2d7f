#pragma once
// Text drawn with OpenGL bitmaps from a square-cell glyph set read from a ".f1b" file.
// Printable single bytes (32 to 126) are drawn half width; every other byte starts a two-byte
// Japanese character (Shift-JIS or EUC by the font's encoding), drawn full width.

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Glyph index of a two-byte character: the bytes become a JIS row and cell (byte arithmetic
// modulo 256), and the index is row * 96 + cell - 2849, so JIS 0x2121 is glyph 352.
// Encoding 0 is Shift-JIS, 1 is EUC; any other value uses the bytes as they are.
int double_byte_glyph_index(std::uint8_t b1, std::uint8_t b2, int encoding);

// One step of drawing a text: set the raster position, or draw one glyph at the current one.
struct TextStep {
    enum Kind { MoveTo, Glyph } kind;
    int glyph;       // Glyph: index into the glyph set
    bool full_width; // Glyph: drawn at the raster position advancing N, else N/2 left of it advancing N/2
    int x, y;        // the raster position (MoveTo: the new one; Glyph: where the glyph is drawn)
};

class BitmapFont {
public:
    // Largest cell size a font file may give.
    static constexpr int MAX_CELL_SIZE = 256;

    explicit BitmapFont(int encoding = 0) : encoding_(encoding) {}

    // Empties the font, then reads the file. False, with the font left empty, when the file
    // cannot be opened, its cell size is outside 1..MAX_CELL_SIZE, or it is an outline font. A file cut short keeps the
    // whole glyphs before the cut.
    bool load(const std::string& name);

    // Draws a NUL-terminated byte string with its top-left corner at window position (x, y),
    // y counted down from the top of the viewport, in the current colour. Lines are N + 1
    // pixels apart.
    void draw(int x, int y, const char* text) const;

    // The steps draw makes, in order (the first one sets the raster position to (x, y + N)).
    std::vector<TextStep> layout(int x, int y, const char* text) const;

    int cell_size() const { return cell_size_; }
    int glyph_bytes() const { return glyph_bytes_; }
    int glyph_count() const { return glyph_count_; }
    int encoding() const { return encoding_; }
    const std::vector<std::uint8_t>& glyphs() const { return glyphs_; }
    // Glyph i: N rows of ceil(N / 8) bytes, bottom row first, most significant bit leftmost.
    const std::uint8_t* glyph(int i) const { return glyphs_.data() + static_cast<std::size_t>(i) * glyph_bytes_; }

    // Bytes per glyph for a cell size: N * ceil(N / 8), 0 for N <= 0.
    static int glyph_bytes_for(int cell_size) { return cell_size > 0 ? cell_size * ((cell_size + 7) / 8) : 0; }

private:
    void clear();

    int cell_size_ = 0;
    int glyph_bytes_ = 0;
    int glyph_count_ = 0;
    int encoding_;
    std::vector<std::uint8_t> glyphs_;
};

} // namespace qel
