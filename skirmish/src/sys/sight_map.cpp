/*
 * Keeps one byte of sight bits per grid point: circles and merges add bits, clearing drops all but
 * the explored one, and queries read the byte for a position.
 */
#include "src/sys/sight_map.h"

void SightMap::clear()
{
    for (std::uint8_t& b : cells) b &= SIGHT_EXPLORED;
}

void SightMap::markCircle(const qel::vector4& c, float radius)
{
    if (cells.empty()) return;
    const GridCell lo = grid.cellBound(c.x - radius, c.z - radius);
    const GridCell hi = grid.cellBound(c.x + radius, c.z + radius);
    const float r2 = radius * radius;
    for (int row = lo.row; row < hi.row; ++row)
        for (int col = lo.col; col < hi.col; ++col) {
            const float dx = grid.min_x + float(col) * grid.cell - c.x;
            const float dz = grid.min_z + float(row) * grid.cell - c.z;
            // The comparison is strict: with radius 10, a point exactly 10 away gives 100 < 100
            // and stays unmarked. Setting both bits together keeps the ground explored after the
            // next clear.
            if (dx * dx + dz * dz < r2) cells[grid.indexOf({col, row})] |= SIGHT_VISIBLE | SIGHT_EXPLORED;
        }
}

void SightMap::merge(const IGridMap& other)
{
    // Only the byte counts are compared, so both maps must share a layout for the bits to meet at
    // the same points.
    if (other.getDataLength() != getDataLength()) return;
    const std::uint8_t* theirs = other.getData();
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] |= theirs[i];
}

const std::uint8_t* SightMap::cellAt(const qel::vector4& p) const
{
    if (cells.empty()) return nullptr;
    return &cells[grid.indexOf(grid.cellOf(p))];
}

bool SightMap::isVisible(const qel::vector4& p) const
{
    const std::uint8_t* b = cellAt(p);
    return b && (*b & (SIGHT_VISIBLE | SIGHT_FORCED));
}

bool SightMap::isExplored(const qel::vector4& p) const
{
    const std::uint8_t* b = cellAt(p);
    return b && (*b & (SIGHT_EXPLORED | SIGHT_FORCED));
}

std::uint32_t SightMap::getDataLength() const { return std::uint32_t(cells.size()); }

void SightMap::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    // The geometry goes first because the new length is taken from it.
    grid.setGeometry(min_x, min_z, max_x, max_z, cell);
    cells.resize(grid.dataLength(), 0);
}
