// The generated system font drawn into the window, checked against unifont's glyphs.
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl_window.h"
#include "qel/bitmap_font.h"

using namespace qel;

namespace {

// A unifont ".hex" glyph as lit pixels, rows from the top.
std::vector<std::vector<bool>> HexGlyph(const std::string& hex)
{
    // There are 16 rows, so 32 digits make two per row, 8 pixels wide, and 64 digits make four per
    // row, 16 pixels wide.
    const int w = hex.size() == 32 ? 8 : 16;
    std::vector<std::vector<bool>> rows(16, std::vector<bool>(w));
    for (int r = 0; r < 16; ++r) {
        const unsigned v = std::stoul(hex.substr(r * (w / 4), w / 4), nullptr, 16);
        // The highest bit is the leftmost pixel. The row 0x18 of an 8 pixel glyph lights columns 3
        // and 4.
        for (int i = 0; i < w; ++i) rows[r][i] = (v >> (w - 1 - i)) & 1;
    }
    return rows;
}

const char* const kA = "0000000018242442427E424242420000";
const char* const kB = "000000007C4242427C424242427C0000";
const char* const kKanjiA = "00003FFE0220022002201FFC12241224122412241FFC0220022002207FFF0000"; // U+4E9C, JIS 0x3021

class FontDraw : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        // A fatal failure in the base SetUp() only leaves that function, so it has to be checked
        // here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(font.load(SKIRMISH_FONT16)) << SKIRMISH_FONT16;
        glColor3f(1, 1, 1);
    }
    BitmapFont font{0};
};

} // namespace

TEST_F(FontDraw, GeneratedFontHoldsAsciiAndJisGlyphs)
{
    EXPECT_EQ(font.cell_size(), 16);
    // Indices count from 0, so the count must be greater than the index for the glyph to exist.
    EXPECT_GT(font.glyph_count(), double_byte_glyph_index(0x88, 0x9F, 0));
}

TEST_F(FontDraw, TextStartsAtItsTopLeftCornerAndLinesAreNPlusOneApart)
{
    font.draw(10, 20, "A\nB");
    EXPECT_EQ(LitRect(10, 20, 8, 16), HexGlyph(kA));
    // The first line covers rows 20 to 35 and row 36 stays empty, so the second starts at 20 + 16
    // + 1 = 37.
    EXPECT_EQ(LitRect(10, 37, 8, 16), HexGlyph(kB));
    // Nothing left of the text, above it or between its lines.
    for (int y = 15; y < 60; ++y) EXPECT_FALSE(LitTopDown(9, y)) << y;
    for (int x = 0; x < 30; ++x) {
        EXPECT_FALSE(LitTopDown(x, 19)) << x;
        EXPECT_FALSE(LitTopDown(x, 36)) << x;
    }
}

TEST_F(FontDraw, DoubleByteGlyphsAreFullWidthAfterHalfWidthOnes)
{
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \x9F escape. The glyphs start at 10, 10 + 8 = 18 and 18 + 16 = 34.
    font.draw(10, 20, "A\x88\x9F" "B"); // Shift-JIS
    EXPECT_EQ(LitRect(10, 20, 8, 16), HexGlyph(kA));
    EXPECT_EQ(LitRect(18, 20, 16, 16), HexGlyph(kKanjiA));
    EXPECT_EQ(LitRect(34, 20, 8, 16), HexGlyph(kB));

    glClear(GL_COLOR_BUFFER_BIT);
    BitmapFont euc(1);
    ASSERT_TRUE(euc.load(SKIRMISH_FONT16));
    // The same character in EUC-JP: JIS 0x3021 with the high bit set in both bytes is 0xB0A1.
    euc.draw(100, 200, "\xB0\xA1");
    EXPECT_EQ(LitRect(100, 200, 16, 16), HexGlyph(kKanjiA));
}

TEST_F(FontDraw, DrawsInTheCurrentColourAndRestoresTheMatrices)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Matrices other than the identity are set, so that a draw that left its own behind would
    // show.
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(3, 4, 5);
    // The first 16 values hold the projection, the last 16 the modelview matrix.
    GLfloat before[32], after[32];
    glGetFloatv(GL_PROJECTION_MATRIX, before);
    glGetFloatv(GL_MODELVIEW_MATRIX, before + 16);

    glColor3f(1, 0, 0);
    font.draw(5, 5, "A");
    // Red is in the lowest byte and alpha in the highest, so this is opaque red.
    EXPECT_EQ(PixelTopDown(5 + 3, 5 + 4), 0xFF0000FFu); // row 4 of 'A' is 0x18
    EXPECT_EQ(PixelTopDown(5 + 2, 5 + 4), 0xFF000000u);

    glGetFloatv(GL_PROJECTION_MATRIX, after);
    glGetFloatv(GL_MODELVIEW_MATRIX, after + 16);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(before[i], after[i]) << i;
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}
