/*
 * Turns ground positions into grid indices; setGeometry derives the point counts that cellOf and
 * cellBound clamp against, so it has to run before them.
 */
#include "src/sys/grid_geometry.h"

#include <limits>

int clamped_index(float q, int lo, int hi)
{
    if (!(double(q) > double(lo))) return lo; // also NaN
    // Compared in double, which holds each int bound exactly: as a float, hi = 16777217 would
    // round to 16777216, and q = 16777216 would come out one too high.
    if (double(q) >= double(hi)) return hi;
    return int(q);
}

namespace {

// trunc(q), 0 when negative, plus 1; a count that cannot be stored saturates.
std::int32_t point_count(float q)
{
    return clamped_index(q, 0, std::numeric_limits<std::int32_t>::max() - 1) + 1;
}

} // namespace

void GridGeometry::setGeometry(float min_x_, float min_z_, float max_x_, float max_z_, float cell_)
{
    min_x = min_x_;
    min_z = min_z_;
    max_x = max_x_;
    max_z = max_z_;
    cell = cell_;
    const float r = 1.0f / cell;
    cols = point_count((max_x - min_x) * r);
    rows = point_count((max_z - min_z) * r);
}

GridCell GridGeometry::cellOf(float x, float z) const
{
    const float r = 1.0f / cell;
    return {clamped_index((x - min_x) * r, 0, cols - 1), clamped_index((z - min_z) * r, 0, rows - 1)};
}

GridCell GridGeometry::cellBound(float x, float z) const
{
    const float r = 1.0f / cell;
    return {clamped_index((x - min_x) * r, 0, cols), clamped_index((z - min_z) * r, 0, rows)};
}
