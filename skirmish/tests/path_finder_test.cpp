// The path grid, the region graph, path finding and the region map image.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "qel/image.h"
#include "route_grids.h"
#include "src/sys/path_finder.h"
#include "temp_dir.h"

using qel::vector4;

namespace {

// Checks how occupied cells in a grid become a quadtree of regions, and how routes are searched
// over those regions and turned into waypoints. Small tests draw a map in text and compare cells,
// leaves or waypoints with lists written by hand; larger ones take generated grids from RouteGrid
// and check properties of the routes, or compare the search with a plainly written one. Footprints
// raise counts in the grid, rebuild() or a search that finds no fitting graph makes regions from
// them, and findPath() leaves its waypoints in the finder to be read afterwards. A changed cell
// reaches an existing graph only through a rebuild, so the order of occupy(), rebuild() and
// findPath() matters throughout.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The centre of a cell of the maps below.
vector4 Centre(int col, int row) { return vector4(col * 10 + 5.0f, 0, row * 10 + 5.0f, 1); }

// A path finder over a map drawn in text: one string per row (z), one character per column
// (x), '#' for a blocked cell. Cells are 10 wide and the grid starts at the origin.
std::unique_ptr<PathFinder> Map(const std::vector<std::string>& rows)
{
    auto f = std::make_unique<PathFinder>();
    // The grid gets one cell more than its extent divided by the cell size, so the extent is one
    // cell short of the drawing: five characters give a width of 40, and 40 gives five columns.
    // The first row must hold at least one character, as the subtraction is unsigned.
    const float w = float(rows[0].size() - 1) * 10, h = float(rows.size() - 1) * 10;
    f->resize(0, 0, w, h, 10);
    // Radius 1 around a centre blocks that single cell, because the neighbouring centres lie 10
    // away. A blocked cell needs no object, so null will do.
    for (std::size_t z = 0; z < rows.size(); ++z)
        for (std::size_t x = 0; x < rows[z].size(); ++x)
            if (rows[z][x] == '#') f->occupy(nullptr, Centre(int(x), int(z)), 1);
    // The finder is returned without a region graph. A test that looks at the graph first calls
    // rebuild() or runs a search, which builds a missing graph by itself.
    return f;
}

// Goes row by row and by column within a row. The tests compare whole vectors, so their expected
// cells must be listed in that same order.
std::vector<GridCell> BlockedCells(const PathGrid& g)
{
    std::vector<GridCell> out;
    for (int row = 0; row < g.rows(); ++row)
        for (int col = 0; col < g.cols(); ++col)
            if (g.blocked(col, row)) out.push_back({col, row});
    return out;
}

// Bounds in cells, half open: x1 and z1 are the first column and row past the leaf. A leaf with x0
// == x1 or z0 == z1 holds no cell.
struct Rect {
    int x0, z0, x1, z1;
    bool blocked;
    bool operator==(const Rect&) const = default;
};

// Keeps the order of the graph, so a comparison also checks the order in which the quadtree puts
// out its leaves.
std::vector<Rect> Leaves(const RegionGraph& g)
{
    std::vector<Rect> out;
    for (const RegionPtr& r : g.leaves()) out.push_back({r->x0, r->z0, r->x1, r->z1, r->blocked});
    return out;
}

// Copies the points out, so that a test can hold the answer apart from the finder and compare two
// finders whole.
std::vector<vector4> Waypoints(PathFinder& f)
{
    std::vector<vector4> out;
    for (unsigned i = 0; i < f.waypointCount(); ++i) out.push_back(*f.waypoint(i));
    return out;
}

} // namespace

// Cells lie on a raster of centres at 5, 15, 25 and so on. Around (20, 20) the four nearest
// centres are 7.07 away, the next eight 15.8 and the outer diagonal ones 21.2; so radius 10 takes
// four cells and radius 17 takes twelve. A negative radius must cover nothing, though its square,
// 100, would take in the first four.
TEST(PathGrid, CirclesCoverTheCellsWhoseCentresLieStrictlyInside)
{
    struct Case {
        const char* what;
        vector4 centre;
        float radius;
        std::vector<GridCell> covered;
    };
    const std::vector<Case> cases = {
        {"radius 10 on a corner: the four cells around it", vector4(20, 0, 20), 10, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"radius 5 on an edge midpoint: both centres at exactly 5", vector4(20, 0, 15), 5, {}},
        {"a small circle on a cell centre", vector4(35, 0, 5), 1, {{3, 0}}},
        {"radius 17: the same on every side",
         vector4(20, 0, 20),
         17,
         {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}}},
        {"a circle over the grid's corner keeps to the grid", vector4(0, 0, 0), 12, {{0, 0}}},
        {"a circle far outside", vector4(-500, 0, 30), 40, {}},
        {"a NaN centre", vector4(kNaN, 0, kNaN), 10, {}},
        {"a NaN radius", vector4(20, 0, 20), kNaN, {}},
        {"a negative radius", vector4(20, 0, 20), -10, {}},
    };
    for (const Case& c : cases) {
        PathGrid g;
        g.resize(0, 0, 40, 40, 10); // 5 x 5 cells
        ASSERT_EQ(g.cols(), 5);
        g.occupyCircle(c.centre, nullptr, c.radius);
        EXPECT_EQ(BlockedCells(g), c.covered) << c.what;
        // The lookup by position must agree with the one by column and row.
        for (const GridCell& cell : c.covered) EXPECT_TRUE(g.isBlocked(Centre(cell.col, cell.row))) << c.what;
    }
}

// Follows one cell through its life: a count that can exceed the four occupant slots, a slot freed
// and filled again, a resize that moves the cell, and its emptying. Each step starts from the
// state the step before left, so they can't be reordered.
TEST(PathGrid, CountsAndOccupantsFollowTheFootprints)
{
    // Declared first and so destroyed last, after the grid and the units that the test makes.
    testobj::Scene scene;
    std::vector<GameObjectPtr> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(new testobj::Unit);
    PathGrid g;
    g.resize(0, 0, 20, 20, 10);
    const vector4 c = Centre(1, 1);

    // The same object may occupy a cell more than once. Each footprint adds one to the count and
    // must be taken back by a call of its own.
    g.occupyCircle(c, objects[0], 1);
    g.occupyCircle(c, objects[0], 1);
    g.unoccupyCircle(c, objects[0], 1);
    EXPECT_TRUE(g.isBlocked(c)) << "occupied twice, freed once";
    g.unoccupyCircle(c, objects[0], 1);
    EXPECT_FALSE(g.isBlocked(c));

    // Five objects come to four slots: the count reaches 5, while the slots hold objects 0 to 3.
    for (const GameObjectPtr& o : objects) g.occupyCircle(c, o, 1);
    EXPECT_EQ(g.cell(1, 1).count, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.occupants(1, 1)[i], objects[i]) << "a fifth is counted, not stored";
    // Freeing object 1 empties slot 1 and leaves the others where they are. Object 4, counted but
    // not stored, does not move up by itself; it gets the slot only when it occupies the cell
    // again.
    g.unoccupyCircle(c, objects[1], 1);
    EXPECT_EQ(g.cell(1, 1).count, 4);
    EXPECT_FALSE(g.occupants(1, 1)[1]);
    g.occupyCircle(c, objects[4], 1);
    EXPECT_EQ(g.occupants(1, 1)[1], objects[4]) << "the first free slot is taken";

    // A larger grid keeps the cells that exist.
    g.resize(0, 0, 30, 30, 10);
    EXPECT_EQ(g.cols(), 4);
    // Cells are kept by their place in the row-by-row array, not by column and row. Cell (1, 1) of
    // the 3-wide grid is element 1 * 3 + 1 = 4, and in the 4-wide grid element 4 is cell (0, 1).
    EXPECT_EQ(g.cell(0, 1).count, 5); // linear element 4
    EXPECT_TRUE(g.blocked(0, 1));
    EXPECT_FALSE(g.blocked(1, 1));
    EXPECT_EQ(g.occupants(0, 1)[1], objects[4]);

    // Emptied, a cell holds no occupant; the next one takes the first slot again.
    const vector4 c2 = Centre(0, 1);
    // The count is 5 again here, with object 4 counted twice and object 1 not at all. Five calls,
    // one per object, must still bring it to zero and clear the slots, although one of those
    // objects no longer has a footprint.
    for (const GameObjectPtr& o : objects) g.unoccupyCircle(c2, o, 1);
    EXPECT_EQ(g.cell(0, 1).count, 0);
    EXPECT_FALSE(g.blocked(0, 1));
    for (const GameObjectPtr& o : g.occupants(0, 1)) EXPECT_FALSE(o);
    g.occupyCircle(c2, objects[3], 1);
    EXPECT_EQ(g.occupants(0, 1)[0], objects[3]);
    EXPECT_FALSE(g.occupants(1, 1)[0]) << "cells share no occupants";
}

// The grid holds references to its occupants, so shrinking it must drop those of the lost cells.
// The unit reports its own destruction, which shows exactly when the last reference goes.
TEST(PathGrid, CellsCutOffByASmallerGridLetGoOfTheirOccupants)
{
    testobj::Scene scene;
    struct Watched : testobj::Unit {
        explicit Watched(bool& gone) : gone(gone) {}
        ~Watched() override { gone = true; }
        bool& gone;
    };
    // Declared before the unit and the grid, since the destructor writes to it through a
    // reference.
    bool gone = false;
    GameObjectPtr unit = new Watched(gone);
    PathGrid g;
    g.resize(0, 0, 30, 30, 10); // 4 x 4 cells
    g.occupyCircle(Centre(3, 3), unit, 1);
    g.occupyCircle(Centre(0, 0), unit, 1);
    // From here on the grid's slots alone keep the unit alive, one in element 0 and one in element
    // 15.
    unit.reset();
    g.resize(0, 0, 20, 20, 10); // 3 x 3: element 15 is cut off
    EXPECT_FALSE(gone) << "still held by element 0";
    // The test has given up its own pointer, so the object to remove is read from the slot. Had
    // the resize left the reference of element 15 behind, the unit would survive this call.
    g.unoccupyCircle(Centre(0, 0), g.occupants(0, 0)[0], 1);
    EXPECT_TRUE(gone);
}

// A countdown of 0 stands for no rebuild pending: the first change then sets it to 1800, and
// changes made while it runs leave it alone. Were it restarted each time, steady building could
// put the rebuild off for ever.
TEST(PathFinder, GridChangesScheduleOneRebuild)
{
    PathFinder f;
    f.resize(0, 0, 40, 40, 10);
    f.occupy(nullptr, Centre(1, 1), 1);
    EXPECT_EQ(f.countdown, 1800);
    // Any value other than 0 and 1800 will do; it makes a restart visible.
    f.countdown = 1500;
    f.occupy(nullptr, Centre(2, 2), 1);
    f.unoccupy(nullptr, Centre(2, 2), 1);
    EXPECT_EQ(f.countdown, 1500) << "later changes do not postpone it";
    f.countdown = 0;
    f.unoccupy(nullptr, Centre(1, 1), 1);
    EXPECT_EQ(f.countdown, 1800);
}

// A mixed area is split at the midpoints, rounded down, and its quarters come out left before
// right and, within each half, low z before high z. For three cells a side the first split is at
// 1; the quarter from 1 to 3 is mixed and splits again at 2, which gives the four leaves (1,1,2,2)
// to (2,2,3,3). In a grid one row high the z midpoint is 0, hence the leaves without cells.
TEST(RegionGraph, QuadtreeLeavesAndNeighbours)
{
    struct Case {
        const char* what;
        std::vector<std::string> map;
        std::vector<Rect> leaves;
    };
    const std::vector<Case> cases = {
        {"an open grid is one leaf", {"....", "....", "...."}, {{0, 0, 4, 3, false}}},
        {"2 x 1, one blocked: two empty quadrants, the free cell, the blocked one",
         {".#"},
         {{0, 0, 1, 0, false}, {0, 0, 1, 1, false}, {1, 0, 2, 0, false}, {1, 0, 2, 1, true}}},
        {"a blocked centre",
         {"...", ".#.", "..."},
         {{0, 0, 1, 1, false},
          {0, 1, 1, 3, false},
          {1, 0, 3, 1, false},
          {1, 1, 2, 2, true},
          {1, 2, 2, 3, false},
          {2, 1, 3, 2, false},
          {2, 2, 3, 3, false}}},
    };
    for (const Case& c : cases) {
        auto f = Map(c.map);
        f->rebuild();
        const RegionGraph& g = f->regionGraph();
        EXPECT_EQ(Leaves(g), c.leaves) << c.what;
        // A leaf's index is its place in the list. The plain search below relies on this when it
        // uses indices as subscripts.
        for (std::size_t i = 0; i < g.leaves().size(); ++i) EXPECT_EQ(g.leaves()[i]->index, i) << c.what;
        for (int z = 0; z < g.rows(); ++z) {
            for (int x = 0; x < g.cols(); ++x) {
                // Each cell must map to the leaf that contains it, which also rules out the leaves
                // without cells.
                const RegionNode& r = *g.regionAt({x, z});
                EXPECT_TRUE(r.x0 <= x && x < r.x1 && r.z0 <= z && z < r.z1) << c.what << " cell " << x << "," << z;
            }
        }
    }

    // Neighbours of the blocked-centre map: free ones only, each once, in scan order.
    auto f = Map({"...", ".#.", "..."});
    f->rebuild();
    const RegionGraph& g = f->regionGraph();
    // Gives the neighbours by index in the order the graph stores them; the searches break ties by
    // that order.
    auto indices = [&](std::size_t leaf) {
        std::vector<std::uint32_t> out;
        for (const RegionPtr& n : g.leaves()[leaf]->neighbours) out.push_back(n->index);
        return out;
    };
    // Leaf 1 is the left column from row 1 down. It touches leaf 2 only at a corner, which is
    // enough for a link, and the blocked leaf 3 is left out. Leaf 3 does list leaf 1, so a link
    // from a blocked region has no link back.
    EXPECT_EQ(indices(1), (std::vector<std::uint32_t>{4, 0, 2}));
    EXPECT_EQ(indices(3), (std::vector<std::uint32_t>{1, 5, 2, 4, 0, 6})) << "blocked leaves list free ones";
    EXPECT_EQ(indices(4), (std::vector<std::uint32_t>{1, 6, 5}));
}

// True with no waypoints means that the unit can walk straight to the goal. In the found cases
// with waypoints the list begins and ends with the start position, and the goal is not in it. In
// the corner case the line from (5, 5) to (11, 19) crosses z = 10 at x = 7.1, inside the blocked
// cell, while the one through (15, 15) only touches the corner at (10, 10).
TEST(PathFinder, FindsPaths)
{
    struct Case {
        const char* what;
        std::vector<std::string> map;
        vector4 from, to;
        bool found;
        std::vector<vector4> waypoints; // checked when the case gives any
        unsigned count;
    };
    const std::vector<Case> cases = {
        {"open ground: the straight line", {".....", ".....", "....."}, Centre(0, 0), Centre(4, 2), true, {}, 0},
        {"a wall not on the line", {".....", "#####", "....."}, Centre(0, 0), Centre(4, 0), true, {}, 0},
        {"from a blocked cell to a free neighbour", {"#.", ".."}, Centre(0, 0), Centre(1, 0), true, {}, 0},
        {"around a blocked centre",
         {"...", ".#.", "..."},
         Centre(0, 1),
         Centre(2, 1),
         true,
         {Centre(0, 1), Centre(1, 2), Centre(0, 1)},
         3},
        {"a goal off its cell's centre, a straight leg to it cutting a corner: through the centre",
         {"..", "#."},
         Centre(0, 0),
         vector4(11, 0, 19, 1),
         true,
         {Centre(0, 0), Centre(1, 1), Centre(0, 0)},
         3},
        {"an enclosed start: only its centre",
         {".....", ".###.", ".#.#.", ".###.", "....."},
         Centre(2, 2),
         Centre(0, 0),
         false,
         {Centre(2, 2)},
         1},
    };
    for (const Case& c : cases) {
        // No rebuild() is needed here, as the first search builds the graph.
        auto f = Map(c.map);
        EXPECT_EQ(f->findPath(&c.from, &c.to, nullptr), c.found) << c.what;
        EXPECT_EQ(f->waypointCount(), c.count) << c.what;
        if (!c.waypoints.empty()) {
            EXPECT_EQ(Waypoints(*f), c.waypoints) << c.what;
        }
    }
}

// A failed search still leaves a route towards the goal. Each goal here lies out of reach from the
// left side, the far one because it is clamped to a cell behind the wall.
TEST(PathFinder, UnreachableGoalsEndNearest)
{
    struct Case {
        const char* what;
        vector4 to;
    };
    // Column 3 is a wall; the goal lies behind it or inside it.
    const std::vector<std::string> map = {"...#...", "...#...", "...#...", "...#..."};
    const std::vector<Case> cases = {
        {"behind a wall", Centre(5, 1)},
        {"in an occupied cell", Centre(3, 2)},
        {"outside the grid", vector4(1e9f, 0, -1e9f)},
    };
    for (const Case& c : cases) {
        auto f = Map(map);
        const vector4 from = Centre(0, 3);
        EXPECT_FALSE(f->findPath(&from, &c.to, nullptr)) << c.what;
        const std::vector<vector4> w = Waypoints(*f);
        ASSERT_GE(w.size(), 2u) << c.what << ": the start and the reached regions";
        EXPECT_EQ(w[0], from) << c.what;
        // The wall's centre line is at x = 35, so a point there passes and one on the far side
        // fails.
        for (const vector4& p : w) EXPECT_LE(p.x, 35) << c.what << ": points stay at or before the wall";
    }
}

// Checks routes over random grids leg by leg, whether or not the goal was reached.
TEST(PathFinder, NoLegOfARouteEntersABlockedCell)
{
    struct Case {
        int size;
        unsigned seed;
    };
    const Case cases[] = {{16, 1}, {24, 7}, {40, 11}, {64, 3}, {64, 19}, {96, 5}};
    for (const Case& c : cases) {
        RouteGrid g(c.size, c.size, c.seed, 0.25);
        int with_waypoints = 0;
        for (int k = 0; k < 12; ++k) {
            const vector4 a = g.freeCell(), b = g.freeCell();
            const bool found = g.finder->findPath(&a, &b, nullptr);
            // Counts the routes that needed waypoints. Without this check the test could pass on
            // straight lines alone.
            with_waypoints += g.finder->waypointCount() > 0;
            const std::vector<vector4> route = g.route(a, b);
            // Unreachable goals end at the nearest reached region: the last leg is not walked.
            const std::size_t legs = found ? route.size() : route.size() - 1;
            // With four points, a found route has legs 1 to 3 checked and an unfound one legs 1
            // and 2.
            for (std::size_t i = 1; i < legs; ++i)
                EXPECT_FALSE(g.legCrossesBlocked(route[i - 1], route[i]))
                    << "size " << c.size << " seed " << c.seed << " route " << k << " leg " << i;
            // The first and last points are the query's own positions, so only the points between
            // them are looked at.
            for (std::size_t i = 1; i + 1 < route.size(); ++i)
                EXPECT_FALSE(g.blocked(int(route[i].x / 10), int(route[i].z / 10))) << "a waypoint in a blocked cell";
        }
        EXPECT_GT(with_waypoints, 0) << "size " << c.size << " seed " << c.seed << ": no route needed waypoints";
    }
}

TEST(PathFinder, RoutesAreNoLongerThanStepsFromCellToCell)
{
    // Routes over generated grids against the shortest walk by steps to the eight neighbours:
    // legs cut across, so together the routes come out no longer (within a hundredth). A goal
    // is found exactly when such a walk reaches it.
    const unsigned seed = route_seed(29);
    struct Case {
        const char* what;
        int size;
        double blocked; // share; 0 for a maze
    };
    const Case cases[] = {
        {"a quarter blocked", 48, 0.25}, {"a quarter blocked", 96, 0.25}, {"a third blocked", 80, 0.33},
        {"maze", 48, 0},                 {"maze", 96, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", size " << c.size << ", seed " << seed << " (ROUTE_SEED)");
        RouteGrid g = RouteGrid::Generated(c.size, c.blocked, seed);
        double routes = 0, walks = 0;
        for (int k = 0; k < 16; ++k) {
            const vector4 a = g.freeCell(), b = g.freeCell();
            const bool found = g.finder->findPath(&a, &b, nullptr);
            const double walk = g.gridDistance(a, b);
            // The walk's length is negative when no walk exists, so this checks the finder's yes
            // as well as its no.
            EXPECT_EQ(found, walk >= 0) << "route " << k;
            if (!found) continue;
            const std::vector<vector4> route = g.route(a, b);
            for (std::size_t i = 1; i < route.size(); ++i)
                EXPECT_FALSE(g.legCrossesBlocked(route[i - 1], route[i])) << "route " << k << " leg " << i;
            // Positions are in world units and walks in cells, hence the division by the cell size
            // of 10.
            routes += route_length(route) / 10;
            walks += walk;
        }
        // Compares the sums, so a single route may be longer than its walk as long as the grid's
        // routes together are not.
        EXPECT_LE(routes, 1.01 * walks) << routes / walks;
        EXPECT_GT(walks, 0);
    }
}

TEST(PathFinder, RoutesTurnAtEveryWaypoint)
{
    // A group gives each member an order per waypoint, so a point on the straight line between
    // its neighbours only costs orders. Routes over generated grids and mazes, goals at cell
    // centres and off them: every point between the start and the goal turns the route.
    const unsigned seed = route_seed(41);
    struct Case {
        const char* what;
        int size;
        double blocked; // share; 0 for a maze
        bool off_centre;
    };
    const Case cases[] = {
        {"a quarter blocked", 64, 0.25, false}, {"a quarter blocked", 128, 0.25, true},
        {"a third blocked", 96, 0.33, false},   {"maze", 64, 0, false},
        {"maze", 128, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", size " << c.size << ", seed " << seed << " (ROUTE_SEED)");
        RouteGrid g = RouteGrid::Generated(c.size, c.blocked, seed);
        // Cells reach 5 to each side of their centre, so a goal moved by at most 4.99 stays in its
        // free cell.
        std::uniform_real_distribution<float> offset(-4.99f, 4.99f);
        int turns = 0;
        for (int k = 0; k < 24; ++k) {
            const vector4 a = g.freeCell();
            vector4 b = g.freeCell();
            if (c.off_centre) b = b + vector4(offset(g.random), 0, offset(g.random), 0);
            // The result is not looked at: a route towards an unreachable goal must not hold
            // needless points either.
            g.finder->findPath(&a, &b, nullptr);
            const std::vector<vector4> route = g.route(a, b);
            for (std::size_t i = 1; i + 1 < route.size(); ++i) {
                const vector4 &p = route[i - 1], &q = route[i], &r = route[i + 1];
                // cross is zero when the three points lie on one line, and along is negative when
                // the route doubles back on it. For (5,5), (15,15), (25,25) they are 0 and 200, a
                // needless point; with (5,5) as the third point along is -200, a real turn. A
                // repeated point gives 0 for both and fails too.
                const double cross = (double(q.x) - p.x) * (double(r.z) - p.z) - (double(q.z) - p.z) * (double(r.x) - p.x);
                const double along = (double(q.x) - p.x) * (double(r.x) - q.x) + (double(q.z) - p.z) * (double(r.z) - q.z);
                EXPECT_FALSE(cross == 0 && along >= 0)
                    << "route " << k << ": point " << i << " of " << route.size() << " at " << q.x << ", " << q.z
                    << " lies on the line from " << p.x << ", " << p.z << " to " << r.x << ", " << r.z;
                ++turns;
            }
        }
        EXPECT_GT(turns, 0) << "no route turned";
    }
}

TEST(PathFinder, GoalsOffTheirCellCentresAreReachedWithoutCuttingABlockedCorner)
{
    // Goals anywhere inside free cells of generated grids: the last leg runs to the goal itself,
    // not to its cell's centre, and must keep out of blocked cells as every other leg does.
    const unsigned seed = route_seed(37);
    struct Case {
        int size;
        double blocked;
    };
    const Case cases[] = {{32, 0.25}, {64, 0.25}, {64, 0.35}, {96, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", blocked " << c.blocked << ", seed " << seed
                                        << " (ROUTE_SEED)");
        RouteGrid g(c.size, c.size, seed, c.blocked);
        std::uniform_real_distribution<float> offset(-4.99f, 4.99f);
        for (int k = 0; k < 50; ++k) {
            const vector4 a = g.freeCell();
            const vector4 b = g.freeCell() + vector4(offset(g.random), 0, offset(g.random), 0);
            // An unfound goal is passed over because its last leg, the one this test is about, is
            // not meant to be walked.
            if (!g.finder->findPath(&a, &b, nullptr)) continue;
            const std::vector<vector4> route = g.route(a, b);
            for (std::size_t i = 1; i < route.size(); ++i)
                EXPECT_FALSE(g.legCrossesBlocked(route[i - 1], route[i]))
                    << "route " << k << " leg " << i << " of " << route.size() - 1 << " to " << b.x << ", " << b.z;
        }
    }
}

// From one size to the next the side doubles and the route grows about fourfold. Work in
// proportion to the route keeps the steps per cell level, while work growing with its square would
// raise them about fourfold and break the limit of 1.5.
TEST(PathFinder, WorkBesideTheSearchGrowsWithTheRoute)
{
    // Mazes of growing size, from one end of the first corridor to the far end of the last:
    // the cells the straight-line tests walk and the portals the waypoints pass, per cell of
    // the route, stay about the same.
    double first = 0;
    for (const int size : {32, 64, 128}) {
        RouteGrid g(size, size, RouteGrid::Maze{});
        const vector4 a = Centre(0, 0), b = Centre(0, size - 2);
        ASSERT_TRUE(g.finder->findPath(&a, &b, nullptr)) << size;
        const double length = route_length(g.route(a, b)) / 10;
        // Whole-number division: the limits are 204, 819 and 3276 cells. A shortcut through the
        // maze would make the measure below meaningless.
        EXPECT_GT(length, size * size / 5) << size << ": the route runs along every corridor";
        const double per_cell = double(g.finder->steps()) / length;
        // The smallest maze sets the measure, and the larger ones are held to it.
        if (first == 0) first = per_cell;
        EXPECT_LE(per_cell, 1.5 * first) << "size " << size << ": " << g.finder->steps() << " steps for " << length
                                         << " cells";
    }
}

// Turning a NaN or a huge float into an int is undefined in C++, so positions must be brought into
// the grid before they become cells. NaN goes to cell 0 and a far position to the edge on its
// side.
TEST(PathFinder, PositionsOutsideTheGridOrNaNAreClamped)
{
    auto f = Map({"...", ".#.", "..."});
    const vector4 nan(kNaN, 0, kNaN), far(-1e30f, 0, 1e30f), goal = Centre(2, 2);
    EXPECT_TRUE(f->findPath(&nan, &far, nullptr)) << "cells (0, 0) and (0, 2)";
    EXPECT_TRUE(f->findPath(&nan, &goal, nullptr));
    EXPECT_EQ(f->waypointCount(), 4u);
    // The route starts at the centre of the clamped cell; the NaN must not get into the waypoints.
    EXPECT_EQ(*f->waypoint(0), Centre(0, 0));
}

// Shows what a search takes from the grid as it stands and what it takes from the graph, which may
// lag behind it.
TEST(PathFinder, ReadsTheCurrentGridAndRebuildsOnTheCountdown)
{
    auto f = Map({"...", "...", "..."});
    const vector4 from = Centre(0, 1), to = Centre(2, 1);
    EXPECT_TRUE(f->findPath(&from, &to, nullptr));
    EXPECT_EQ(f->regionGraph().leaves().size(), 1u);

    // The cell is blocked at once, but the graph still has one region for the whole map. The
    // straight line fails, the search starts in its own goal region, and so no waypoints come out
    // until the rebuild.
    f->occupy(nullptr, Centre(1, 1), 1);
    EXPECT_TRUE(f->findPath(&from, &to, nullptr)) << "start and goal share the old graph's region";
    EXPECT_EQ(f->waypointCount(), 0u) << "an empty search path";
    f->rebuild();
    EXPECT_TRUE(f->findPath(&from, &to, nullptr));
    EXPECT_EQ(f->waypointCount(), 3u);

    // A grid of other dimensions is not searched with the old graph's cell map.
    f->resize(0, 0, 90, 90, 10);
    const vector4 across = Centre(9, 9);
    EXPECT_TRUE(f->findPath(&from, &across, nullptr));
    EXPECT_EQ(f->regionGraph().cols(), 10);
}

// A finder that was never resized has no cells. Searches succeed at once, and an occupied circle
// changes nothing.
TEST(PathFinder, EmptyGridNeedsNoPath)
{
    PathFinder f;
    const vector4 a(0, 0, 0), b(100, 0, 100);
    EXPECT_TRUE(f.findPath(&a, &b, nullptr));
    EXPECT_EQ(f.waypointCount(), 0u);
    f.occupy(nullptr, a, 50);
    EXPECT_FALSE(f.pathGrid().isBlocked(a));
}

TEST(RegionMap, PaintsLeavesByDepthAndSavesThePicture)
{
    auto f = Map({".#.", "...", "..."});
    qel::Image empty;
    // Painting without a graph leaves the image as it was, and saving reports failure.
    f->paintRegionMap(empty);
    EXPECT_EQ(empty.width, 0u) << "no graph yet";
    TempDir dir;
    EXPECT_FALSE(f->saveRegionMap(dir.file("cmap.png")));

    f->rebuild();
    qel::Image image;
    f->paintRegionMap(image);
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 3u);
    // Leaves: (0,0,1,1) depth 1, (0,1,1,3) depth 1, (1,0,3,1) split: (1,0,2,1) blocked and
    // (2,0,3,1) at depth 2, (1,1,3,3) depth 1.
    const std::uint32_t d1 = qel::rgba(240, 240, 240, 255), d2 = qel::rgba(225, 225, 225, 255);
    const std::uint32_t black = qel::rgba(0, 0, 0, 255);
    const std::vector<std::uint32_t> expected = {d1, black, d2, d1, d1, d1, d1, d1, d1};
    EXPECT_EQ(image.pixels, expected);

    const std::string file = dir.file("cmap.png");
    ASSERT_TRUE(f->saveRegionMap(file));
    qel::Image back;
    // PNG loses nothing, so the picture read back must match pixel for pixel.
    ASSERT_TRUE(back.load(file));
    EXPECT_EQ(back.pixels, expected);
}

TEST(PathFinder, AnswersDoNotDependOnEarlierSearchesOrRebuilds)
{
    // One finder answers a run of queries, its grid changed and its graph rebuilt now and then;
    // each answer must equal that of a finder made afresh for the query.
    const unsigned seed = 23;
    RouteGrid reused(48, 40, seed, 0.25);
    std::vector<vector4> added;
    for (int k = 0; k < 24; ++k) {
        const vector4 a = reused.freeCell(), b = reused.freeCell();
        // Holds for k = 3, 10 and 17. The new cell is picked after the query's ends and may fall
        // on one of them, so a blocked start or goal can occur too.
        if (k % 7 == 3) {
            added.push_back(reused.freeCell());
            reused.finder->occupy(nullptr, added.back(), 1);
            reused.finder->rebuild();
        }
        // The same size and seed give the same grid; the cells added so far are then put in, and
        // the rebuild makes the graph know them. Leaving any of this out would compare two
        // different maps.
        RouteGrid fresh(48, 40, seed, 0.25);
        for (const vector4& p : added) fresh.finder->occupy(nullptr, p, 1);
        fresh.finder->rebuild();
        const bool found = reused.finder->findPath(&a, &b, nullptr);
        EXPECT_EQ(found, fresh.finder->findPath(&a, &b, nullptr)) << "query " << k;
        EXPECT_EQ(Waypoints(*reused.finder), Waypoints(*fresh.finder)) << "query " << k;
    }
}

namespace {

// The search as plainly written: each pass walks one end's whole frontier in order, expands
// the nodes within its threshold and puts the neighbours each claims in its place. The goal's
// end takes a pass after each of the start's that leaves more than 16 nodes in its frontier.
// The first expansion that finds a neighbour the other end claimed joins the two through the
// first such neighbour. A node's parent is the neighbour its end expanded through which it
// costs least (the end's origin when that links to it).
std::vector<const RegionNode*> PlainSearch(const RegionGraph& g, const RegionNode& start, const RegionNode& goal)
{
    const std::size_t n = g.leaves().size();
    auto distance = [](const RegionNode& a, const RegionNode& b) {
        const float dx = float(a.cx) - float(b.cx), dz = float(a.cz) - float(b.cz);
        return std::sqrt(dx * dx + dz * dz);
    };
    // One end of the two-ended search, with its arrays indexed by region. A region is claimed when
    // it is first seen, which fixes its cost, and expanded when its own neighbours have been
    // looked at. t is the cost up to which a pass expands.
    struct End {
        int origin;
        std::vector<float> cost;
        std::vector<bool> claimed, expanded;
        std::vector<int> frontier;
        float t = 0;
    };
    End ends[2] = {{int(start.index), {}, {}, {}, {int(start.index)}}, {int(goal.index), {}, {}, {}, {}}};
    // No region links to a blocked one, so the start's end can never meet a blocked goal. That
    // goal gets no frontier, the start's end searches alone, and the path leads to its best dead
    // end.
    if (!goal.blocked) ends[1].frontier.push_back(int(goal.index));
    for (End& e : ends) {
        e.cost.assign(n, 0);
        e.claimed.assign(n, false);
        e.expanded.assign(n, false);
        e.claimed[std::size_t(e.origin)] = true;
    }
    auto region = [&](int i) -> const RegionNode& { return *g.leaves()[std::size_t(i)]; };
    auto parent_of = [&](const End& e, int i) {
        // The origin is asked first, and through its own neighbour list, because a blocked start
        // is missing from the lists of the regions it claimed.
        for (const RegionPtr& b : region(e.origin).neighbours)
            if (int(b->index) == i) return e.origin;
        int parent = -1;
        float least = 0;
        for (const RegionPtr& b : region(i).neighbours) {
            if (!e.expanded[b->index]) continue;
            const float through = e.cost[b->index] + distance(region(i), *b);
            // A strict comparison, so of equal parents the first in neighbour order wins.
            if (parent < 0 || through < least) parent = int(b->index), least = through;
        }
        return parent;
    };
    std::vector<const RegionNode*> path;
    // Appends the region and its ancestors up to the end's origin.
    auto trace = [&](const End& e, int i) {
        for (; i >= 0; i = i == e.origin ? -1 : parent_of(e, i)) path.push_back(&region(i));
    };
    if (start.index == goal.index) return {};

    int best = -1;
    float best_distance = 0;
    auto pass = [&](int s) {
        End& e = ends[s];
        const End& other = ends[1 - s];
        // Needs a frontier that isn't empty; the loop below sees to that.
        float cheapest = e.cost[std::size_t(e.frontier[0])];
        for (int i : e.frontier) cheapest = std::min(cheapest, e.cost[std::size_t(i)]);
        // Raises the threshold so that each pass expands at least one node. With costs 3.2 and 4.5
        // and t = 1 it becomes 4: the first node is expanded, the second waits, and the next pass
        // starts at 5.
        if (cheapest > e.t) e.t = std::ceil(cheapest);
        std::vector<int> next;
        for (int i : e.frontier) {
            if (e.cost[std::size_t(i)] > e.t) {
                // A node that is too dear keeps its place among the new ones, which keeps the
                // order of later passes.
                next.push_back(i);
                continue;
            }
            e.expanded[std::size_t(i)] = true;
            bool dead_end = true;
            int met = -1;
            for (const RegionPtr& b : region(i).neighbours) {
                // Tested before this end's own claims, because a region may be claimed by both
                // ends.
                if (met < 0 && other.claimed[b->index]) met = int(b->index);
                if (e.claimed[b->index]) continue;
                e.claimed[b->index] = true;
                e.cost[b->index] = e.cost[std::size_t(i)] + distance(region(i), *b);
                next.push_back(int(b->index));
                dead_end = false;
            }
            if (met >= 0) {
                // The goal's half is traced from the meeting point to the goal and turned round;
                // the start's half then follows from the meeting point to the start. Which of the
                // two nodes belongs to which end depends on whose pass this is.
                trace(ends[1], s == 0 ? met : i);
                std::reverse(path.begin(), path.end());
                trace(ends[0], s == 0 ? i : met);
                return true;
            }
            const float d = distance(goal, region(i));
            // Only dead ends of the start's side compete, by the distance of their centre to the
            // goal's. The last node expanded before the frontier runs out claims nothing, so an
            // exhausted search has at least one.
            if (s == 0 && dead_end && (best < 0 || d < best_distance)) best = i, best_distance = d;
        }
        e.frontier.swap(next);
        e.t += 1;
        return false;
    };
    while (!ends[0].frontier.empty()) {
        if (pass(0)) return path;
        // The size is read after the start's pass. With 16 nodes or fewer the goal's end stays
        // still, so small searches run from the start alone.
        if (!ends[1].frontier.empty() && ends[0].frontier.size() > 16 && pass(1)) return path;
    }
    if (best >= 0) trace(ends[0], best);
    return path;
}

} // namespace

TEST(PathSearch, FollowsThePlainSearchRegionForRegion)
{
    struct Case {
        int size;
        unsigned seed;
        double blocked;
    };
    const Case cases[] = {{24, 2, 0.25}, {40, 9, 0.25}, {64, 4, 0.3}, {50, 13, 0.45}, {33, 6, 0.1}};
    // Shared on purpose: arrays and marks left by a grid of another size must not show in the next
    // answer.
    PathSearch search; // one search over every grid in turn
    for (const Case& c : cases) {
        RouteGrid grid(c.size, c.size, c.seed, c.blocked);
        const RegionGraph& g = grid.finder->regionGraph();
        for (int k = 0; k < 20; ++k) {
            const GridCell a = grid.finder->geometry().cellOf(grid.freeCell());
            const GridCell b = grid.finder->geometry().cellOf(grid.freeCell());
            search.run(g, *g.regionAt(a), *g.regionAt(b));
            // Both paths hold pointers into the same graph, so equality means the very same
            // regions in the same order.
            EXPECT_EQ(search.path(), PlainSearch(g, *g.regionAt(a), *g.regionAt(b)))
                << "size " << c.size << " seed " << c.seed << " query " << k;
        }
    }
}

TEST(PathSearch, FollowsThePlainSearchFromAndToBlockedRegions)
{
    // A unit may stand in a blocked cell, and goals may lie in one: no region links to a
    // blocked start, yet the regions it claims descend from it.
    struct Case {
        int size;
        unsigned seed;
        double blocked;
    };
    const Case cases[] = {{24, 3, 0.25}, {48, 8, 0.3}, {40, 11, 0.45}};
    PathSearch search;
    for (const Case& c : cases) {
        RouteGrid grid(c.size, c.size, c.seed, c.blocked);
        const RegionGraph& g = grid.finder->regionGraph();
        // Draws cells until one is blocked, so the grid must have at least one.
        auto blocked_cell = [&] {
            for (;;) {
                const GridCell cell{int(grid.random() % unsigned(c.size)), int(grid.random() % unsigned(c.size))};
                if (grid.blocked(cell.col, cell.row)) return cell;
            }
        };
        auto free_cell = [&] { return grid.finder->geometry().cellOf(grid.freeCell()); };
        for (int k = 0; k < 20; ++k) {
            // Over four queries in turn: both ends blocked, only the goal, only the start,
            // neither.
            const bool blocked_start = k % 2 == 0, blocked_goal = k % 4 < 2;
            const GridCell a = blocked_start ? blocked_cell() : free_cell();
            const GridCell b = blocked_goal ? blocked_cell() : free_cell();
            search.run(g, *g.regionAt(a), *g.regionAt(b));
            EXPECT_EQ(search.path(), PlainSearch(g, *g.regionAt(a), *g.regionAt(b)))
                << "size " << c.size << " seed " << c.seed << " query " << k << (blocked_start ? ", blocked start" : "")
                << (blocked_goal ? ", blocked goal" : "");
        }
    }
}

TEST(PathSearch, SearchesElsewhereLeaveNoMarks)
{
    // Two areas apart: a search in the left one, any number of searches in the right one, and
    // the first search again must give the same path.
    auto f = Map({"....#....", "..#.#.#..", "....#...."});
    f->rebuild();
    const RegionGraph& g = f->regionGraph();
    auto region = [&](int col, int row) -> const RegionNode& { return *g.regionAt({col, row}); };
    // Its single search gives the path that the reused ones must repeat.
    PathSearch alone;
    ASSERT_TRUE(alone.run(g, region(0, 0), region(3, 2)));
    const std::vector<const RegionNode*> expected = alone.path();
    // Should a search number its marks in one byte, the number would come round after 255 or 256
    // searches and old marks would pass for new. These counts lie on both sides of the first and
    // second time round.
    for (const int between : {1, 254, 255, 256, 510, 511}) {
        PathSearch search;
        search.run(g, region(0, 0), region(3, 2));
        // Stays right of the wall in column 4, so the marks of the first search on the left are
        // not overwritten. Starts and goals vary with k.
        for (int k = 0; k < between; ++k) search.run(g, region(5 + k % 2, 0), region(8, 2 - k % 3));
        EXPECT_TRUE(search.run(g, region(0, 0), region(3, 2))) << between << " searches between";
        EXPECT_EQ(search.path(), expected) << between << " searches between";
    }
}

TEST(PathFinder, BlockedGoalsMoveToTheNearestFreeCellTheStartReaches)
{
    // Random grids, some cut in pieces; the cells the start reaches come from a flood over free
    // cells that touch by a side or a corner, as regions do.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        // Sizes run from 12 x 10 to 20 x 15 and the blocked share from 0.2 to 0.45.
        RouteGrid g(12 + int(seed % 9), 10 + int(seed % 6), seed, 0.2 + 0.05 * (seed % 6));
        PathFinder& f = *g.finder;
        const vector4 from = g.freeCell();
        // A free goal must come back unmoved, off its centre and even if the start can't reach it.
        // The offset of (2, -3) stays inside the cell.
        const vector4 free = g.freeCell() + vector4(2, 0, -3, 0);
        const vector4 kept = f.freeGoal(from, free);
        EXPECT_EQ(kept.x, free.x);
        EXPECT_EQ(kept.z, free.z);

        std::vector<GridCell> blocked;
        for (int z = 0; z < g.rows; ++z)
            for (int x = 0; x < g.cols; ++x)
                if (g.blocked(x, z)) blocked.push_back({x, z});
        if (blocked.empty()) continue;
        const GridCell b = blocked[g.random() % blocked.size()];
        // Off the centre and at height 7, so that the checks can tell which parts of the goal are
        // kept.
        const vector4 goal(b.col * 10 + 3.0f, 7, b.row * 10 + 8.0f, 1);

        std::vector<char> reached(std::size_t(g.cols * g.rows), 0);
        std::vector<GridCell> open{f.geometry().cellOf(from)};
        reached[std::size_t(open[0].row * g.cols + open[0].col)] = 1;
        // Squared distance in cells from the goal's cell to the nearest one reached, in whole
        // numbers and so exact; -1 until the first cell is taken.
        std::int64_t nearest = -1;
        while (!open.empty()) {
            const GridCell c = open.back();
            open.pop_back();
            const std::int64_t dx = c.col - b.col, dz = c.row - b.row;
            if (nearest < 0 || dx * dx + dz * dz < nearest) nearest = dx * dx + dz * dz;
            // Takes in the diagonals, even between two blocked cells. The cell itself is among the
            // nine but is marked already.
            for (int nz = c.row - 1; nz <= c.row + 1; ++nz)
                for (int nx = c.col - 1; nx <= c.col + 1; ++nx)
                    if (nx >= 0 && nz >= 0 && nx < g.cols && nz < g.rows && !g.blocked(nx, nz) &&
                        !reached[std::size_t(nz * g.cols + nx)]) {
                        reached[std::size_t(nz * g.cols + nx)] = 1;
                        open.push_back({nx, nz});
                    }
        }
        const vector4 end = f.freeGoal(from, goal);
        const GridCell e = f.geometry().cellOf(end);
        EXPECT_FALSE(g.blocked(e.col, e.row));
        EXPECT_TRUE(reached[std::size_t(e.row * g.cols + e.col)]);
        const std::int64_t dx = e.col - b.col, dz = e.row - b.row;
        // Several cells may be equally near, so the distance is compared, not the cell.
        EXPECT_EQ(dx * dx + dz * dz, nearest);
        EXPECT_EQ(end, RouteGrid::centre(e.col, e.row) + vector4(0, 7, 0, 0)) << "a cell's centre, at the goal's height";
    }

    // Without a free cell the goal stays.
    auto f = Map({"###", "###"});
    const vector4 inside = Centre(2, 1), from = Centre(0, 0);
    EXPECT_EQ(f->freeGoal(from, inside), inside);
}
