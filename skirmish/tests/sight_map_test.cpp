// Grid geometry and the fog-of-war map: cell look-ups for every float, and sight circles
// drawn as pictures (one line per row from min z, '#' seen and explored, 'e' explored only).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/sys/grid_geometry.h"
#include "src/sys/sight_map.h"

using qel::vector4;

namespace {

// Pins down how world positions become grid cells and how sight marks live in one byte per grid
// point. GridGeometry turns coordinates into clamped indices; SightMap uses them to mark circles,
// answer look-ups, clear and merge. Bit 0x2 (explored) survives clear, while the visible and
// forced marks do not. A map must be resized before marking has any effect, and its bytes are
// addressed by row and column index, so changing the column count moves existing marks to other
// places.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

GridGeometry Grid(float max_x, float max_z, float cell)
{
    GridGeometry g;
    g.setGeometry(0, 0, max_x, max_z, cell);
    return g;
}

std::vector<std::string> Picture(const SightMap& m)
{
    const GridGeometry& g = m.geometry();
    std::vector<std::string> rows;
    for (int r = 0; r < g.rows; ++r) {
        std::string line;
        for (int c = 0; c < g.cols; ++c) {
            // A byte with any other mix of bits, such as one with the forced flag, prints '?', so
            // it cannot pass for an expected cell.
            const std::uint8_t b = m.getData()[g.indexOf({c, r})];
            line += b == 0x3 ? '#' : b == 0x2 ? 'e' : b == 0 ? '.' : '?';
        }
        rows.push_back(line);
    }
    return rows;
}

// This gives 7 x 5 = 35 bytes; in a picture, character c of line r stands for the point (10c,
// 10r).
SightMap Map7x5() // grid points 0..60 along x, 0..40 along z, 10 apart
{
    SightMap m;
    m.resize(0, 0, 60, 40, 10);
    return m;
}

} // namespace

// The count is the span times 1 / cell, cut to a whole number, plus one, and never below one: 95
// at cell 10 gives 9.5, so 10 points.
TEST(GridGeometry, CountsUseTheReciprocalOfTheCell)
{
    struct Case {
        float max_x, max_z, cell;
        int cols, rows;
    } cases[] = {
        {100, 50, 10, 11, 6},
        {95, 50, 10, 10, 6},
        {100, 60, 20, 6, 4},
        {16.5f, 0, 1.1f, 15, 1}, // 16.5 * (1 / 1.1) is just below 15; 16.5 / 1.1 is not
        {-30, -30, 10, 1, 1},    // maximum below minimum: one point
        {0, 0, 10, 1, 1},
    };
    for (const Case& c : cases) {
        const GridGeometry g = Grid(c.max_x, c.max_z, c.cell);
        EXPECT_EQ(g.cols, c.cols) << c.max_x << " / " << c.cell;
        EXPECT_EQ(g.rows, c.rows) << c.max_z << " / " << c.cell;
        EXPECT_EQ(g.dataLength(), std::size_t(c.cols) * c.rows);
    }
}

// NaN and negative products fall back to one point, while 100 times infinity saturates at the
// largest 32-bit integer instead of overflowing.
TEST(GridGeometry, BadCellSizesGiveDefinedCounts)
{
    EXPECT_EQ(Grid(100, 100, kNaN).cols, 1);
    EXPECT_EQ(Grid(100, 100, -10).cols, 1);
    EXPECT_EQ(Grid(0, 0, 0).cols, 1); // 0 x infinity is NaN
    const GridGeometry zero = Grid(100, 100, 0);
    EXPECT_EQ(zero.cols, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(zero.cellOf(50, 50), (GridCell{zero.cols - 1, zero.rows - 1}));
}

// cellOf stops at the last index, so its result can be read from the data; cellBound may reach the
// count itself, as an exclusive loop end. On 11 columns x = 150 gives 10 and 11, but x = 100 gives
// 10 for both. NaN gives 0 on its own axis and leaves the other alone.
TEST(GridGeometry, CellOfAndCellBoundForEveryFloat)
{
    const GridGeometry g = Grid(100, 50, 10); // 11 x 6 points
    struct Case {
        float x, z;
        GridCell of, bound;
    } cases[] = {
        {0, 0, {0, 0}, {0, 0}},
        {9.99f, 19.99f, {0, 1}, {0, 1}},
        {100, 50, {10, 5}, {10, 5}},
        {150, 70, {10, 5}, {11, 6}},
        {-5, -5, {0, 0}, {0, 0}},
        {-15, -15, {0, 0}, {0, 0}},
        {1e30f, -1e30f, {10, 0}, {11, 0}},
        {kInf, -kInf, {10, 0}, {11, 0}},
        {-kInf, kInf, {0, 5}, {0, 6}},
        {kNaN, 25, {0, 2}, {0, 2}},
        {25, kNaN, {2, 0}, {2, 0}},
        {std::numeric_limits<float>::denorm_min(), -0.0f, {0, 0}, {0, 0}},
        {std::numeric_limits<float>::max(), 3e9f, {10, 5}, {11, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g.cellOf(c.x, c.z), c.of) << c.x << ", " << c.z;
        EXPECT_EQ(g.cellBound(vector4(c.x, 0, c.z)), c.bound) << c.x << ", " << c.z;
    }
}

// Points are tested from cellOf(centre - radius) up to, but without, cellBound(centre + radius),
// and must lie strictly closer than the radius. In the first case x runs from 15 to 45, so columns
// 1 to 3 are tested: (20, 10) is 14.1 away and marked, while column 4 is left out although (40,
// 20) is only 10 away. At the maximum edge the bound is the count, so the last column is included.
TEST(SightMap, MarkCirclePictures)
{
    struct Case {
        const char* what;
        vector4 centre;
        float radius;
        std::vector<std::string> want;
    } cases[] = {
        {"inside; the upper ends of the range stay untested", {30, 0, 20}, 15,
         {".......", "..##...", "..##...", ".......", "......."}},
        {"at the minimum corner", {0, 0, 0}, 25,
         {"##.....", "##.....", ".......", ".......", "......."}},
        {"on the maximum x edge", {60, 0, 20}, 15,
         {".......", ".....##", ".....##", ".......", "......."}},
        {"at the maximum corner", {60, 0, 40}, 25,
         {".......", ".......", ".....##", "....###", "....###"}},
        {"points exactly at the radius stay unmarked", {30, 0, 20}, 10,
         {".......", ".......", "...#...", ".......", "......."}},
        {"a circle within one cell of a point marks nothing", {30, 0, 20}, 5,
         {".......", ".......", ".......", ".......", "......."}},
        {"outside, reaching the first column", {-5, 0, 20}, 12,
         {".......", ".......", ".......", ".......", "......."}},
        {"far outside", {-500, 0, 20}, 15,
         {".......", ".......", ".......", ".......", "......."}},
        {"radius 0", {30, 0, 20}, 0, {".......", ".......", ".......", ".......", "......."}},
        {"negative radius", {30, 0, 20}, -20, {".......", ".......", ".......", ".......", "......."}},
        {"NaN centre", {kNaN, 0, kNaN}, 20, {".......", ".......", ".......", ".......", "......."}},
        {"NaN radius", {30, 0, 20}, kNaN, {".......", ".......", ".......", ".......", "......."}},
        {"infinite centre", {kInf, 0, -kInf}, 20, {".......", ".......", ".......", ".......", "......."}},
        {"infinite radius", {30, 0, 20}, kInf, {"#######", "#######", "#######", "#######", "#######"}},
    };
    for (const Case& c : cases) {
        // Each case needs a new map, since marks add up.
        SightMap m = Map7x5();
        m.markCircle(c.centre, c.radius);
        EXPECT_EQ(Picture(m), c.want) << c.what;
    }
}

TEST(SightMap, MarkCircleOnTheLargerGrid)
{
    SightMap m;
    m.resize(0, 0, 100, 100, 10);
    m.markCircle(vector4(55, 0, 55), 20);
    EXPECT_FALSE(m.isVisible(vector4(70, 0, 50))) << "column 7 is the excluded upper end";
    EXPECT_TRUE(m.isVisible(vector4(60, 0, 60)));
    EXPECT_FALSE(m.isVisible(vector4(30, 0, 50)));
    int marked = 0;
    for (std::uint32_t i = 0; i < m.getDataLength(); ++i) marked += m.getData()[i] != 0;
    // Columns and rows 3 to 6 are tested, at offsets -25, -15, -5 and 5 from the centre. The first
    // is too far, which leaves 3 x 3 points, less (40, 40) at a distance of 21.2.
    EXPECT_EQ(marked, 8);
}

TEST(SightMap, ClearKeepsExploredAndForcedCountsAsBoth)
{
    SightMap m = Map7x5();
    m.markCircle(vector4(30, 0, 20), 15);
    m.data()[m.geometry().indexOf({3, 2})] |= SIGHT_FORCED; // 0x7
    // The forced flag stands alone here, with neither the visible nor the explored bit, yet both
    // look-ups must answer true.
    m.data()[0] = SIGHT_FORCED;
    const vector4 corner(0, 0, 0);
    EXPECT_TRUE(m.isVisible(corner));
    EXPECT_TRUE(m.isExplored(corner));

    m.clear();
    // Only the explored bit is left of the 0x7; byte 0 never had it and drops to 0.
    EXPECT_EQ(m.getData()[m.geometry().indexOf({3, 2})], 0x2);
    EXPECT_EQ(m.getData()[0], 0);
    EXPECT_FALSE(m.isVisible(vector4(30, 0, 20)));
    EXPECT_TRUE(m.isExplored(vector4(30, 0, 20)));
    EXPECT_EQ(Picture(m), (std::vector<std::string>{".......", "..ee...", "..ee...", ".......", "......."}));
    // Look-ups outside the grid answer from the nearest edge cell.
    EXPECT_TRUE(m.isExplored(vector4(25, 0, 15)));
    // NaN reads cell (0, 0) and the huge position reads the last cell, (6, 4); neither is
    // explored.
    EXPECT_FALSE(m.isExplored(vector4(kNaN, 0, kNaN)));
    EXPECT_FALSE(m.isExplored(vector4(1e30f, 0, 1e30f)));
}

TEST(SightMap, MergeGoesByLengthOnly)
{
    SightMap a = Map7x5(), b, c;
    b.resize(100, 100, 160, 140, 10); // same number of bytes, other corners
    c.resize(0, 0, 70, 40, 10);       // one column more
    a.markCircle(vector4(0, 0, 0), 10);
    b.markCircle(vector4(160, 0, 140), 10);
    c.markCircle(vector4(30, 0, 20), 10);
    a.merge(c);
    // The mark in c is byte 2 * 8 + 3 = 19, which on the seven columns of a would be row 2, column
    // 5, so a wrong merge would show in this line.
    EXPECT_EQ(Picture(a)[2], ".......") << "lengths differ: nothing merged";
    // The mark in b is byte 34, the last in both maps, so it lands at (60, 40) in a although b has
    // it at (160, 140).
    a.merge(b);
    EXPECT_EQ(Picture(a), (std::vector<std::string>{"#......", ".......", ".......", ".......", "......#"}));
    EXPECT_EQ(Picture(b)[0], ".......") << "the other map is unchanged";
}

TEST(SightMap, ResizeKeepsBytesByIndexAndUnsizedMapsAnswerNothing)
{
    SightMap m;
    EXPECT_EQ(m.getDataLength(), 0u);
    EXPECT_FALSE(m.isVisible(vector4(0, 0, 0)));
    m.markCircle(vector4(0, 0, 0), 50); // no bytes yet: nothing to mark

    m.resize(0, 0, 20, 20, 10); // 3 x 3
    m.data()[4] = 0x3; // cell (1, 1)
    m.resize(0, 0, 30, 30, 10); // 4 x 4: byte 4 is now cell (0, 1)
    EXPECT_EQ(m.getDataLength(), 16u);
    EXPECT_TRUE(m.isVisible(vector4(0, 0, 10)));
    EXPECT_FALSE(m.isVisible(vector4(10, 0, 10)));
    // The 3 x 3 map held bytes 0 to 8; those added by growing start unseen.
    for (std::uint32_t i = 9; i < 16; ++i) EXPECT_EQ(m.getData()[i], 0);
    m.resize(0, 0, 10, 0, 10); // 2 x 1: the rest is dropped
    EXPECT_EQ(m.getDataLength(), 2u);
}
