/*
 * Turns text bytes into glyph numbers and pen positions, then paints the glyphs with OpenGL
 * bitmaps. Until load has succeeded, layout returns no steps and draw paints nothing. layout works
 * out the complete list of steps without touching OpenGL, and draw replays that list, so line
 * breaks, spacing and dropped characters are decided in one place.
 */
#include "qel/bitmap_font.h"

#include <GL/glew.h>

#include "qel/byte_file.h"
#include "qel/f1b_file.h"
#include "qel/matrix_snapshot.h"
#include "qel/ortho2d.h"

namespace qel {

int double_byte_glyph_index(std::uint8_t b1, std::uint8_t b2, int encoding)
{
    // A Shift-JIS lead byte covers two JIS rows, so it is doubled and the second byte picks the
    // row. For 0x82 0xA0, b2 becomes 0x9F and b1 becomes 0x24; b2 is at least 0x9E, so it ends as
    // 0x22 and b1 stays, giving 36 * 96 + 34 - 2849 = 641.
    if (encoding == 0) {
        if (b1 >= 0xE0) b1 = static_cast<std::uint8_t>(b1 - 0x40);
        if (b2 >= 0x80) b2 = static_cast<std::uint8_t>(b2 - 1);
        b1 = static_cast<std::uint8_t>((b1 - 0x70) * 2);
        if (b2 >= 0x9E) {
            b2 = static_cast<std::uint8_t>(b2 - 0x7D);
        } else {
            b1 = static_cast<std::uint8_t>(b1 - 1);
            b2 = static_cast<std::uint8_t>(b2 - 0x1F);
        }
    } else if (encoding == 1) {
        b1 = static_cast<std::uint8_t>(b1 + 0x80);
        b2 = static_cast<std::uint8_t>(b2 + 0x80);
    }
    // Stray byte pairs can give a negative or too large index, so the caller must check the range,
    // as layout does.
    return b1 * 96 + b2 - 2849;
}

void BitmapFont::clear()
{
    cell_size_ = 0;
    glyph_bytes_ = 0;
    glyph_count_ = 0;
    glyphs_.clear();
    glyphs_.shrink_to_fit();
}

namespace {

// An outline font file opens with the version 0x00010000, which reads as cell size 256, then a
// table directory: a table count and three numbers that follow from it (big-endian). No
// bitmap font is taken for one.
bool is_outline_font(const std::vector<std::uint8_t>& data)
{
    if (data.size() < 12 || data[0] != 0 || data[1] != 1 || data[2] != 0 || data[3] != 0) return false;
    auto u16 = [&](std::size_t at) { return unsigned(data[at]) << 8 | unsigned(data[at + 1]); };
    const unsigned tables = u16(4), range = u16(6), selector = u16(8), shift = u16(10);
    if (tables == 0) return false;
    unsigned power = 0;
    while ((2u << power) <= tables) ++power;
    // For 12 tables power is 3, so the numbers must be 128, 3 and 64.
    return range == (16u << power) && selector == power && shift == tables * 16 - range;
}

} // namespace

bool BitmapFont::load(const std::string& name)
{
    clear();
    std::vector<std::uint8_t> data;
    if (!read_file_bytes(name, data)) return false;
    ByteReader in(data);
    std::int32_t n;
    if (!in.i32(n)) return false;
    if (n < 1 || n > MAX_CELL_SIZE || is_outline_font(data)) return false;
    // A file cut short keeps the glyphs before the cut.
    decode_f1b_runs(data.data() + 4, data.size() - 4, glyphs_);
    cell_size_ = n;
    glyph_bytes_ = glyph_bytes_for(n);
    // The size check above keeps glyph_bytes_ at 1 or more, and the division leaves a partial last
    // glyph uncounted.
    glyph_count_ = static_cast<int>(glyphs_.size() / static_cast<std::size_t>(glyph_bytes_));
    return true;
}

std::vector<TextStep> BitmapFont::layout(int x, int y, const char* text) const
{
    std::vector<TextStep> steps;
    if (text == nullptr || glyph_count_ == 0) return steps;
    const int n = cell_size_;
    const int half = n / 2;
    int pen_x = x;
    int pen_y = y + n;
    int line = 0;
    steps.push_back({TextStep::MoveTo, 0, false, pen_x, pen_y});
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
        const unsigned char b = *p++;
        if (b == '\n') {
            line += n + 1;
            pen_x = x;
            pen_y = y + n + line;
            steps.push_back({TextStep::MoveTo, 0, false, pen_x, pen_y});
        } else if (b >= 32 && b <= 126) {
            // A character beyond the glyph set is dropped and the pen stays put.
            if (b < glyph_count_) {
                steps.push_back({TextStep::Glyph, b, false, pen_x, pen_y});
                pen_x += half;
            }
        } else {
            const unsigned char b2 = *p;
            // A lone first byte ends the text here; stepping over the NUL would run past the
            // string.
            if (b2 == 0) break;
            ++p;
            const int g = double_byte_glyph_index(b, b2, encoding_);
            if (g >= 0 && g < glyph_count_) {
                steps.push_back({TextStep::Glyph, g, true, pen_x, pen_y});
                pen_x += n;
            }
        }
    }
    return steps;
}

void BitmapFont::draw(int x, int y, const char* text) const
{
    if (text == nullptr || glyph_count_ == 0) return;
    const MatrixSnapshot modelview(GL_MODELVIEW_MATRIX);
    const MatrixSnapshot projection(GL_PROJECTION_MATRIX);
    const Ortho2DTopDown ortho;
    const GLsizei n = cell_size_;
    const GLfloat half = static_cast<GLfloat>(cell_size_ / 2);
    bool alignment_set = false;
    for (const TextStep& s : layout(x, y, text)) {
        if (s.kind == TextStep::MoveTo) {
            glRasterPos2i(s.x, s.y);
            // Glyph rows are packed to whole bytes, while OpenGL assumes 4-byte row alignment by
            // default. layout starts with a MoveTo, so this is set before the first glyph.
            if (!alignment_set) {
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                alignment_set = true;
            }
        } else if (s.full_width) {
            glBitmap(n, n, 0.0f, 0.0f, static_cast<GLfloat>(n), 0.0f, glyph(s.glyph));
        } else {
            // For N = 16 the cell starts 8 pixels left of the raster position, which then moves 8
            // right. Neighbouring cells overlap, but clear bits leave pixels untouched.
            glBitmap(n, n, half, 0.0f, half, 0.0f, glyph(s.glyph));
        }
    }
}

} // namespace qel
