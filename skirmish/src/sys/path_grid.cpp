#include "src/sys/path_grid.h"

#include <algorithm>

bool PathGrid::isBlocked(const qel::vector4& position) const
{
    if (cells.empty()) return false;
    return cells[grid.indexOf(grid.cellOf(position))].count != 0;
}

void PathGrid::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    grid.setGeometry(min_x, min_z, max_x, max_z, cell);
    cells.resize(grid.dataLength());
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
            if (dx * dx + dz * dz < r2) visit(cells[grid.indexOf({col, row})]);
        }
    }
}

void PathGrid::occupyCircle(const qel::vector4& centre, GameObjectPtr object, float radius)
{
    forCircle(centre, radius, [&](PathCell& c) {
        ++c.count;
        for (GameObjectPtr& slot : c.occupants) {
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
        for (GameObjectPtr& slot : c.occupants) {
            if (slot == object) {
                slot.reset();
                break;
            }
        }
    });
}
