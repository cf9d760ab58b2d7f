/*
 * Builds small terrain files in a temporary directory, loads them through HeightMap,
 * TerrainRenderer or World, and compares the result with values worked out by hand. The data runs
 * from file records to grid vertices, from there to the corner arrays of the patches, and last
 * through a sight map that dims colours or normals. A load must come before the patches are taken,
 * and a patch has empty arrays until it is filled or shaded. Files that cannot be used must leave
 * the earlier terrain in place, while files that merely end early still load.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/image.h"
#include "src/sys/height_map.h"
#include "src/sys/terrain_renderer.h"
#include "src/world.h"
#include "temp_dir.h"
#include "terrain_file.h"

using qel::vector4;

namespace {

// A 3 x 3 grid of cell 10 from (0, 0): height 10 * col + row * row at each point.
float Sloped(int col, int row) { return float(10 * col + row * row); }

class TerrainTest : public ::testing::Test {
protected:
    // The counter gives each file its own name, so a table of cases can hold many files at once
    // without one overwriting another.
    std::string Write(const std::vector<std::uint8_t>& bytes) { return dir.write("t" + std::to_string(n++) + ".ter", bytes); }
    // Corners 0 and 20 with cell 10 make 20 / 10 + 1 = 3 points a side. The heights by row are 0
    // 10 20, then 1 11 21, then 4 14 24.
    std::string Sloped3x3() { return Write(terrain_bytes(0, 0, 20, 20, 10, terrain_points(3, 3, Sloped))); }

    TempDir dir;
    int n = 0;
};

// Checks the state of a map that has loaded nothing: a single point at the origin and no quads.
// Its zero normal tells it apart from a loaded flat point, whose normal is (0, 1, 0).
void ExpectUntouched(HeightMap& map)
{
    EXPECT_EQ(map.getDataLength(), 1u);
    EXPECT_EQ(map.getOrigin()[0], 0.0f);
    EXPECT_EQ(map.getExtent()[0], 0.0f);
    // A failed ASSERT returns from this helper alone, which keeps index 0 from being read in an
    // empty vector; the calling test goes on.
    ASSERT_EQ(map.vertexData().size(), 1u);
    EXPECT_EQ(map.vertexData()[0].a, 1.0f);
    EXPECT_EQ(map.vertexData()[0].ny, 0.0f) << "the unloaded point is not made flat";
    EXPECT_TRUE(map.quadIndices().empty());
}

} // namespace

TEST_F(TerrainTest, LoadReadsTheGridTheHeaderNames)
{
    HeightMap map;
    // 100 / 20 + 1 = 6 columns and 60 / 20 + 1 = 4 rows. The height c * 100 + r encodes both
    // indices, so swapped axes would show.
    const std::string file = Write(terrain_bytes(0, 0, 100, 60, 20, terrain_points(6, 4, [](int c, int r) {
                                                     return float(c * 100 + r);
                                                 })));
    ASSERT_TRUE(map.load(file));
    EXPECT_EQ(map.gridGeometry().cols, 6);
    EXPECT_EQ(map.gridGeometry().rows, 4);
    EXPECT_EQ(map.getDataLength(), 24u);
    EXPECT_EQ(map.getExtent()[0], 100.0f);
    EXPECT_EQ(map.getExtent()[1], 60.0f);
    // 5 x 3 quads with four indices each. A point's index is row * 6 + column, so the first quad
    // runs (0, 0), (0, 1), (1, 1), (1, 0), and the last, at column 4 and row 2, starts at 2 * 6 +
    // 4 = 16.
    ASSERT_EQ(map.quadIndices().size(), 60u);
    EXPECT_EQ(std::vector<std::uint32_t>(map.quadIndices().begin(), map.quadIndices().begin() + 4),
              (std::vector<std::uint32_t>{0, 6, 7, 1}));
    EXPECT_EQ(std::vector<std::uint32_t>(map.quadIndices().end() - 4, map.quadIndices().end()),
              (std::vector<std::uint32_t>{16, 22, 23, 17}));
    const TerrainVertex& v = map.vertexAt(4, 2);
    EXPECT_EQ(v.x, 80.0f);
    EXPECT_EQ(v.y, 402.0f);
    EXPECT_EQ(v.z, 40.0f);
    EXPECT_FLOAT_EQ(v.u, 0.4f);
    EXPECT_FLOAT_EQ(v.v, 0.2f);
    EXPECT_EQ(v.spare, 7.0f);
    EXPECT_EQ((std::vector<float>{v.r, v.g, v.b, v.a}), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(TerrainTest, UnusableFilesLeaveTheTerrainAsItWas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<TerrainPoint> points = terrain_points(3, 3, Sloped);
    // The header is six values of four bytes, 24 in all; 22 bytes cut the cell size in half.
    std::vector<std::uint8_t> short_header = terrain_bytes(0, 0, 20, 20, 10, {});
    short_header.resize(22);
    struct Case {
        const char* what;
        std::string file;
    };
    // Each file breaks one limit. Corners at -3e38 and 3e38 are finite, but their difference
    // overflows a float. Sides of 512 and 511 make 513 x 512 = 262656 points, just over the 262144
    // allowed. The two long sides have few points, 2 x 2 and 1026 x 2, so only the length of the
    // side can refuse them.
    const Case cases[] = {
        {"missing file", dir.file("none.ter")},
        {"version 100", Write(terrain_bytes(0, 0, 20, 20, 10, points, 100))},
        {"header cut short", Write(short_header)},
        {"cell 0", Write(terrain_bytes(0, 0, 20, 20, 0, points))},
        {"negative cell", Write(terrain_bytes(0, 0, 20, 20, -10, points))},
        {"NaN cell", Write(terrain_bytes(0, 0, 20, 20, nan, points))},
        {"infinite corner", Write(terrain_bytes(0, 0, inf, 20, 10, points))},
        {"NaN corner", Write(terrain_bytes(nan, 0, 20, 20, 10, points))},
        {"corners too far apart to subtract", Write(terrain_bytes(-3e38f, 0, 3e38f, 20, 1e30f, points))},
        {"huge grid", Write(terrain_bytes(0, 0, 1e6f, 1e6f, 1, points))},
        {"grid of one column too many", Write(terrain_bytes(0, 0, 512, 511, 1, points))},
        {"415k points in a short file", Write(terrain_bytes(0, 0, 992, 10432, 5, {}))},
        {"more patches than points", Write(terrain_bytes(0, 0, 1e30f, 1e30f, 1e27f, points))},
        {"side too long for the world's grids", Write(terrain_bytes(0, 0, 409000, 409000, 409000, {}))},
        {"side one cell past the world's grids", Write(terrain_bytes(0, 0, 10250, 10, 10, {}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new renderer for each case, so nothing from an earlier file can hide a change.
        TerrainRenderer terrain;
        EXPECT_FALSE(terrain.load(c.file));
        ExpectUntouched(terrain);
        EXPECT_TRUE(terrain.getPatches().empty());
        EXPECT_EQ(terrain.sightMap()->getDataLength(), 1u);
    }
    // The largest grid and the longest side allowed are read.
    HeightMap map;
    // 512 x 512 points is exactly 1 << 18. The file holds only the header, so its acceptance also
    // shows that missing points are no reason to refuse a file.
    EXPECT_TRUE(map.load(Write(terrain_bytes(0, 0, 511, 511, 1, {}))));
    EXPECT_EQ(map.getDataLength(), 1u << 18);
    EXPECT_TRUE(map.load(Write(terrain_bytes(0, 0, 10240, 10, 10, {}))));
    EXPECT_EQ(map.getExtent()[0], 10240.0f);
}

TEST_F(TerrainTest, PointsAShortFileDoesNotReachStayFlat)
{
    std::vector<std::uint8_t> bytes = terrain_bytes(0, 0, 20, 20, 10, terrain_points(3, 3, Sloped));
    bytes.resize(24 + 4 * 16 + 6); // four records, the height of the fifth and half its u
    HeightMap map;
    ASSERT_TRUE(map.load(Write(bytes)));
    // Point (0, 1) has index 3 and is the last with a whole record; (1, 1), index 4, has only its
    // height.
    EXPECT_EQ(map.vertexAt(0, 1).y, Sloped(0, 1));
    EXPECT_EQ(map.vertexAt(0, 1).spare, 7.0f);
    EXPECT_EQ(map.vertexAt(1, 1).y, Sloped(1, 1));
    // The file would have given 0.1 here. 0.01 is the value that unread texture coordinates keep,
    // as at (2, 2) below.
    EXPECT_EQ(map.vertexAt(1, 1).u, 0.01f) << "a value cut short is not read";
    EXPECT_EQ(map.vertexAt(2, 2).y, 0.0f);
    EXPECT_EQ(map.vertexAt(2, 2).u, 0.01f);
    EXPECT_EQ(map.vertexAt(2, 2).spare, 0.0f);

    // A larger grid, read in parts: every whole value up to the cut, wherever it falls.
    const int side = 100; // 10,000 points
    bytes = terrain_bytes(0, 0, 990, 990, 10, terrain_points(side, side, Sloped));
    bytes.resize(24 + 9000 * 16 + 8); // 9000 records, then the height and u of point 9000
    ASSERT_TRUE(map.load(Write(bytes)));
    // The indices lie on both sides of multiples of 4096, and 8999 is the last whole record. Index
    // 4096 is column 96 of row 40.
    for (int i : {0, 4095, 4096, 8191, 8192, 8999}) {
        const TerrainVertex& v = map.vertexAt(i % side, i / side);
        EXPECT_EQ(v.y, Sloped(i % side, i / side)) << i;
        EXPECT_EQ(v.spare, 7.0f) << i;
    }
    // Index 9000 is column 0 of row 90. Its u was read as 0, but its v lies past the cut and stays
    // at 0.01 where the file would have given 9.
    const TerrainVertex& cut = map.vertexAt(0, 90);
    EXPECT_EQ(cut.y, Sloped(0, 90));
    EXPECT_EQ(cut.u, 0.0f);
    EXPECT_EQ(cut.v, 0.01f);
    EXPECT_EQ(map.vertexAt(99, 99).y, 0.0f);
}

TEST_F(TerrainTest, HeightsAreBilinearInsideAndTheBorderPointsOutside)
{
    HeightMap map;
    // Asked before any load: a lone point has no quad to interpolate in, and the answer must still
    // be a height.
    EXPECT_EQ(map.getHeight(vector4(5, 0, 5)), 0.0f) << "one point";
    ASSERT_TRUE(map.load(Sloped3x3()));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, z, height;
    };
    // At (15, 12.5) the quad's heights are 11, 21, 14 and 24. Halfway in x gives 16 and 19, and a
    // quarter of the way in z gives 16.75. At (-5, 5) the quotient -0.5 truncates to column 0 and
    // stays as the fraction, so the height runs on below the edge to -4.5.
    const Case cases[] = {
        {10, 10, Sloped(1, 1)},                                          // a grid point exactly
        {20, 20, Sloped(2, 2)},                                          // the maximum corner
        {5, 5, (Sloped(0, 0) + Sloped(1, 0) + Sloped(0, 1) + Sloped(1, 1)) / 4}, // quad centre
        {15, 12.5f, 15 + (1 + (4 - 1) * 0.25f)},                         // inside the last quad
        {-5, 5, -5 + 0.5f},                 // less than a cell below: extrapolated from quad 0
        {35, 12, Sloped(2, 1)},             // beyond max x: border column, row truncated
        {12, 99, Sloped(1, 2)},             // beyond max z: border row
        {-50, 15, Sloped(0, 1)},            // below min x
        {15, -50, Sloped(1, 0)},            // below min z
        {-50, -50, Sloped(0, 0)},           // both low
        {99, 99, Sloped(2, 2)},             // both high
        {-50, 99, Sloped(0, 2)},            // x low, z high
        {99, -50, Sloped(2, 0)},            // x high, z low
        {nan, 5, Sloped(0, 0)},             // NaN is below the grid
        {nan, nan, Sloped(0, 0)},
        {inf, -inf, Sloped(2, 0)},
        {1e30f, 5, Sloped(2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.z << ")");
        EXPECT_FLOAT_EQ(map.getHeight(vector4(c.x, 0, c.z)), c.height);
    }
}

TEST_F(TerrainTest, NormalsAreUpOnTheBorderAndFollowTheSlopeInside)
{
    HeightMap map;
    // The extra 100 on row 0 makes the slope in z differ from the slope in x, so a swapped axis or
    // a wrong sign changes the normal.
    ASSERT_TRUE(map.load(Write(terrain_bytes(0, 0, 20, 20, 10, terrain_points(3, 3, [](int c, int r) {
                                                 return float(5 * c + 100 * (r == 0));
                                             })))));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // In a 3 x 3 grid (1, 1) is the one point with neighbours on all four sides; it is
            // checked below.
            if (col == 1 && row == 1) continue;
            const TerrainVertex& v = map.vertexAt(col, row);
            EXPECT_EQ((std::vector<float>{v.nx, v.ny, v.nz}), (std::vector<float>{0, 1, 0})) << col << "," << row;
        }
    // dx = (20, 10, 0), dz = (0, -100, 20): n = dz x dx = (-200, 400, 2000), normalised.
    const TerrainVertex& v = map.vertexAt(1, 1);
    // The differences span two cells, 20 units, from the neighbour before the point to the one
    // after. The length is about 2049.4, which makes the normal roughly (-0.098, 0.195, 0.976).
    const float len = std::sqrt(200.0f * 200 + 400 * 400 + 2000 * 2000);
    EXPECT_FLOAT_EQ(v.nx, -200 / len);
    EXPECT_FLOAT_EQ(v.ny, 400 / len);
    EXPECT_FLOAT_EQ(v.nz, 2000 / len);
}

TEST_F(TerrainTest, PatchesCoverEveryQuadOnce)
{
    TerrainRenderer terrain;
    // 1000 x 600 in cells of 100: 3 x 2 patches of up to 4 x 4 quads.
    ASSERT_TRUE(terrain.load(Write(terrain_bytes(0, 0, 1000, 600, 100, {}))));
    // A copy of the list: fill() below works on these patches and leaves the renderer's own
    // unfilled.
    std::vector<TerrainPatch> patches = terrain.getPatches();
    ASSERT_EQ(patches.size(), 6u);
    // One counter per quad, at z * 10 + x. A gap leaves a 0 and an overlap a 2, so the comparison
    // with all ones catches both.
    std::vector<int> covered(10 * 6, 0);
    for (TerrainPatch& p : patches) {
        EXPECT_EQ(p.pg, &terrain);
        EXPECT_TRUE(p.positions.empty()) << "filled when first shaded";
        p.fill();
        // Corners are not shared between quads: each quad stores four of its own, with three
        // position floats and two texture floats apiece.
        EXPECT_EQ(p.positions.size(), std::size_t(p.quadCount()) * 12);
        EXPECT_EQ(p.tex_coords.size(), std::size_t(p.quadCount()) * 8);
        for (int z = p.z0; z < p.z1; ++z)
            for (int x = p.x0; x < p.x1; ++x) ++covered[z * 10 + x];
    }
    EXPECT_EQ(covered, std::vector<int>(60, 1));
    const TerrainPatch& last = patches.back(); // quads (8..9, 4..5)
    // x1 and z1 are exclusive. Ten columns split into 4, 4 and 2 and six rows into 4 and 2, so the
    // last patch is 2 x 2 quads.
    EXPECT_EQ((std::vector<int>{last.x0, last.z0, last.x1, last.z1}), (std::vector<int>{8, 4, 10, 6}));
    EXPECT_EQ((std::vector<float>(last.positions.begin(), last.positions.begin() + 6)),
              (std::vector<float>{800, 0, 400, 800, 0, 500}));
    // The sphere spans grid points (8, 4) and (9, 5).
    EXPECT_EQ(last.centre, vector4(850, 0, 450));
    EXPECT_FLOAT_EQ(last.radius, std::sqrt(2.0f) * 50);
}

TEST_F(TerrainTest, EveryCornerOfAPatchCarriesItsGridPoint)
{
    TerrainRenderer terrain;
    ASSERT_TRUE(terrain.load(Sloped3x3()));
    ASSERT_EQ(terrain.getPatches().size(), 1u);
    TerrainPatch patch = terrain.getPatches()[0];
    patch.fill();
    ASSERT_EQ(patch.quadCount(), 4);
    ASSERT_EQ(patch.colours.size(), 4u * 4 * 4);
    // Quad (x, z) has corners (x, z), (x, z + 1), (x + 1, z + 1), (x + 1, z).
    const int corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int quad = 0; quad < 4; ++quad)
        for (int k = 0; k < 4; ++k) {
            // The patch is two quads wide, so quad % 2 is the column and quad / 2 the row. Quad 3
            // with k = 2 gives grid point (2, 2).
            const TerrainVertex& v = terrain.vertexAt(quad % 2 + corner[k][0], quad / 2 + corner[k][1]);
            const std::size_t i = std::size_t(quad * 4 + k);
            EXPECT_EQ(std::vector<float>(&patch.positions[i * 3], &patch.positions[i * 3 + 3]),
                      (std::vector<float>{v.x, v.y, v.z})) << quad << " " << k;
            EXPECT_EQ(std::vector<float>(&patch.normals[i * 3], &patch.normals[i * 3 + 3]),
                      (std::vector<float>{v.nx, v.ny, v.nz})) << quad << " " << k;
            EXPECT_EQ(std::vector<float>(&patch.tex_coords[i * 2], &patch.tex_coords[i * 2 + 2]),
                      (std::vector<float>{v.u, v.v})) << quad << " " << k;
            EXPECT_EQ(std::vector<float>(&patch.colours[i * 4], &patch.colours[i * 4 + 4]),
                      (std::vector<float>{v.r, v.g, v.b, v.a})) << quad << " " << k;
        }
}

TEST_F(TerrainTest, SightMapsFollowTheTerrainsGrid)
{
    TerrainRenderer terrain;
    // Taken while the terrain is still a single point, so the load has to resize a map that was
    // already handed out.
    std::shared_ptr<SightMap> before = terrain.createSightMap();
    ASSERT_TRUE(terrain.load(Sloped3x3()));
    std::shared_ptr<SightMap> after = terrain.createSightMap();
    for (const auto& map : {terrain.sightMap(), before, after}) {
        EXPECT_EQ(map->getDataLength(), 9u);
        EXPECT_EQ(map->geometry().max_x, 20.0f);
    }
}

TEST_F(TerrainTest, GroundIsShadedBySight)
{
    TerrainRenderer terrain;
    ASSERT_TRUE(terrain.load(Sloped3x3()));
    auto map = terrain.createSightMap();
    // One byte per grid point, at row * 3 + column. Points left unset here count as never seen.
    std::uint8_t* b = map->data();
    b[0] = 0;                                // (0, 0) never seen
    b[1] = SIGHT_EXPLORED;                   // (1, 0) seen before
    b[3] = SIGHT_VISIBLE | SIGHT_EXPLORED;   // (0, 1) seen now
    b[4] = SIGHT_FORCED;                     // (1, 1) fog of war off
    terrain.setSightMap(map);
    ASSERT_EQ(terrain.getPatches().size(), 1u);
    TerrainPatch patch = terrain.getPatches()[0];
    EXPECT_FALSE(patch.isShaded());

    // With lighting off, sight goes into the corner colours: full for ground seen now or forced,
    // half for explored ground, and zero, alpha included, for ground never seen.
    terrain.enableLighting(false);
    patch.shade();
    EXPECT_TRUE(patch.isShaded());
    // Looks the array up at each call, so it gives the colours of the latest shade().
    auto colour = [&](int quad, int corner) {
        const float* c = &patch.colours[(quad * 4 + corner) * 4];
        return std::vector<float>(c, c + 4);
    };
    // Quad (0, 0) has corners (0, 0), (0, 1), (1, 1), (1, 0); quad (1, 0) starts at (1, 0).
    EXPECT_EQ(colour(0, 0), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(colour(0, 3), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(colour(1, 0), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(colour(0, 1), (std::vector<float>{1, 1, 1, 1}));
    // The centre is corner 2 of quad (0, 0), 1 of quad (1, 0), 3 of quad (0, 1) and 0 of quad (1,
    // 1). All four copies must agree, or a seam would show between the quads.
    const int corner_on_centre[4] = {2, 1, 3, 0}; // (1, 1) is a corner of all four quads
    for (int quad = 0; quad < 4; ++quad)
        EXPECT_EQ(colour(quad, corner_on_centre[quad]), (std::vector<float>{1, 1, 1, 1})) << quad;

    // With lighting on, the same factors scale the normals instead, so the patch has to be shaded
    // again after the switch.
    terrain.enableLighting(true);
    patch.shade();
    auto normal = [&](int quad, int corner) {
        const float* n = &patch.normals[(quad * 4 + corner) * 3];
        return std::vector<float>(n, n + 3);
    };
    const TerrainVertex& inner = terrain.vertexAt(1, 1);
    EXPECT_EQ(normal(0, 0), (std::vector<float>{0, 0, 0}));
    // Border points have the normal (0, 1, 0), so explored ground at (1, 0) gives half of it.
    EXPECT_EQ(normal(0, 3), (std::vector<float>{0, 0.5f, 0}));
    EXPECT_EQ(normal(0, 1), (std::vector<float>{0, 1, 0}));
    // Corner 0 of the last quad is (1, 1), whose sight is forced, so its sloping normal passes
    // through at full length.
    EXPECT_EQ(normal(3, 0), (std::vector<float>{inner.nx, inner.ny, inner.nz}));
}

TEST_F(TerrainTest, OnlyANewSightMapMarksThePatchesForShading)
{
    TerrainRenderer terrain;
    ASSERT_TRUE(terrain.load(Write(terrain_bytes(0, 0, 1000, 600, 100, {}))));
    const std::shared_ptr<SightMap> first = terrain.sightMap();
    // A null map is ignored and the current one stays, so the terrain still has a map to shade by.
    terrain.setSightMap(nullptr);
    EXPECT_EQ(terrain.sightMap(), first);
    // Patches are shaded at drawing; a fresh load leaves them all marked.
    for (const TerrainPatch& p : terrain.getPatches()) EXPECT_FALSE(p.isShaded());
    auto other = terrain.createSightMap();
    terrain.setSightMap(other);
    EXPECT_EQ(terrain.sightMap(), other);
}

TEST_F(TerrainTest, SightImageShowsExploredAndVisibleGround)
{
    TerrainRenderer terrain;
    ASSERT_TRUE(terrain.load(Write(terrain_bytes(0, 0, 100, 60, 20, {}))));
    terrain.sightMap()->data()[0] = SIGHT_VISIBLE | SIGHT_EXPLORED;
    terrain.sightMap()->data()[2] = SIGHT_EXPLORED; // (2, 0): ground x 40..60
    // Four pixels across 100 units stand at ground x 0, 25, 50 and 75, which is grid columns 0, 1,
    // 2 and 3. The byte set at column 2 therefore shows in the third pixel.
    qel::Image image(4, 2);
    terrain.paintSightImage(image);
    const std::uint32_t black = qel::rgba(0, 0, 0, 255);
    // Ground never seen is opaque black, unlike the patch colours, where its alpha is 0 too.
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{qel::rgba(128, 128, 128, 255), black,
                                                        qel::rgba(64, 64, 64, 255), black, black, black, black, black}));
    qel::Image empty;
    terrain.paintSightImage(empty); // nothing to paint
    EXPECT_TRUE(empty.pixels.empty());
}

TEST_F(TerrainTest, WorldAnswersGroundQueriesFromItsTerrainFile)
{
    World world;
    world.setTerrain(Sloped3x3());
    // The point is the centre of the first quad, so the height is the mean of its four corners,
    // 5.5.
    EXPECT_FLOAT_EQ(world.getHeight(vector4(5, 0, 5)), (0 + 10 + 1 + 11) / 4.0f);
    EXPECT_EQ(world.getOrigin()[0], 0.0f);
    EXPECT_EQ(world.getExtent()[1], 20.0f);
    // Four points 409000 apart would lay a path grid of 1.7e9 cells: refused, the terrain kept.
    world.setTerrain(Write(terrain_bytes(0, 0, 409000, 409000, 409000, {})));
    EXPECT_EQ(world.getExtent()[1], 20.0f);
    // Index 8 is grid point (2, 2), the far corner. The two pixels a side stand at ground 0 and
    // 10, so neither reaches it and the image stays black.
    world.terrainRenderer().sightMap()->data()[8] = SIGHT_FORCED;
    qel::Image image(2, 2);
    world.paintSightImage(image);
    EXPECT_EQ(image.at(0, 0), qel::rgba(0, 0, 0, 255));
    // Pixel (1, 1) stands on ground (10, 10): grid point (1, 1), never seen.
    EXPECT_EQ(image.at(1, 1), qel::rgba(0, 0, 0, 255));
}
