/*
 * Writes small model files into a temporary folder, loads them through the model factories or
 * PolygonModel directly, draws them and reads window pixels back. FlatOrtho makes model x and y
 * from -1 to 1 span the window, so a model coordinate maps straight to a pixel column or row.
 * Drawing is also checked for GL errors and for client arrays left enabled.
 */
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "../avx_writer.h"
#include "../temp_dir.h"
#include "gl_window.h"
#include "qel/i3d/cached_animated_model.h"
#include "qel/i3d/polygon_model.h"

using namespace qel;

namespace {

std::string Write(const TempDir& dir, const std::string& name, const std::string& text)
{
    return dir.write(name, std::vector<char>(text.begin(), text.end()));
}

// Model space -1..1 fills the window; the colour is flat.
void FlatOrtho()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With these tests off, the winding of a face, its depth or a bound texture cannot hide or
    // tint the flat colour.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 0, 0, 1);
}

} // namespace

using ModelDraw = GlWindowTest;

TEST_F(ModelDraw, LoadedObjDrawsItsTrianglesOnly)
{
    // A quad over the left half of the window, without texture coordinates or normals.
    TempDir dir;
    const std::string file = Write(dir, "left.obj",
                                   "g left\n"
                                   "v -1 -1 0\nv 0 -1 0\nv 0 1 0\nv -1 1 0\n"
                                   "f 1 2 3 4\n");
    const auto model = create_polygon_model();
    ASSERT_TRUE(model->load(file));
    ASSERT_EQ(model->meshCount(), 1u);
    FlatOrtho();
    model->draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Red sits in the low byte, so FlatOrtho's colour reads 0x0000FF once the mask drops alpha.
    // Column W / 4 is x = -0.5, inside the quad's -1..0.
    EXPECT_EQ(PixelTopDown(W / 4, H / 2) & 0xFFFFFFu, 0x0000FFu);
    // Near the top edge this column lies above either diagonal of the quad, so a face cut down to
    // its first triangle would fail here.
    EXPECT_EQ(PixelTopDown(W / 4, 5) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_FALSE(LitTopDown(3 * W / 4, H / 2));
    // Client arrays are left off.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(ModelDraw, PlainModelDrawsNothing)
{
    TempDir dir;
    PolygonModel plain;
    ASSERT_TRUE(plain.load(Write(dir, "t.obj", "g t\nv -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n")));
    FlatOrtho();
    plain.draw();
    // The triangle covers the window's centre, so it would be lit if the base class drew anything.
    EXPECT_FALSE(LitTopDown(W / 2, H / 2));
}

TEST_F(ModelDraw, CachedAnimationDrawsTheChosenFrame)
{
    // A quad that slides from x -1..-0.5 at time 0 to 0.5..1 at time 10.
    const auto quad = [](float x) {
        return std::vector<float3>{{x, -1, 0}, {x + 0.5f, -1, 0}, {x + 0.5f, 1, 0}, {x, 1, 0}};
    };
    Avx file({0, 1, 2, 0, 2, 3}, 4);
    file.record("slide", {{0, quad(-1)}, {10, quad(0.5f)}});
    TempDir dir;
    const auto model = create_cached_animated_model();
    ASSERT_TRUE(model->load(dir.write("slide.avx", file.bytes)));
    // At time 9 the quad's left edge has moved 0.9 * 1.5 = 1.35 from -1 to 0.35, which puts 0.5
    // well inside it.
    const int left = W / 8, right = W * 3 / 4; // x = -0.75 and x = 0.5
    const struct {
        int frame;
        bool left_lit, right_lit;
    } cases[] = {
        {0, true, false},
        {-3, true, false},
        // Frame 20 shows the last sampled frame, time 9: x 0.35..0.85.
        {20, false, true},
    };
    FlatOrtho();
    for (const auto& c : cases) {
        // Without the clear, the quad of the previous case would still light its column.
        glClear(GL_COLOR_BUFFER_BIT);
        model->draw("slide", c.frame);
        EXPECT_EQ(LitTopDown(left, H / 2), c.left_lit) << c.frame;
        EXPECT_EQ(LitTopDown(right, H / 2), c.right_lit) << c.frame;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    // An unknown animation name draws nothing and raises no GL error.
    model->draw("missing", 0);
    EXPECT_FALSE(LitTopDown(left, H / 2));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
}
