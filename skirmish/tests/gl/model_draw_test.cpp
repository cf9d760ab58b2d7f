#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "../temp_dir.h"
#include "gl_window.h"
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
    EXPECT_EQ(PixelTopDown(W / 4, H / 2) & 0xFFFFFFu, 0x0000FFu);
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
    EXPECT_FALSE(LitTopDown(W / 2, H / 2));
}
