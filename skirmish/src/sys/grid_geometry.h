#pragma once
// How a grid of points lies over the ground: the layout the height map, the sight maps and
// the path grid share. Grid point (col, row) stands at (min_x + col * cell, min_z + row * cell);
// grid data is stored row by row, element row * cols + col.

#include <cstddef>
#include <cstdint>

#include "qel/vector4.h"

struct GridCell {
    int col = 0;
    int row = 0;
    bool operator==(const GridCell&) const = default;
};

// trunc(q) toward zero, computed only for q inside [lo, hi]: smaller values and NaN give lo,
// larger ones hi. Every float-to-index conversion of the grids goes through it.
int clamped_index(float q, int lo, int hi);

struct GridGeometry {
    float min_x = 0, min_z = 0;
    float max_x = 0, max_z = 0;
    float cell = 0;
    std::int32_t cols = 0;
    std::int32_t rows = 0;

    // Stores the corners and cell size; cols and rows count the points from the minimum
    // corner up to the last multiple of the cell size that does not pass the maximum one.
    void setGeometry(float min_x, float min_z, float max_x, float max_z, float cell);

    // The grid point at or below the position in both axes, clamped to the grid.
    GridCell cellOf(float x, float z) const;
    GridCell cellOf(const qel::vector4& p) const { return cellOf(p.x, p.z); }
    // The same, clamped to [0, cols] and [0, rows]: an exclusive upper end of a range.
    GridCell cellBound(float x, float z) const;
    GridCell cellBound(const qel::vector4& p) const { return cellBound(p.x, p.z); }

    std::size_t dataLength() const { return std::size_t(cols) * std::size_t(rows); }
    std::size_t indexOf(GridCell c) const { return std::size_t(c.row) * std::size_t(cols) + c.col; }
};
