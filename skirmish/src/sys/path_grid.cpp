/*
 * Keeps a count of covering footprints for each ground cell, a packed blocked flag, and up to four
 * of the objects concerned. Adding and removing a footprint share one circle walk, which changes
 * the counts and then refreshes the flags. Occupant sets are borrowed from a common table and
 * returned once empty, so a removal needs the same centre and radius as its addition to undo it.
 */
#include "src/sys/path_grid.h"

#include <algorithm>

bool PathGrid::isBlocked(const qel::vector4& position) const
{
    if (cells.empty()) return false;
    return blocked_[grid.indexOf(grid.cellOf(position))] != 0;
}

void PathGrid::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    grid.setGeometry(min_x, min_z, max_x, max_z, cell);
    // Cells no longer in the array let go of their occupants.
    for (std::size_t i = grid.dataLength(); i < cells.size(); ++i) releaseOccupants(cells[i]);
    // Shrinking destroys the cells' set numbers, so the release has to come first or those sets
    // would never return to the table.
    cells.resize(grid.dataLength());
    blocked_.resize(grid.dataLength());
}

void PathGrid::releaseOccupants(PathCell& c)
{
    if (c.occupant_set == 0) return;
    // The next cell to take this set relies on finding all its slots empty.
    for (GameObjectPtr& slot : occupant_sets[c.occupant_set - 1]) slot.reset();
    free_sets.push_back(c.occupant_set - 1);
    c.occupant_set = 0;
}

template <class Visit>
void PathGrid::forCircle(const qel::vector4& centre, float radius, Visit visit)
{
    if (cells.empty()) return;
    const GridCell lo = grid.cellBound(centre.x - radius, centre.z - radius);
    // The cell at the circle's upper edge is tested too: its centre may lie inside.
    GridCell hi = grid.cellBound(centre.x + radius, centre.z + radius);
    hi.col = std::min(hi.col + 1, grid.cols);
    hi.row = std::min(hi.row + 1, grid.rows);
    const float r2 = radius * radius;
    for (int row = lo.row; row < hi.row; ++row) {
        const float dz = grid.min_z + (float(row) + 0.5f) * grid.cell - centre.z;
        for (int col = lo.col; col < hi.col; ++col) {
            const float dx = grid.min_x + (float(col) + 0.5f) * grid.cell - centre.x;
            // Strict: with cells of 1 from 0, a circle at 2.5, 2.5 with radius 1 covers only
            // column 2 of row 2, as the centres at 1.5 and 3.5 lie exactly on the edge.
            if (dx * dx + dz * dz < r2) {
                const std::size_t i = grid.indexOf({col, row});
                visit(cells[i]);
                blocked_[i] = cells[i].count != 0;
            }
        }
    }
}

void PathGrid::occupyCircle(const qel::vector4& centre, GameObjectPtr object, float radius)
{
    forCircle(centre, radius, [&](PathCell& c) {
        ++c.count;
        // Without an object the cell is still blocked, but takes no set.
        if (!object) return;
        if (c.occupant_set == 0) {
            if (free_sets.empty()) {
                occupant_sets.emplace_back();
                // The size after adding is the index plus one: the first set is number 1, leaving
                // 0 for none.
                c.occupant_set = std::uint32_t(occupant_sets.size());
            } else {
                c.occupant_set = free_sets.back() + 1;
                free_sets.pop_back();
            }
        }
        // With all four slots taken the object is counted but not stored.
        for (GameObjectPtr& slot : occupant_sets[c.occupant_set - 1]) {
            if (!slot) {
                slot = object;
                break;
            }
        }
    });
}

void PathGrid::unoccupyCircle(const qel::vector4& centre, GameObjectPtr object, float radius)
{
    forCircle(centre, radius, [&](PathCell& c) {
        --c.count;
        if (c.occupant_set == 0) return;
        PathOccupants& set = occupant_sets[c.occupant_set - 1];
        for (GameObjectPtr& slot : set) {
            if (slot == object) {
                slot.reset();
                break;
            }
        }
        if (std::none_of(set.begin(), set.end(), [](const GameObjectPtr& p) { return bool(p); })) releaseOccupants(c);
    });
}

const PathOccupants& PathGrid::occupants(std::int32_t col, std::int32_t row) const
{
    // The returned reference may dangle after a later occupyCircle, which can grow the table.
    static const PathOccupants none;
    const PathCell& c = cell(col, row);
    return c.occupant_set == 0 ? none : occupant_sets[c.occupant_set - 1];
}
