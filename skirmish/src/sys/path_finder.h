#pragma once
// Paths over the ground around blocking footprints: a straight line when every cell on it is
// free, otherwise a search over the region graph whose regions give the waypoints. Grid
// changes schedule a rebuild of the graph; until then searches use the old graph.

#include <cstdint>
#include <string>
#include <vector>

#include "qel/image.h"
#include "qel/vector4.h"
#include "src/sys/path_grid.h"
#include "src/sys/path_search.h"
#include "src/sys/region_graph.h"
#include "templates/game_object.h"

class IPathFinder {
public:
    virtual ~IPathFinder() = default;
    virtual bool findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target) = 0;
    virtual unsigned waypointCount() const = 0;
    // No bound check.
    virtual qel::vector4* waypoint(unsigned index) = 0;
};

class PathFinder : public IPathFinder {
public:
    // True when a path was found or none was needed. The waypoints are rebuilt in every case:
    // none for a straight line; otherwise the start cell's centre first, then the corners of
    // the shortest line through the regions of the path pulled taut (to the goal, or to the
    // cell of the reached region nearest to it) from the goal's end back, less those a free
    // leg skips, and the start cell's centre again last. The goal cell's centre is a corner
    // too when the leg to the goal itself would cut a blocked cell. Walked from the last to
    // the first, no leg enters a blocked cell.
    bool findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target) override;
    unsigned waypointCount() const override { return unsigned(waypoints.size()); }
    // Where a walk from one point to a goal ends: the goal when its cell is free, else the
    // centre of the nearest free cell whose region the start's region reaches (the goal when
    // there is none). Integer cell distances, so every machine picks the same cell.
    qel::vector4 freeGoal(const qel::vector4& from, const qel::vector4& to);
    qel::vector4* waypoint(unsigned index) override { return &waypoints[index]; }

    // Lays the path grid over the ground; the graph is not rebuilt.
    void resize(float min_x, float min_z, float max_x, float max_z, float cell);
    // Footprint circles of blocking objects; each change schedules a rebuild 1800 steps on,
    // unless one is already scheduled.
    void occupy(GameObjectPtr object, const qel::vector4& centre, float radius);
    void unoccupy(GameObjectPtr object, const qel::vector4& centre, float radius);
    void rebuild() { graph.rebuild(grid); }

    // The region graph as an image (see RegionGraph::paint), saved under the file name.
    bool saveRegionMap(const std::string& file) const;
    void paintRegionMap(qel::Image& image) const { graph.paint(image); }

    const PathGrid& pathGrid() const { return grid; }
    const RegionGraph& regionGraph() const { return graph; }
    const GridGeometry& geometry() const { return grid.geometry(); }
    // The work of the last findPath beside the search: cells its straight-line tests walked
    // and portals its waypoints passed (again after each corner).
    std::uint64_t steps() const { return steps_; }

    std::int32_t countdown = 0; // steps to the next rebuild; counted down by the world

private:
    void scheduleRebuild();
    qel::vector4 cellCentre(GridCell c) const; // at height 0
    void graphForGrid();
    // Whether every cell whose inside the segment between the centres of a and b passes
    // through is free, a itself excluded (a segment through a cell corner enters neither of
    // the two cells beside it).
    bool straightLine(GridCell a, GridCell b);
    // The same for the segment from the centre of a to a point in cell b, with the point taken
    // to 1/4096 of a cell. Unless the point is b's centre, a segment that meets a cell corner
    // counts as entering the cells on both sides, as the point is not exact.
    bool straightLineTo(GridCell a, const qel::vector4& to, GridCell b);
    // The two portals from one region of a path to the next: where a leg leaves the first
    // region's cell centres and where it enters the next one's.
    void addPortals(const RegionNode& from, const RegionNode& to);
    void makeWaypoints(GridCell a, GridCell b, const qel::vector4& to, bool found);

    struct Portal {
        GridCell left, right;
    };
    std::vector<qel::vector4> waypoints;
    std::vector<GridCell> travel_;  // cells of the route being made, kept between queries
    std::vector<Portal> portals_;   // of the route being made
    std::uint64_t steps_ = 0;
    std::vector<std::uint8_t> reached_;   // per leaf, for freeGoal
    std::vector<const RegionNode*> open_;
    PathGrid grid;
    RegionGraph graph;
    PathSearch search;
};
