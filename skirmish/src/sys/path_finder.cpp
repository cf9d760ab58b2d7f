#include "src/sys/path_finder.h"

#include <algorithm>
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
    // Cell by cell along the segment; where it crosses a column and a row line at once (a
    // corner) it steps diagonally. Comparisons in integers: the k-th column line is crossed at
    // t = (2k + 1) / (2 |dx|), so columns and rows compare as (2kx + 1) |dz| and (2kz + 1) |dx|,
    // kept as sums. Both ends lie in the grid, and so does every cell between them.
    const std::int64_t dx = std::int64_t(b.col) - a.col, dz = std::int64_t(b.row) - a.row;
    const std::int64_t adx = std::llabs(dx), adz = std::llabs(dz);
    const std::ptrdiff_t step_x = dx > 0 ? 1 : -1, step_z = dz > 0 ? grid.cols() : -grid.cols();
    const std::uint8_t* cell = grid.blockedCells() + grid.geometry().indexOf(a);
    std::int64_t kx = 0, kz = 0;                   // column and row lines crossed so far
    std::int64_t x_side = adx > 0 ? adz : -1;      // (2kx + 1) |dz| while kx < |dx|, else -1
    std::int64_t z_side = adz > 0 ? adx : -1;      // (2kz + 1) |dx| while kz < |dz|, else -1
    while (x_side >= 0 || z_side >= 0) {
        const bool along_x = z_side < 0 || (x_side >= 0 && x_side <= z_side);
        const bool along_z = x_side < 0 || (z_side >= 0 && z_side <= x_side);
        if (along_x) {
            cell += step_x;
            x_side = ++kx < adx ? x_side + 2 * adz : -1;
        }
        if (along_z) {
            cell += step_z;
            z_side = ++kz < adz ? z_side + 2 * adx : -1;
        }
        if (*cell) return false;
    }
    return true;
}

namespace {

GridCell clamp_into(GridCell c, const RegionNode& r)
{
    return {std::clamp(c.col, r.x0, r.x1 - 1), std::clamp(c.row, r.z0, r.z1 - 1)};
}

double distance(GridCell a, GridCell b) { return std::hypot(double(a.col - b.col), double(a.row - b.row)); }

} // namespace

void PathFinder::makeWaypoints(GridCell a, GridCell b, bool found)
{
    const std::vector<const RegionNode*>& path = search.path();
    const GridGeometry& g = grid.geometry();
    auto point = [&](GridCell p) {
        return qel::vector4(g.min_x + (float(p.col) + 0.5f) * g.cell, 0.0f, g.min_z + (float(p.row) + 0.5f) * g.cell, 1.0f);
    };
    if (path.empty()) return;
    waypoints.push_back(point(a));
    if (path.size() == 1) return;
    // Chosen in travel order, from the start's region towards the goal's: in each region the
    // free cell that a straight leg from the previous point reaches and that leaves the least
    // way to the goal. Where no such cell exists, the leg goes to the last cell before the
    // boundary and steps across it.
    std::vector<GridCell>& travel = travel_;
    travel.clear();
    GridCell previous = a;
    auto step_to = [&](const RegionNode& region, const RegionNode* from) {
        const GridCell points[] = {clamp_into(previous, region), clamp_into(b, region),
                                   {region.x0, region.z0}, {region.x0, region.z1 - 1}, {region.x1 - 1, region.z0},
                                   {region.x1 - 1, region.z1 - 1}, {region.x0, region.cz}, {region.cx, region.z0},
                                   {region.cx, region.z1 - 1}, {region.x1 - 1, region.cz}};
        const GridCell* best = nullptr;
        double best_cost = 0;
        for (const GridCell& c : points) {
            if (c.col < region.x0 || c.col >= region.x1 || c.row < region.z0 || c.row >= region.z1) continue;
            // A point met before gives the same answer again (in a region of one cell, all do).
            if (std::find(points, &c, c) != &c) continue;
            if (!straightLine(previous, c)) continue;
            const double cost = distance(previous, c) + distance(c, b);
            if (!best || cost < best_cost) best = &c, best_cost = cost;
        }
        if (best) {
            travel.push_back(*best);
        } else {
            const GridCell entry = points[0];
            const GridCell exit = from ? clamp_into(entry, *from) : previous;
            if (!(exit == previous)) travel.push_back(exit);
            travel.push_back(entry);
        }
        previous = travel.back();
    };
    const RegionNode* from = nullptr;
    for (std::size_t i = path.size(); i-- > 1;) {
        const RegionNode& region = *path[i];
        step_to(region, from);
        from = &region;
    }
    // The last leg ends in the goal's own region: across its boundary like the others.
    if (found && !straightLine(previous, b)) {
        const RegionNode& goal_region = *path[0];
        const GridCell entry = clamp_into(previous, goal_region);
        const GridCell exit = from ? clamp_into(entry, *from) : previous;
        if (!(exit == previous)) travel.push_back(exit);
        if (!(entry == b)) travel.push_back(entry);
    }

    // Points the walk can skip with a free straight leg are left out (the start stays first:
    // walkers skip it as the region they stand in).
    travel.push_back(b);
    std::vector<GridCell>& kept = kept_;
    kept.assign(1, travel.front());
    for (std::size_t i = 0; i + 1 < travel.size();) {
        std::size_t j = travel.size() - 1;
        while (j > i + 1 && !straightLine(travel[i], travel[j])) --j;
        kept.push_back(travel[j]);
        i = j;
    }
    if (kept.size() > 1 && kept.back() == b) kept.pop_back();
    travel.swap(kept);

    for (auto it = travel.rbegin(); it != travel.rend(); ++it) waypoints.push_back(point(*it));
}

void PathFinder::graphForGrid()
{
    // A graph laid over other dimensions than the grid's would map cells that do not exist.
    if (graph.empty() || graph.cols() != grid.cols() || graph.rows() != grid.rows()) rebuild();
}

qel::vector4 PathFinder::freeGoal(const qel::vector4& from, const qel::vector4& to)
{
    graphForGrid();
    if (!grid.hasCells()) return to;
    const GridGeometry& g = grid.geometry();
    const GridCell b = g.cellOf(to);
    if (!grid.blocked(b.col, b.row)) return to;

    // The regions a walk from the start can reach.
    reached_.assign(graph.leaves().size(), 0);
    open_.assign(1, graph.regionAt(g.cellOf(from)).get());
    reached_[open_[0]->index] = 1;
    while (!open_.empty()) {
        const RegionNode* r = open_.back();
        open_.pop_back();
        for (const RegionPtr& n : r->neighbours)
            if (!n->blocked && !reached_[n->index]) {
                reached_[n->index] = 1;
                open_.push_back(n.get());
            }
    }
    // Ring by ring around the goal, until no cell of a further ring can be nearer.
    const std::int32_t cols = grid.cols(), rows = grid.rows();
    const std::int64_t far = std::max(cols, rows);
    bool found = false;
    GridCell best;
    std::int64_t best_d2 = 0;
    auto consider = [&](std::int32_t col, std::int32_t row) {
        if (col < 0 || row < 0 || col >= cols || row >= rows || grid.blocked(col, row)) return;
        const RegionNode& region = *graph.regionAt({col, row});
        if (region.blocked || !reached_[region.index]) return;
        const std::int64_t dx = col - b.col, dz = row - b.row, d2 = dx * dx + dz * dz;
        if (!found || d2 < best_d2) found = true, best = {col, row}, best_d2 = d2;
    };
    for (std::int32_t r = 1; r <= far && (!found || std::int64_t(r) * r <= best_d2); ++r) {
        for (std::int32_t col = b.col - r; col <= b.col + r; ++col) {
            consider(col, b.row - r);
            consider(col, b.row + r);
        }
        for (std::int32_t row = b.row - r + 1; row < b.row + r; ++row) {
            consider(b.col - r, row);
            consider(b.col + r, row);
        }
    }
    if (!found) return to;
    return qel::vector4(g.min_x + (float(best.col) + 0.5f) * g.cell, to.y, g.min_z + (float(best.row) + 0.5f) * g.cell,
                        1.0f);
}

bool PathFinder::findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target)
{
    target.reset();
    graphForGrid();
    waypoints.clear();
    if (!grid.hasCells() || !from || !to) return true; // nothing to walk around

    const GridGeometry& g = grid.geometry();
    const GridCell a = g.cellOf(*from), b = g.cellOf(*to);
    if (straightLine(a, b)) return true;

    const bool found = search.run(graph, *graph.regionAt(a), *graph.regionAt(b));
    makeWaypoints(a, b, found);
    return found;
}

bool PathFinder::saveRegionMap(const std::string& file) const
{
    qel::Image image;
    paintRegionMap(image);
    return image.save(file);
}
