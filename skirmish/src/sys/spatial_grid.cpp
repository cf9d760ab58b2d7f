/*
 * Files objects into rectangular ground cells and walks the objects of a selected range of cells.
 * A selection writes cell pointers into one shared cursor, and the iterators read and advance that
 * same cursor, so two walks cannot be interleaved. The cursor remembers which grid filled it, and
 * that grid empties it before its cells are reallocated or destroyed.
 */
#include "src/sys/spatial_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/sys/grid_geometry.h"

CellCursor& cell_cursor()
{
    static CellCursor cursor;
    return cursor;
}

namespace {

// The cursor must never point into cells that are reallocated or destroyed.
void forget_cells_of(const SpatialGrid* grid)
{
    CellCursor& c = cell_cursor();
    if (c.owner != grid) return;
    // Swapping with an empty vector also releases the storage, which clear would keep.
    std::vector<SpatialCell*>().swap(c.cells);
    c.rewind();
    c.owner = nullptr;
}

constexpr int kIndexLimit = std::numeric_limits<int>::max() - 1;

} // namespace

SpatialGrid::~SpatialGrid() { forget_cells_of(this); }

void SpatialGrid::setup(float min_x, float min_z, float max_x, float max_z, int nx_, int nz_)
{
    // This must come before either change to cells below, as both can invalidate the selected
    // pointers.
    forget_cells_of(this);
    min = qel::vector4(min_x, 0, min_z, 1);
    max = qel::vector4(max_x, 0, max_z, 1);
    size = max - min;
    size.w = 1;
    if (nx_ < 1 || nz_ < 1) {
        nx = nz = 0;
        std::vector<SpatialCell>().swap(cells);
        return;
    }
    nx = nx_;
    nz = nz_;
    cell_size.x = size.x / float(nx);
    cell_size.z = size.z / float(nz);
    cells.resize(std::size_t(nx) * std::size_t(nz));
    for (int r = 0; r < nz; ++r)
        for (int c = 0; c < nx; ++c) {
            const float x0 = min.x + float(c) * cell_size.x, x1 = min.x + float(c + 1) * cell_size.x;
            const float z0 = min.z + float(r) * cell_size.z, z1 = min.z + float(r + 1) * cell_size.z;
            SpatialCell& cell = this->cell(c, r);
            cell.centre = qel::vector4((x0 + x1) * 0.5f, 0, (z0 + z1) * 0.5f, 1);
            // Half the diagonal: a 30 x 40 cell gets sqrt(900 + 1600) * 0.5 = 25.
            cell.radius = std::sqrt((x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0)) * 0.5f;
        }
}

SpatialCell& SpatialGrid::cellAt(const qel::vector4& p)
{
    if (cells.empty()) return outside;
    // -1 stands for every index below the grid, NaN included.
    const int col = clamped_index((p.x - min.x) / cell_size.x, -1, nx);
    // The upper bound nz is itself one past the last row, so both sides stay detectable after
    // clamping. With 4 rows of 25 from 0, z = 99 gives row 3 and z = 100 gives 4, which is
    // outside.
    const int row = clamped_index((p.z - min.z) / cell_size.z, -1, nz);
    if (col < 0 || row < 0 || col >= nx || row >= nz) return outside;
    return cell(col, row);
}

void SpatialGrid::add(const qel::vector4& p, const GameObjectPtr& object)
{
    SpatialCell& c = cellAt(p);
    if (!isOutside(c)) c.objects.push_back(object);
}

void SpatialGrid::remove(const qel::vector4& p, const GameObjectPtr& object)
{
    // The position must fall in the cell the object was filed under; no other cell is searched.
    SpatialCell& c = cellAt(p);
    if (isOutside(c)) return;
    auto it = std::find(c.objects.begin(), c.objects.end(), object);
    if (it != c.objects.end()) c.objects.erase(it);
}

void SpatialGrid::selectCells(const qel::vector4& p0, const qel::vector4& p1)
{
    CellCursor& cursor = cell_cursor();
    std::vector<SpatialCell*>().swap(cursor.cells);
    cursor.rewind();
    cursor.owner = this;

    const float rx = 1.0f / cell_size.x, rz = 1.0f / cell_size.z;
    const float q[4] = {(p0.x - min.x) * rx, (p0.z - min.z) * rz, (p1.x - min.x) * rx, (p1.z - min.z) * rz};
    if (cells.empty() || std::isnan(q[0]) || std::isnan(q[1]) || std::isnan(q[2]) || std::isnan(q[3]))
        return;
    // Indices outside the grid select nothing, so the loops need only cover the grid.
    const int c0 = std::max(clamped_index(q[0], -kIndexLimit, kIndexLimit), 0);
    const int r0 = std::max(clamped_index(q[1], -kIndexLimit, kIndexLimit), 0);
    // With 4 columns, a range of 6 to 7 becomes c0 = 6 and c1 = 3, so the loop does not run. p0
    // has to be the lower corner, as the ends are not swapped.
    const int c1 = std::min(clamped_index(q[2], -kIndexLimit, kIndexLimit), nx - 1);
    const int r1 = std::min(clamped_index(q[3], -kIndexLimit, kIndexLimit), nz - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cursor.cells.push_back(&cell(c, r));
}

void SpatialGrid::selectCellsAround(const qel::vector4& c, float radius)
{
    selectCells(qel::vector4(c.x - radius, 0, c.z - radius), qel::vector4(c.x + radius, 0, c.z + radius));
}

void CellRangeIterator::reset() { cell_cursor().rewind(); }

bool CellRangeIterator::hasNext()
{
    CellCursor& c = cell_cursor();
    while (c.cell < c.cells.size()) {
        if (c.object < c.cells[c.cell]->objects.size()) return true;
        ++c.cell;
        c.object = 0;
    }
    // Rewinding at the end means that another call after false starts the walk over.
    c.rewind();
    return false;
}

GameObjectPtr CellRangeIterator::next()
{
    CellCursor& c = cell_cursor();
    // This does not step on to the next cell; hasNext does, so it has to be called before each
    // next. The position is an index, so removing an object already passed in the current cell
    // makes the walk skip one.
    if (c.cell >= c.cells.size() || c.object >= c.cells[c.cell]->objects.size()) return nullptr;
    return c.cells[c.cell]->objects[c.object++];
}
