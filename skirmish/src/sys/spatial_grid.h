#pragma once
// Buckets of positioned objects over the ground (x, z), for range queries and the per-frame
// visibility pass. Objects do not move by themselves: the world files them anew when told.
//
// Every cell selection, for any grid, fills the one program-wide cell list; the cell range
// iterators walk it. A selection therefore ends the usefulness of the previous one.

#include <cstddef>
#include <vector>

#include "qel/vector4.h"
#include "templates/game_object.h"

struct SpatialCell {
    std::vector<GameObjectPtr> objects; // in filing order; an object may appear more than once
    float radius = 0;                   // half the diagonal in the ground plane
    qel::vector4 centre;                // (x, 0, z, 1)
};

class SpatialGrid {
public:
    SpatialGrid() = default;
    ~SpatialGrid();
    SpatialGrid(const SpatialGrid&) = delete;
    SpatialGrid& operator=(const SpatialGrid&) = delete;

    // nx columns and nz rows stretched over the rectangle min..max; fewer than one column
    // or row leaves the grid without cells.
    void setup(float min_x, float min_z, float max_x, float max_z, int nx, int nz);
    bool hasCells() const { return !cells.empty(); }

    // The cell holding the position (x, z), or the outside cell.
    SpatialCell& cellAt(const qel::vector4& p);
    bool isOutside(const SpatialCell& c) const { return &c == &outside; }
    // Files the object in the cell of the position; nothing outside the grid.
    void add(const qel::vector4& p, const GameObjectPtr& object);
    // Takes the first occurrence of the object out of the cell of the position.
    void remove(const qel::vector4& p, const GameObjectPtr& object);

    // Fills the cell list with the cells between the two ground points, both ends included,
    // row by row; indices outside the grid are skipped. Rewinds the list.
    void selectCells(const qel::vector4& p0, const qel::vector4& p1);
    // The square centre +- radius in x and z.
    void selectCellsAround(const qel::vector4& centre, float radius);

    int columns() const { return nx; }
    int rowCount() const { return nz; }
    const qel::vector4& cellSize() const { return cell_size; }
    SpatialCell& cell(int col, int row) { return cells[std::size_t(row) * std::size_t(nx) + col]; }

private:
    std::vector<SpatialCell> cells;
    SpatialCell outside;
    int nx = 0, nz = 0;
    qel::vector4 min, max, size;
    qel::vector4 cell_size{100, 100, 100, 1};
};

// The program-wide list of selected cells and the walk position in it.
struct CellCursor {
    std::vector<SpatialCell*> cells;
    std::size_t cell = 0;   // current cell
    std::size_t object = 0; // current object within it
    const SpatialGrid* owner = nullptr;

    void rewind()
    {
        cell = 0;
        object = 0;
    }
};

CellCursor& cell_cursor();

// Walks the objects of the selected cells, cell by cell in list order.
class CellRangeIterator : public IGameObjectIterator {
public:
    void reset() override;
    bool hasNext() override;
    // Null when no object is current (ask hasNext first).
    GameObjectPtr next() override;
};
