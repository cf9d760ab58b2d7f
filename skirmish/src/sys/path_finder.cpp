#include "src/sys/path_finder.h"

#include <cmath>
#include <cstdlib>

void PathFinder::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    grid.resize(min_x, min_z, max_x, max_z, cell);
}

void PathFinder::scheduleRebuild()
{
    if (countdown <= 0) countdown = 1800;
}

void PathFinder::occupy(GameObjectPtr object, const qel::vector4& centre, float radius)
{
    grid.occupyCircle(centre, std::move(object), radius);
    scheduleRebuild();
}

void PathFinder::unoccupy(GameObjectPtr object, const qel::vector4& centre, float radius)
{
    grid.unoccupyCircle(centre, std::move(object), radius);
    scheduleRebuild();
}

bool PathFinder::straightLine(GridCell a, GridCell b) const
{
    const float dx = float(b.col - a.col), dz = float(b.row - a.row);
    const float len = std::sqrt(dx * dx + dz * dz);
    float px = float(a.col), pz = float(a.row);
    // The step count is an integer so that long lines end too.
    for (std::int64_t s = 0; double(s) < len; ++s) {
        px += dx / len;
        pz += dz / len;
        const int col = clamped_index(px, 0, grid.cols() - 1), row = clamped_index(pz, 0, grid.rows() - 1);
        if (grid.blocked(col, row)) return false;
    }
    return true;
}

void PathFinder::makeWaypoints(GridCell a)
{
    const GridGeometry& g = grid.geometry();
    GridCell previous{0, 0};
    const std::vector<SearchNode*>& path = search.path();
    for (std::size_t i = 0; i < path.size(); ++i) {
        GridCell p = a;
        if (i > 0) {
            const RegionNode& r = *path[i]->region;
            const GridCell points[8] = {{r.x0, r.z0}, {r.x0, r.z1}, {r.x1, r.z0}, {r.x1, r.z1},
                                        {r.x0, r.cz}, {r.cx, r.z0}, {r.cx, r.z1}, {r.x1, r.cz}};
            auto distance = [&](GridCell c) {
                return std::abs(std::int64_t(c.col) - previous.col) + std::abs(std::int64_t(c.row) - previous.row);
            };
            p = points[0];
            for (const GridCell& c : points)
                if (distance(c) < distance(p)) p = c;
        }
        waypoints.emplace_back(g.min_x + (float(p.col) + 0.5f) * g.cell, 0.0f, g.min_z + (float(p.row) + 0.5f) * g.cell,
                               1.0f);
        previous = p;
    }
}

bool PathFinder::findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target)
{
    target.reset();
    // A graph laid over other dimensions than the grid's would map cells that do not exist.
    if (graph.empty() || graph.cols() != grid.cols() || graph.rows() != grid.rows()) rebuild();
    waypoints.clear();
    if (!grid.hasCells() || !from || !to) return true; // nothing to walk around

    const GridGeometry& g = grid.geometry();
    const GridCell a = g.cellOf(*from), b = g.cellOf(*to);
    if (straightLine(a, b)) return true;

    const bool found = search.run(graph, *graph.regionAt(a), *graph.regionAt(b));
    makeWaypoints(a);
    return found;
}

bool PathFinder::saveRegionMap(const std::string& file) const
{
    qel::Image image;
    paintRegionMap(image);
    return image.save(file);
}
