/*
 * Checks the texture and frame-capture code against a live GL window: images go up through a
 * texture object, and GL is then asked what it holds or what it drew. Most expected values are
 * worked out on the CPU as packed 32-bit pixels and compared with texels read back from the bound
 * texture, so a test has to bind a texture before reading it. The drawing tests instead read
 * pixels of the window, with the top row as row 0. Bindings, parameters and deleted names are
 * checked by querying GL state directly.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "../temp_dir.h"
#include "gl_window.h"
#include "qel/frame_capture.h"
#include "qel/image.h"
#include "qel/matrix_snapshot.h"
#include "qel/ortho2d.h"
#include "qel/texture.h"

using namespace qel;

namespace {

constexpr std::uint32_t kRed = rgba(255, 0, 0, 255), kGreen = rgba(0, 255, 0, 255), kBlue = rgba(0, 0, 255, 255),
                        kWhite = rgba(255, 255, 255, 255);

// 64 x 32: a red cell with a white top-left pixel, then a green cell with a blue bottom-right one.
Image TwoCells()
{
    Image img(64, 32);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) img.at(x, y) = x < 32 ? kRed : kGreen;
    // The two odd corner pixels fix the orientation: a flipped or mirrored cell would put them
    // elsewhere.
    img.at(0, 0) = kWhite;
    img.at(63, 31) = kBlue;
    return img;
}

// Reads level 0 of the currently bound 2D texture and packs each texel with its first channel in
// the lowest byte, so a GL_RGBA read matches rgba() values directly. A one-channel format leaves
// its value in the low byte, and a texture without an image gives an empty vector.
std::vector<std::uint32_t> TexturePixels(GLenum format = GL_RGBA)
{
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    const int channels = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * channels);
    // The buffer has no room for row padding; with GL's default pack alignment of 4, rows whose
    // byte length is no multiple of 4 would run past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<std::uint32_t> px(std::size_t(w) * h, 0);
    for (std::size_t i = 0; i < px.size(); ++i)
        for (int c = 0; c < channels; ++c) px[i] |= std::uint32_t(bytes[i * channels + c]) << (8 * c);
    return px;
}

} // namespace

using TextureGl = GlWindowTest;

TEST_F(TextureGl, CellsAreUploadedAndTheBoundCellIsDrawn)
{
    Texture t;
    // Nearest filtering makes each drawn pixel one exact texel, and GL_REPLACE keeps the current
    // colour out of the result.
    t.setMagFilter(GL_NEAREST);
    t.setMinFilter(GL_NEAREST);
    t.setEnvMode(GL_REPLACE);
    const Image img = TwoCells();
    ASSERT_TRUE(t.load(img, 32, 32));
    ASSERT_EQ(t.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        t.bind(i);
        EXPECT_EQ(TexturePixels(), texture_cell(img, texture_cut(64, 32, 32, 32), i, 32, 32).pixels) << i;
    }

    t.bind(1);
    glEnable(GL_TEXTURE_2D);
    {
        // Locals are destroyed in reverse order, so the projection helper goes first and the two
        // matrix snapshots after it, all before any pixel is checked.
        const MatrixSnapshot modelview(GL_MODELVIEW_MATRIX);
        const MatrixSnapshot projection(GL_PROJECTION_MATRIX);
        const Ortho2DTopDown ortho;
        glBegin(GL_QUADS);
        // The texture's second coordinate grows downwards together with y, and 32 texels cover 32
        // pixels, so texel (31, 31) of cell 1, which is image pixel (63, 31), lands on window
        // pixel (31, 31).
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(0, 1);
        glVertex2f(0, 32);
        glTexCoord2f(1, 1);
        glVertex2f(32, 32);
        glTexCoord2f(1, 0);
        glVertex2f(32, 0);
        glEnd();
    }
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(PixelTopDown(0, 0), kGreen);
    EXPECT_EQ(PixelTopDown(16, 16), kGreen);
    EXPECT_EQ(PixelTopDown(31, 31), kBlue);
    // x = 40 is outside the 32-pixel quad, so the background must show there.
    EXPECT_EQ(PixelTopDown(40, 16), rgba(0, 0, 0, 255));
}

TEST_F(TextureGl, BindAppliesTheParametersAndOutOfRangeBindsNothing)
{
    Texture t;
    t.setWrapS(GL_REPEAT);
    t.setMagFilter(GL_NEAREST);
    t.setEnvMode(GL_DECAL);
    // A cell size of 0 x 0 takes the whole image as one texture.
    ASSERT_TRUE(t.load(Image(16, 1), 0, 0));
    ASSERT_EQ(t.size(), 1u);
    // Sets another mode after the load, so that finding GL_DECAL below proves that bind() applied
    // it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    t.bind(0);
    GLint v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    EXPECT_EQ(static_cast<GLuint>(v), t.names[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
    // Wrap T was not set above, so this is the texture's own default.
    EXPECT_EQ(v, GL_CLAMP);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_DECAL);

    // An index equal to size() is the first one out of range; it must drop the earlier binding
    // rather than leave it in place.
    t.bind(t.size());
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    EXPECT_EQ(v, 0);

    // The name is kept aside because the next load replaces it: 32 x 32 cut by 16 x 16 gives four
    // new textures.
    const GLuint old = t.names[0];
    ASSERT_TRUE(t.load(Image(32, 32), 16, 16));
    EXPECT_EQ(t.size(), 4u);
    EXPECT_FALSE(glIsTexture(old));
    // A copy, since clear() empties the texture's own list.
    const std::vector<GLuint> names = t.names;
    t.clear();
    EXPECT_TRUE(t.empty());
    for (GLuint n : names) EXPECT_FALSE(glIsTexture(n));
    // GL holds an error until it is asked for, so one check at the end covers the calls before it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGl, FormatsTakeTheChannelsTheyName)
{
    Image img(16, 2);
    // For 32 pixels no channel wraps: pixel 31 is 31, 93, 155, 169. Each channel has its own step,
    // so swapped channels show up.
    for (std::uint32_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = rgba(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 5),
                             static_cast<std::uint8_t>(200 - i));
    struct Case {
        GLenum format, read_as;
        std::uint32_t mask; // the channels kept, read back in red, green, blue, alpha order
        int shift;          // where the kept channel moves to
    };
    const Case cases[] = {
        {GL_RGBA, GL_RGBA, 0xFFFFFFFFu, 0},
        {GL_RGB, GL_RGB, 0x00FFFFFFu, 0},
        {GL_LUMINANCE, GL_LUMINANCE, 0xFF000000u, -24}, // each pixel's alpha as its grey value
        {GL_ALPHA, GL_ALPHA, 0xFF000000u, -24},
    };
    for (const Case& c : cases) {
        Texture t;
        t.setFormat(c.format);
        ASSERT_TRUE(t.load(img, 0, 0));
        t.bind(0);
        std::vector<std::uint32_t> expected;
        // A negative shift moves the kept channel down to the low byte, where a one-channel read
        // puts it: alpha 169 is 0xA9000000 in the pixel and 0xA9 after the shift by 24.
        for (std::uint32_t p : img.pixels) expected.push_back(c.shift < 0 ? (p & c.mask) >> -c.shift : p & c.mask);
        EXPECT_EQ(TexturePixels(c.read_as), expected) << std::hex << c.format;
    }

    // A format outside the four above still loads with success and gets a name, but no image is
    // uploaded.
    Texture other;
    other.setFormat(GL_BGRA);
    ASSERT_TRUE(other.load(img, 0, 0));
    EXPECT_EQ(other.size(), 1u);
    other.bind(0);
    // Starts at -1 so that the 0 expected below has to come from GL.
    GLint w = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 0); // named and bound, without an image
}

TEST_F(TextureGl, LoadFileReadsTheImage)
{
    TempDir dir;
    ASSERT_TRUE(TwoCells().save(dir.file("cells.png")));
    const auto t = create_texture();
    ASSERT_TRUE(t->loadFile(dir.file("cells.png"), 32, 32));
    EXPECT_EQ(t->size(), 2u);
    t->bind(0);
    EXPECT_EQ(TexturePixels()[0], kWhite);
}

TEST_F(TextureGl, FrameCaptureIsTopRowFirstWithOpaqueAlpha)
{
    // Alpha is cleared to 0, so the 255 expected in the capture cannot come from the clear colour.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        const MatrixSnapshot modelview(GL_MODELVIEW_MATRIX);
        const MatrixSnapshot projection(GL_PROJECTION_MATRIX);
        const Ortho2DTopDown ortho;
        glBegin(GL_POINTS);
        glColor3f(1, 0, 0);
        // Half-pixel coordinates put each point at the centre of its pixel, here the first and
        // below the last one of the window.
        glVertex2f(0.5f, 0.5f);
        glColor3f(0, 1, 0);
        glVertex2f(W - 0.5f, H - 0.5f);
        glEnd();
    }
    // Selects the other buffer first, so that finding GL_BACK afterwards shows that the capture
    // chose it and left it selected.
    glReadBuffer(GL_FRONT);
    const Image shot = capture_frame_buffer(GL_BACK);
    GLint read = 0;
    glGetIntegerv(GL_READ_BUFFER, &read);
    EXPECT_EQ(read, GL_BACK);
    ASSERT_EQ(shot.width, static_cast<std::uint32_t>(W));
    ASSERT_EQ(shot.height, static_cast<std::uint32_t>(H));
    EXPECT_EQ(shot.at(0, 0), kRed);
    EXPECT_EQ(shot.at(W - 1, H - 1), kGreen);
    EXPECT_EQ(shot.at(1, 0), rgba(0, 0, 0, 255));

    TempDir dir;
    ASSERT_TRUE(shot.save(dir.file("sc_000.png")));
    Image back;
    ASSERT_TRUE(back.load(dir.file("sc_000.png")));
    EXPECT_EQ(back.pixels, shot.pixels);
}

TEST_F(TextureGl, AWholeImageOfTheSameSizeRenewsTheSameTexture)
{
    // A picture renewed again and again keeps its one texture; another size or a cut makes
    // new ones.
    Texture t;
    Image img(32, 16);
    std::fill(img.pixels.begin(), img.pixels.end(), kRed);
    ASSERT_TRUE(t.load(img, 0, 0));
    const GLuint first = t.names.at(0);
    for (const std::uint32_t colour : {kGreen, kBlue, kWhite}) {
        std::fill(img.pixels.begin(), img.pixels.end(), colour);
        // One pixel off the fill colour, away from the centre, shows whether rows and columns stay
        // in place when the texture is renewed.
        img.at(3, 2) = kRed;
        ASSERT_TRUE(t.load(img, 0, 0));
        ASSERT_EQ(t.names, std::vector<GLuint>{first});
        t.bind(0);
        const std::vector<std::uint32_t> px = TexturePixels();
        ASSERT_EQ(px.size(), img.pixels.size());
        EXPECT_EQ(px, img.pixels);
    }
    // Half the width: the old name must be gone and the new texture must hold 16 * 16 = 256
    // texels.
    ASSERT_TRUE(t.load(Image(16, 16), 0, 0));
    EXPECT_FALSE(glIsTexture(first));
    t.bind(0);
    EXPECT_EQ(TexturePixels().size(), 256u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
