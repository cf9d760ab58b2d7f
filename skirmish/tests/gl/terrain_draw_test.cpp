// The ground drawn from a terrain file, shaded by the sight map, read back from the window.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "../temp_dir.h"
#include "../terrain_file.h"
#include "gl_window.h"
#include "qel/camera.h"
#include "src/sys/terrain_renderer.h"

namespace {

std::uint32_t Red(std::uint32_t pixel) { return pixel & 0xFF; }

class TerrainDraw : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // 800 x 800 of flat ground in cells of 100: 9 x 9 points, 2 x 2 patches.
        ASSERT_TRUE(terrain.load(dir.write("flat.ter", terrain_bytes(0, 0, 800, 800, 100, {}))));
        // Columns 0 to 3 seen now, 4 and 5 seen before, 6 to 8 never.
        std::uint8_t* b = terrain.sightMap()->data();
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 9; ++col)
                b[row * 9 + col] = col < 4 ? SIGHT_VISIBLE | SIGHT_EXPLORED : col < 6 ? SIGHT_EXPLORED : 0;
        // Straight down on the middle: world x = 400 + (px - 320) * 500 / 240, z likewise in y.
        camera.eye = qel::vector4(400, 500, 400);
        camera.target = qel::vector4(400, 0, 400);
        camera.up[0] = 0, camera.up[1] = 0, camera.up[2] = -1;
        camera.fovy = 90;
        camera.aspect = float(W) / H;
        camera.far_plane = 1000;
        camera.updateFrustum();
        camera.apply();
    }

    // Window column over ground x, on the row over z = 400.
    std::uint32_t Ground(float x) const { return PixelTopDown(int(320 + (x - 400) * 240 / 500), 240); }

    TempDir dir;
    TerrainRenderer terrain;
    qel::Camera camera;
};

} // namespace

TEST_F(TerrainDraw, UnlitGroundIsWhiteWhereSeenGreyWhereExploredAndBlackElsewhere)
{
    terrain.enableLighting(false);
    terrain.draw(camera);
    EXPECT_EQ(Ground(150) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(double(Red(Ground(450))), 128, 2);
    EXPECT_EQ(Ground(750) & 0xFFFFFF, 0u);
    // Outside the terrain nothing is drawn.
    EXPECT_EQ(PixelTopDown(20, 240) & 0xFFFFFF, 0u);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
}

TEST_F(TerrainDraw, LitGroundDimsWithTheSightOfItsPoints)
{
    terrain.enableLighting(true);
    terrain.draw(camera);
    const std::uint32_t seen = Red(Ground(150)), explored = Red(Ground(450)), never = Red(Ground(750));
    EXPECT_GT(seen, explored);
    EXPECT_GT(explored, never);
    EXPECT_GT(never, 0u) << "ambient light only";
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
}

TEST_F(TerrainDraw, PatchesOutsideTheFrustumAreNotDrawn)
{
    terrain.enableLighting(false);
    // Frustum of a camera looking away from the ground; the matrices drawn with stay.
    qel::Camera away = camera;
    away.target = qel::vector4(400, 1000, 400);
    away.updateFrustum();
    terrain.draw(away);
    EXPECT_EQ(Ground(150) & 0xFFFFFF, 0u);
}

TEST_F(TerrainDraw, DrawAllDrawsEveryQuadUnshaded)
{
    terrain.enableLighting(false);
    terrain.drawAll();
    EXPECT_EQ(Ground(750) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Ground(150) & 0xFFFFFF, 0xFFFFFFu);
}
