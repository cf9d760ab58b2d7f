#pragma once
// The path grid: for each cell of the ground grid, how many blocking footprint circles cover
// it and the first four objects among them. A cell is blocked while its count is not 0.

#include <array>
#include <cstdint>
#include <vector>

#include "qel/vector4.h"
#include "src/sys/grid_geometry.h"
#include "templates/game_object.h"

// The first four objects among a cell's footprints; empty pointers are free slots.
using PathOccupants = std::array<GameObjectPtr, 4>;

// A grid may have millions of cells, few of them ever covered: a cell's occupants live in the
// grid's table of occupant sets, taken when it first stores one and given back when it holds none.
struct PathCell {
    std::uint8_t count = 0;         // wraps at 256
    std::uint32_t occupant_set = 0; // 1 + its set in the table; 0: none
};

class IPathGrid {
public:
    virtual ~IPathGrid() = default;
    // Whether the cell under the position (x, z; clamped to the grid) is blocked.
    virtual bool isBlocked(const qel::vector4& position) const = 0;
};

class PathGrid : public IPathGrid {
public:
    bool isBlocked(const qel::vector4& position) const override;
    // Lays the grid anew; cells already in the array keep their contents, new ones are empty,
    // and cells past the new end let go of their occupants.
    virtual void resize(float min_x, float min_z, float max_x, float max_z, float cell);

    // Every cell whose centre lies strictly inside the circle counts one footprint more (or
    // less) and stores (or drops) the object in an occupant slot.
    void occupyCircle(const qel::vector4& centre, GameObjectPtr object, float radius);
    void unoccupyCircle(const qel::vector4& centre, GameObjectPtr object, float radius);

    const GridGeometry& geometry() const { return grid; }
    bool hasCells() const { return !cells.empty(); }
    std::int32_t cols() const { return grid.cols; }
    std::int32_t rows() const { return grid.rows; }
    const PathCell& cell(std::int32_t col, std::int32_t row) const { return cells[grid.indexOf({col, row})]; }
    bool blocked(std::int32_t col, std::int32_t row) const { return blocked_[grid.indexOf({col, row})] != 0; }
    // Per cell, row by row, 1 while it is blocked: the counts' flags packed for walks over many cells.
    const std::uint8_t* blockedCells() const { return blocked_.data(); }
    const PathOccupants& occupants(std::int32_t col, std::int32_t row) const;

private:
    // Visits each cell the circle covers, then keeps its blocked flag in step with its count.
    template <class Visit>
    void forCircle(const qel::vector4& centre, float radius, Visit visit);
    // Empties the cell's occupant set and gives it back to the table.
    void releaseOccupants(PathCell& c);

    GridGeometry grid;
    std::vector<PathCell> cells;
    std::vector<PathOccupants> occupant_sets;
    std::vector<std::uint32_t> free_sets; // indices of given-back sets
    std::vector<std::uint8_t> blocked_;
};
