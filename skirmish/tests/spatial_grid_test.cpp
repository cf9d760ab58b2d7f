// The spatial grid: cell layout, filing, selections and the shared cell list's iterator.
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/sys/spatial_grid.h"

using qel::vector4;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The grid a world lays over a terrain from (0, 0) to (1000, 1000): 12 x 12 cells of 100.
class SpatialGridTest : public ::testing::Test {
protected:
    // The grid starts one cell before the terrain, so a coordinate files to column or row (x +
    // 100) / 100, cut to a whole number: 0 gives 1, and 550 gives 6.5, so 6.
    SpatialGridTest() { grid.setup(-100, -100, 1100, 1100, 12, 12); }

    GameObjectPtr Object(float x, float z)
    {
        auto* u = new testobj::Unit;
        u->position = vector4(x, 0, z);
        return GameObjectPtr(u);
    }
    // The cast is unchecked, so this holds only for pointers made by Object.
    static vector4 PositionOf(const GameObjectPtr& p)
    {
        return static_cast<testobj::Unit*>(p.get())->position;
    }
    // Drains the iterator. The false answer that ends the loop also rewinds it, so a second call
    // starts from the first object again.
    std::vector<GameObjectPtr> Walk()
    {
        std::vector<GameObjectPtr> out;
        while (it.hasNext()) out.push_back(it.next());
        return out;
    }

    testobj::Scene scene;
    SpatialGrid grid;
    // Tied to no grid: it walks whatever cells the last selection of any grid left in
    // cell_cursor().
    CellRangeIterator it;
};

} // namespace

TEST_F(SpatialGridTest, CellLayout)
{
    EXPECT_EQ(grid.columns(), 12);
    EXPECT_EQ(grid.rowCount(), 12);
    const SpatialCell& c = grid.cell(0, 0);
    EXPECT_EQ(c.centre, vector4(-50, 0, -50, 1));
    EXPECT_NEAR(c.radius, 50 * std::sqrt(2.0f), 1e-4f);
    EXPECT_EQ(grid.cell(11, 11).centre, vector4(1050, 0, 1050, 1));

    SpatialGrid wide; // terrain (0, 0) to (1050, 1000): 1250 x 0.01 truncates to 12
    wide.setup(-100, -100, 1150, 1100, 12, 12);
    // A cell's width is the span divided by the count, 1250 / 12, so columns are wider than 100
    // while rows stay at 1200 / 12 = 100. The last centre lies half a cell before the maximum.
    EXPECT_NEAR(wide.cellSize().x, 104.1667f, 1e-3f);
    EXPECT_EQ(wide.cellSize().z, 100.0f);
    EXPECT_NEAR(wide.cell(11, 0).centre.x, 1150 - 104.1667f / 2, 1e-3f);

    // One count of zero is enough to leave no cells at all. Even a point between the corners then
    // gets the outside cell.
    SpatialGrid none;
    none.setup(0, 0, 100, 100, 0, 5);
    EXPECT_FALSE(none.hasCells());
    EXPECT_TRUE(none.isOutside(none.cellAt(vector4(50, 0, 50))));
    none.setup(0, 0, 100, 100, -3, -3);
    EXPECT_FALSE(none.hasCells());
}

TEST_F(SpatialGridTest, CellAtForEveryFloat)
{
    struct Case {
        float x, z;
        int col, row; // -1: the outside cell
    } cases[] = {
        {-150, 0, 0, 1},      // quotient -0.5 truncates to 0
        {-199.5f, 0, 0, 1},
        {-200, 0, -1, -1},
        {1100, 0, -1, -1},
        {1099.9f, 1099.9f, 11, 11},
        {550, 250, 6, 3},
        {kNaN, 0, -1, -1},
        {0, kNaN, -1, -1},
        {kInf, 0, -1, -1},
        {-kInf, 0, -1, -1},
        {1e30f, 1e30f, -1, -1},
        {-1e30f, 500, -1, -1},
        {std::numeric_limits<float>::max(), 0, -1, -1},
    };
    for (const Case& c : cases) {
        // cellAt returns a reference for every input, so cells are told apart by address, and a
        // miss is the outside cell instead of a null.
        SpatialCell& got = grid.cellAt(vector4(c.x, 0, c.z));
        if (c.col < 0)
            EXPECT_TRUE(grid.isOutside(got)) << c.x << ", " << c.z;
        else
            EXPECT_EQ(&got, &grid.cell(c.col, c.row)) << c.x << ", " << c.z;
    }
    SpatialGrid empty;
    EXPECT_TRUE(empty.isOutside(empty.cellAt(vector4(0, 0, 0)))) << "no cells before setup";
}

TEST_F(SpatialGridTest, FilingTwiceYieldsTwiceAndRemovalTakesOneCopy)
{
    const GameObjectPtr a = Object(10, 10), b = Object(20, 20);
    grid.add(PositionOf(a), a);
    grid.add(PositionOf(a), a);
    grid.add(PositionOf(b), b);
    grid.add(vector4(-500, 0, 0), b); // outside: not filed
    // The square -10..10 covers columns and rows 0 and 1. Both objects sit in cell (1, 1), since
    // 1.1 and 1.2 truncate to 1, so the walk gives them in filing order.
    grid.selectCellsAround(vector4(0, 0, 0), 10);
    EXPECT_EQ(Walk(), (std::vector<GameObjectPtr>{a, a, b}));

    // Removal looks only in the cell of the position it is given, so a caller must pass the
    // position the object was filed under.
    grid.remove(PositionOf(a), a);
    grid.remove(vector4(900, 0, 900), b); // not in that cell: nothing
    grid.remove(vector4(kNaN, 0, 0), b);
    // No new selection is made here: the shared list points at the live cells, so the walk sees
    // the removal.
    EXPECT_EQ(Walk(), (std::vector<GameObjectPtr>{a, b}));
    EXPECT_TRUE(grid.isOutside(grid.cellAt(vector4(-500, 0, 0))));
    EXPECT_TRUE(grid.cellAt(vector4(-500, 0, 0)).objects.empty());
}

TEST_F(SpatialGridTest, SelectionsInRowOrderAndClippedToTheGrid)
{
    // Turns the selected cell pointers back into (column, row) pairs, keeping the order of the
    // shared list.
    auto selected = [&] {
        std::vector<std::pair<int, int>> out;
        for (SpatialCell* c : cell_cursor().cells)
            for (int r = 0; r < 12; ++r)
                for (int col = 0; col < 12; ++col)
                    if (c == &grid.cell(col, r)) out.push_back({col, r});
        return out;
    };
    using Cells = std::vector<std::pair<int, int>>;
    // The corners -50 and 50 give quotients 0.5 and 1.5, hence columns and rows 0 and 1, with the
    // column running fastest.
    grid.selectCellsAround(vector4(0, 0, 0), 50);
    EXPECT_EQ(selected(), (Cells{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    grid.selectCells(vector4(1050, 0, 1050), vector4(5000, 0, 1e30f));
    EXPECT_EQ(selected(), (Cells{{11, 11}}));

    // Far corners are clipped to the grid, but a square that misses it, has its corners swapped on
    // one axis or holds a NaN selects nothing. The first case has quotients -8 to -2, all below
    // the grid.
    struct Case {
        const char* what;
        vector4 p0, p1;
        std::size_t cells;
    } cases[] = {
        {"wholly outside", {-900, 0, -900}, {-300, 0, -300}, 0},
        {"corners inverted", {500, 0, 500}, {400, 0, 600}, 0},
        {"NaN corner", {kNaN, 0, 0}, {500, 0, 500}, 0},
        {"infinite square", {-kInf, 0, -kInf}, {kInf, 0, kInf}, 144},
        {"far beyond both ends", {-1e30f, 0, -1e30f}, {1e30f, 0, 1e30f}, 144},
        {"one point", {550, 0, 550}, {550, 0, 550}, 1},
    };
    for (const Case& c : cases) {
        grid.selectCells(c.p0, c.p1);
        EXPECT_EQ(cell_cursor().cells.size(), c.cells) << c.what;
        EXPECT_FALSE(c.cells == 0 && it.hasNext()) << c.what;
    }
    grid.selectCellsAround(vector4(500, 0, 500), kNaN);
    EXPECT_TRUE(cell_cursor().cells.empty()) << "NaN radius";
}

TEST_F(SpatialGridTest, IteratorRewindsAtTheEndAndOnReset)
{
    const GameObjectPtr a = Object(10, 10), b = Object(150, 10), c = Object(10, 150);
    // The objects land in cells (1, 1), (2, 1) and (1, 2), so row order over the cells gives a, b,
    // c.
    for (const GameObjectPtr& p : {a, b, c}) grid.add(PositionOf(p), p);
    grid.selectCellsAround(vector4(100, 0, 100), 100);
    const std::vector<GameObjectPtr> first = Walk();
    EXPECT_EQ(first, (std::vector<GameObjectPtr>{a, b, c}));
    EXPECT_EQ(Walk(), first) << "after hasNext answered false the walk starts again";
    // One step taken and then abandoned: without the reset the next walk would begin after a.
    ASSERT_TRUE(it.hasNext());
    it.next();
    it.reset();
    EXPECT_EQ(Walk(), first);
    grid.selectCellsAround(vector4(-900, 0, -900), 10);
    EXPECT_EQ(it.next(), nullptr) << "next without a current object";
}

TEST_F(SpatialGridTest, RangeQueriesMatchABruteForceScan)
{
    // The fixed seed repeats the same draws from run to run. The position range is wider than the
    // grid, so some objects are never filed and must not turn up.
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> where(-300, 1400), radius(0, 400), centre(-100, 1100);
    std::vector<GameObjectPtr> objects;
    for (int i = 0; i < 400; ++i) {
        objects.push_back(Object(where(rng), where(rng)));
        grid.add(PositionOf(objects.back()), objects.back());
    }
    for (int q = 0; q < 60; ++q) {
        const vector4 c(centre(rng), 0, centre(rng));
        const float r = radius(rng);
        grid.selectCellsAround(c, r);
        // Counting the copies makes an object that is returned twice fail the comparison, which a
        // set would hide.
        std::map<IGameObject*, int> got;
        for (const GameObjectPtr& p : Walk()) ++got[p.get()];

        std::map<IGameObject*, int> want;
        for (const GameObjectPtr& p : objects) {
            const vector4 pos = PositionOf(p);
            // Filed by the truncated quotient: up to one cell below the minimum still goes to 0.
            const float qx = (pos.x + 100) / 100, qz = (pos.z + 100) / 100;
            if (qx <= -1 || qz <= -1 || qx >= 12 || qz >= 12) continue; // not filed
            const int col = int(qx), row = int(qz);
            // The object's cell [x0, x1) x [z0, z1) meets the closed square around the centre.
            const float x0 = -100 + col * 100.0f, z0 = -100 + row * 100.0f;
            // The match is by cell, not by the object's own position. With centre 100 and radius
            // 150 the square ends at 250, yet an object at 260 is expected, because its cell
            // starts at 200.
            if (x0 <= c.x + r && c.x - r < x0 + 100 && z0 <= c.z + r && c.z - r < z0 + 100) ++want[p.get()];
            // Everything inside the circle is among them.
            const float dx = pos.x - c.x, dz = pos.z - c.z;
            if (dx * dx + dz * dz <= r * r) {
                EXPECT_EQ(want.count(p.get()), 1u) << "query " << q;
            }
        }
        EXPECT_EQ(got, want) << "query " << q << " at " << c.x << ", " << c.z << " radius " << r;
    }
}

TEST_F(SpatialGridTest, DestroyedGridLeavesNoCellsInTheSharedList)
{
    {
        // The inner scope destroys the grid while its four cells are still selected; pointers left
        // in the shared list would dangle.
        SpatialGrid other;
        other.setup(0, 0, 100, 100, 2, 2);
        other.selectCells(vector4(0, 0, 0), vector4(100, 0, 100));
        EXPECT_EQ(cell_cursor().cells.size(), 4u);
    }
    EXPECT_TRUE(cell_cursor().cells.empty());
    EXPECT_FALSE(it.hasNext());
    // Fills the list again, so that the emptiness checked below can only come from setup.
    grid.selectCells(vector4(0, 0, 0), vector4(100, 0, 100));
    grid.setup(-100, -100, 1100, 1100, 12, 12); // cells may move: the list is dropped
    EXPECT_TRUE(cell_cursor().cells.empty());
}
