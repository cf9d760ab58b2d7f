#include "src/sys/path_finder.h"

#include <algorithm>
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

bool PathFinder::straightLine(GridCell a, GridCell b)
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
        ++steps_;
        if (*cell) return false;
    }
    return true;
}

qel::vector4 PathFinder::cellCentre(GridCell c) const
{
    const GridGeometry& g = grid.geometry();
    return qel::vector4(g.min_x + (float(c.col) + 0.5f) * g.cell, 0.0f, g.min_z + (float(c.row) + 0.5f) * g.cell, 1.0f);
}

bool PathFinder::straightLineTo(GridCell a, const qel::vector4& to, GridCell b)
{
    // Fixed point, 4096 to a cell: products of two coordinates stay within 64 bits on grids up
    // to 2^19 cells a side. The end is kept inside cell b.
    constexpr std::int64_t unit = 4096;
    const GridGeometry& g = grid.geometry();
    if (std::max(grid.cols(), grid.rows()) >= (1 << 19)) return false;
    auto fixed = [&](float p, float min, std::int32_t c) {
        const double q = std::floor((double(p) - double(min)) / double(g.cell) * double(unit));
        const std::int64_t lo = c * unit, hi = lo + unit - 1;
        return q > double(hi) ? hi : q > double(lo) ? std::int64_t(q) : lo; // NaN too gives lo
    };
    const std::int64_t sx = a.col * unit + unit / 2, sz = a.row * unit + unit / 2;
    const std::int64_t dx = fixed(to.x, g.min_x, b.col) - sx, dz = fixed(to.z, g.min_z, b.row) - sz;
    const std::int64_t adx = std::llabs(dx), adz = std::llabs(dz);
    const std::int32_t step_x = dx > 0 ? 1 : -1, step_z = dz > 0 ? 1 : -1;
    // Between two centres a corner is met exactly and entered as straightLine enters it.
    const bool off_centre = (sx + dx) % unit != unit / 2 || (sz + dz) % unit != unit / 2;
    auto free = [&](std::int32_t col, std::int32_t row) {
        ++steps_;
        return !grid.blocked(col, row);
    };
    // The segment crosses the next column line at |X - sx| / |dx| of its length and the next
    // row line at |Z - sz| / |dz|; both compared multiplied out.
    GridCell c = a;
    for (std::int64_t left = std::llabs(std::int64_t(b.col) - a.col) + std::llabs(std::int64_t(b.row) - a.row);
         !(c == b); --left) {
        if (left <= 0) return false;
        const std::int64_t x_line = (dx > 0 ? c.col + 1 : c.col) * unit, z_line = (dz > 0 ? c.row + 1 : c.row) * unit;
        const std::int64_t x_side = std::llabs(x_line - sx) * adz, z_side = std::llabs(z_line - sz) * adx;
        const bool along_x = adx > 0 && (adz == 0 || x_side <= z_side);
        const bool along_z = adz > 0 && (adx == 0 || z_side <= x_side);
        if (along_x && along_z && off_centre && !(free(c.col + step_x, c.row) && free(c.col, c.row + step_z)))
            return false;
        if (along_x) c.col += step_x;
        if (along_z) c.row += step_z;
        if (!free(c.col, c.row)) return false;
    }
    return true;
}

namespace {

GridCell clamp_into(GridCell c, const RegionNode& r)
{
    return {std::clamp(c.col, r.x0, r.x1 - 1), std::clamp(c.row, r.z0, r.z1 - 1)};
}

constexpr std::size_t look_ahead = 4; // corners a leg may skip

// Twice the signed area of the triangle o, p, q: above 0 when q lies left of the ray from o
// through p (towards +z when the ray runs along +x). Grid indices: exact in 64 bits.
std::int64_t turn(GridCell o, GridCell p, GridCell q)
{
    return (std::int64_t(p.col) - o.col) * (std::int64_t(q.row) - o.row) -
           (std::int64_t(p.row) - o.row) * (std::int64_t(q.col) - o.col);
}

// Whether the walk from o through p to q goes on, not back: q lies past p as seen from o.
bool ahead(GridCell o, GridCell p, GridCell q)
{
    return (std::int64_t(p.col) - o.col) * (std::int64_t(q.col) - p.col) +
               (std::int64_t(p.row) - o.row) * (std::int64_t(q.row) - p.row) >=
           0;
}

} // namespace

void PathFinder::addPortals(const RegionNode& from, const RegionNode& to)
{
    // In cell indices, a region's free cells span the rectangle of their centres. Two regions
    // side by side join through the four-sided piece between their facing columns (or rows):
    // over the rows they share and one more where only one of them goes on, as a leg between
    // the two columns crosses the line between them half-way, within the rows they share or on
    // a corner of them. Two regions touching at a corner join through the step between their
    // corner cells. Each piece is convex and lies within the cells of the two regions, so a leg
    // that passes the portals in order enters no other cell. Left and right as seen walking
    // from one region to the next (left of a walk along +x is +z).
    const std::int32_t z_lo = std::max(from.z0, to.z0), z_hi = std::min(from.z1, to.z1) - 1;
    const std::int32_t x_lo = std::max(from.x0, to.x0), x_hi = std::min(from.x1, to.x1) - 1;
    auto add = [&](GridCell left, GridCell right) { portals_.push_back({left, right}); };
    // The cells of a region's row (or column) range that face the other region.
    auto lo = [](std::int32_t r0, std::int32_t shared) { return std::max(r0, shared - 1); };
    auto hi = [](std::int32_t r1, std::int32_t shared) { return std::min(r1 - 1, shared + 1); };
    if (from.x1 == to.x0 && z_lo <= z_hi) {
        add({from.x1 - 1, hi(from.z1, z_hi)}, {from.x1 - 1, lo(from.z0, z_lo)});
        add({to.x0, hi(to.z1, z_hi)}, {to.x0, lo(to.z0, z_lo)});
    } else if (to.x1 == from.x0 && z_lo <= z_hi) {
        add({from.x0, lo(from.z0, z_lo)}, {from.x0, hi(from.z1, z_hi)});
        add({to.x1 - 1, lo(to.z0, z_lo)}, {to.x1 - 1, hi(to.z1, z_hi)});
    } else if (from.z1 == to.z0 && x_lo <= x_hi) {
        add({lo(from.x0, x_lo), from.z1 - 1}, {hi(from.x1, x_hi), from.z1 - 1});
        add({lo(to.x0, x_lo), to.z0}, {hi(to.x1, x_hi), to.z0});
    } else if (to.z1 == from.z0 && x_lo <= x_hi) {
        add({hi(from.x1, x_hi), from.z0}, {lo(from.x0, x_lo), from.z0});
        add({hi(to.x1, x_hi), to.z1 - 1}, {lo(to.x0, x_lo), to.z1 - 1});
    } else {
        // Corners: the corner cell of each region nearest the other.
        const GridCell a = clamp_into({to.cx, to.cz}, from), b = clamp_into(a, to);
        add(a, a);
        add(b, b);
    }
}

void PathFinder::makeWaypoints(GridCell a, GridCell b, const qel::vector4& to, bool found)
{
    const std::vector<const RegionNode*>& path = search.path();
    if (path.empty()) return;
    waypoints.push_back(cellCentre(a));
    if (path.size() == 1) return;

    // The shortest line through the regions of the path, in travel order, pulled taut over
    // the portals between them: from the start cell to the goal (or to the cell of the last
    // region nearest to it). A start in a blocked region leaves it for the nearest cell of
    // the next one first.
    std::vector<GridCell>& travel = travel_;
    travel.assign(1, a);
    std::size_t first = path.size() - 1;
    if (path[first]->blocked) {
        --first;
        travel.push_back(clamp_into(a, *path[first]));
    }
    const GridCell end = found ? b : clamp_into(b, *path[0]);
    portals_.assign(1, {travel.back(), travel.back()});
    for (std::size_t i = first; i > 0; --i) addPortals(*path[i], *path[i - 1]);
    portals_.push_back({end, end});

    // The funnel: from the apex, the rays through the tightest left and right points so far
    // (a side at the apex itself is open, as is one whose portal ends at the apex). A portal
    // point that narrows one side onto or past the other makes that other point the next
    // apex, and the scan starts again after it.
    GridCell apex = portals_[0].left, left = apex, right = apex;
    std::size_t left_at = 0, right_at = 0;
    auto corner = [&](GridCell p, std::size_t at) {
        travel.push_back(p);
        apex = left = right = p;
        left_at = right_at = at;
        return at;
    };
    for (std::size_t i = 1; i < portals_.size(); ++i) {
        ++steps_;
        const Portal& p = portals_[i];
        if (right == apex || turn(apex, right, p.right) >= 0) {
            if (p.right == apex || left == apex || turn(apex, left, p.right) < 0) {
                right = p.right, right_at = i;
            } else {
                i = corner(left, left_at);
                continue;
            }
        }
        if (left == apex || turn(apex, left, p.left) <= 0) {
            if (p.left == apex || right == apex || turn(apex, right, p.left) > 0) {
                left = p.left, left_at = i;
            } else {
                i = corner(right, right_at);
                continue;
            }
        }
    }
    if (!(travel.back() == end)) travel.push_back(end);

    // Corners that a free straight leg can skip (the corridor's sides are no obstacles) are
    // left out: each leg goes to the farthest of the next few corners it reaches free, so that
    // a winding corridor costs walks along its length, not its square.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < travel.size(); ++i) {
        const std::size_t next = i;
        for (std::size_t j = next + 1; j <= next + look_ahead && j < travel.size(); ++j)
            if (straightLine(travel[kept - 1], travel[j])) i = j;
        travel[kept++] = travel[i];
    }
    travel.resize(kept);
    const bool to_goal = found && straightLineTo(travel[kept - 2], to, b);
    if (to_goal) travel.pop_back();

    // A corner on the straight line between its neighbours is left out too: the leg over it
    // covers what the two legs beside it cover, so it is as free, and each waypoint is an order
    // for every member of a group. The goal cell stands for the goal beyond the last corner.
    kept = 1;
    for (std::size_t i = 1; i < travel.size(); ++i) {
        const bool last = i + 1 == travel.size();
        if (last && !to_goal) {
            travel[kept++] = travel[i];
            break;
        }
        const GridCell p = travel[kept - 1], q = travel[i], r = last ? b : travel[i + 1];
        const bool straight = turn(p, q, r) == 0 && ahead(p, q, r) && (!last || straightLineTo(p, to, b));
        if (!straight) travel[kept++] = q;
    }
    travel.resize(kept);

    // Walked from the last to the first; the start stays first (walkers skip it as the region
    // they stand in) and the goal is not repeated.
    for (auto it = travel.rbegin(); it != travel.rend(); ++it) waypoints.push_back(cellCentre(*it));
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
    qel::vector4 centre = cellCentre(best);
    centre.y = to.y;
    return centre;
}

bool PathFinder::findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target)
{
    target.reset();
    graphForGrid();
    waypoints.clear();
    steps_ = 0;
    if (!grid.hasCells() || !from || !to) return true; // nothing to walk around

    const GridGeometry& g = grid.geometry();
    const GridCell a = g.cellOf(*from), b = g.cellOf(*to);
    if (straightLine(a, b)) {
        // Through the goal cell's centre when the leg to the goal itself cuts a corner.
        if (!straightLineTo(a, *to, b)) waypoints = {cellCentre(a), cellCentre(b), cellCentre(a)};
        return true;
    }

    const bool found = search.run(graph, *graph.regionAt(a), *graph.regionAt(b));
    makeWaypoints(a, b, *to, found);
    return found;
}

bool PathFinder::saveRegionMap(const std::string& file) const
{
    qel::Image image;
    paintRegionMap(image);
    return image.save(file);
}
