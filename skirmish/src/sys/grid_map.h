#pragma once
// A faction's map over the terrain grid, one byte per grid point: what it sees now and what
// it has explored. Plug-ins see it through this interface; the order of the operations is
// part of their interface.

#include <cstdint>

#include "qel/vector4.h"

// Cell bits.
enum : std::uint8_t {
    SIGHT_VISIBLE = 0x1,  // inside a seeing object's circle at the last sight pass
    SIGHT_EXPLORED = 0x2, // visible at some sight pass since the map was made
    SIGHT_FORCED = 0x4,   // visible because fog of war is off
};

class IGridMap {
public:
    virtual ~IGridMap() = default;
    // Every cell keeps its explored bit only.
    virtual void clear() = 0;
    // Marks visible and explored the grid points strictly inside the circle (x, z).
    virtual void markCircle(const qel::vector4& centre, float radius) = 0;
    // ORs the other map's bytes in when both have as many.
    virtual void merge(const IGridMap& other) = 0;
    virtual bool isVisible(const qel::vector4& position) const = 0;
    virtual bool isExplored(const qel::vector4& position) const = 0;
    virtual std::uint32_t getDataLength() const = 0;
    virtual const std::uint8_t* getData() const = 0;
};
