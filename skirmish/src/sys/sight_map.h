#pragma once
// One faction's fog of war over the terrain grid (see grid_map.h for the cell bits).

#include <cstdint>
#include <vector>

#include "src/sys/grid_geometry.h"
#include "src/sys/grid_map.h"

class SightMap : public IGridMap {
public:
    ~SightMap() override = default;

    void clear() override;
    void markCircle(const qel::vector4& centre, float radius) override;
    void merge(const IGridMap& other) override;
    bool isVisible(const qel::vector4& position) const override;
    bool isExplored(const qel::vector4& position) const override;
    std::uint32_t getDataLength() const override;
    const std::uint8_t* getData() const override { return cells.data(); }
    // New layout; bytes keep their positions in the array, new ones are 0.
    virtual void resize(float min_x, float min_z, float max_x, float max_z, float cell);

    std::uint8_t* data() { return cells.data(); }
    const GridGeometry& geometry() const { return grid; }

private:
    // The byte of the grid point at or below the position; null while the map has no bytes.
    const std::uint8_t* cellAt(const qel::vector4& position) const;

    GridGeometry grid;
    std::vector<std::uint8_t> cells;
};
