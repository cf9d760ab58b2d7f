// How textures cut images, and the refusals that need no OpenGL context.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "qel/texture.h"

using namespace qel;

TEST(TextureCut, SizesAndCells)
{
    // columns and rows count only for rows that are accepted, since the loop moves on before
    // comparing them for a refused size.
    struct Case {
        unsigned w, h, cw, ch;
        bool accepted, whole;
        unsigned columns, rows;
    };
    const Case cases[] = {
        {16, 1, 0, 0, true, true, 0, 0},
        {15, 64, 0, 0, false, false, 0, 0},
        {256, 256, 64, 64, true, false, 4, 4},
        {256, 256, 100, 100, true, false, 2, 2},
        {256, 128, 64, 32, true, false, 4, 4},
        {256, 256, 0, 16, false, false, 0, 0},
        {256, 256, 15, 64, false, false, 0, 0},
        {256, 256, 64, 15, false, false, 0, 0},
        {40, 20, 32, 32, true, false, 1, 0}, // no whole cell: no textures
    };
    for (const Case& c : cases) {
        const TextureCut cut = texture_cut(c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(cut.accepted, c.accepted) << c.w << "x" << c.h << " cells " << c.cw << "x" << c.ch;
        if (!c.accepted) continue;
        EXPECT_EQ(cut.whole, c.whole) << c.w << "x" << c.h;
        EXPECT_EQ(cut.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(cut.rows, c.rows) << c.w << "x" << c.h;
    }
}

TEST(TextureCut, CellsAreTakenRowByRowFromTheTopLeft)
{
    Image img(256, 256);
    // Each pixel holds its own position, x in the low 16 bits and y above them, so a cell shows
    // exactly where it was read from.
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) img.at(x, y) = x | y << 16;
    const TextureCut cut = texture_cut(256, 256, 64, 64);
    // With 4 columns, cell 5 is column 1 of row 1, so its first pixel comes from (64, 64) and its
    // last from (127, 127).
    const Image cell = texture_cell(img, cut, 5, 64, 64);
    ASSERT_EQ(cell.width, 64u);
    ASSERT_EQ(cell.height, 64u);
    EXPECT_EQ(cell.at(0, 0), 64u | 64u << 16);
    EXPECT_EQ(cell.at(63, 63), 127u | 127u << 16);
    // Cells of 100 leave 56 pixels unused at the right and bottom. Cell 3 of the 2 x 2 is column
    // 1, row 1 and ends at (199, 199).
    const Image last = texture_cell(img, texture_cut(256, 256, 100, 100), 3, 100, 100);
    EXPECT_EQ(last.at(99, 99), 199u | 199u << 16);
}

TEST(TextureCut, RefusedImagesLeaveTheTextureEmpty)
{
    Texture t;
    EXPECT_FALSE(t.load(Image(15, 64), 0, 0));
    EXPECT_FALSE(t.load(Image(64, 64), 0, 16));
    EXPECT_FALSE(t.load(Image(64, 64), 8, 64));
    Image inconsistent(64, 64);
    // The image still claims 64 x 64, which is 4096 pixels, but holds 100. Reading by its size
    // would run past the data.
    inconsistent.pixels.resize(100);
    EXPECT_FALSE(t.load(inconsistent, 0, 0));
    EXPECT_FALSE(t.loadFile("no-such-file.png", 0, 0));
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.size(), 0u);
}

TEST(TextureCut, DefaultsAndSetters)
{
    const auto made = create_texture();
    // t refers to the object made owns, so values set through the interface below can be read back
    // from the fields. A cast to the wrong type would throw.
    const auto& t = dynamic_cast<const Texture&>(*made);
    EXPECT_EQ(t.target, static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(t.format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(t.wrap_s, static_cast<GLenum>(GL_CLAMP));
    EXPECT_EQ(t.wrap_t, static_cast<GLenum>(GL_CLAMP));
    EXPECT_EQ(t.mag_filter, static_cast<GLenum>(GL_LINEAR));
    EXPECT_EQ(t.min_filter, static_cast<GLenum>(GL_LINEAR));
    EXPECT_EQ(t.env_mode, static_cast<GLenum>(GL_MODULATE));
    EXPECT_TRUE(made->empty());
    EXPECT_EQ(made->setFormat(GL_LUMINANCE), static_cast<GLenum>(GL_LUMINANCE));
    EXPECT_EQ(made->setMinFilter(GL_NEAREST), static_cast<GLenum>(GL_NEAREST));
    EXPECT_EQ(t.format, static_cast<GLenum>(GL_LUMINANCE));
    EXPECT_EQ(t.min_filter, static_cast<GLenum>(GL_NEAREST));
}
