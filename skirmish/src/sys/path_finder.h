#pragma once
// Paths over the ground around blocking footprints. Until the path grid is built, every cell
// is free: a path is always the straight line, with no waypoints.

#include <cstdint>
#include <string>
#include <vector>

#include "qel/vector4.h"
#include "src/sys/grid_geometry.h"
#include "templates/game_object.h"

class IPathFinder {
public:
    virtual ~IPathFinder() = default;
    virtual bool findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target) = 0;
    virtual unsigned waypointCount() const = 0;
    // No bound check.
    virtual qel::vector4* waypoint(unsigned index) = 0;
};

class PathFinder : public IPathFinder {
public:
    bool findPath(const qel::vector4* from, const qel::vector4* to, GameObjectPtr target) override;
    unsigned waypointCount() const override { return unsigned(waypoints.size()); }
    qel::vector4* waypoint(unsigned index) override { return &waypoints[index]; }

    void resize(float min_x, float min_z, float max_x, float max_z, float cell);
    // Footprint circles of blocking objects; each change schedules a rebuild 1800 steps on,
    // unless one is already scheduled.
    void occupy(GameObjectPtr object, const qel::vector4& centre, float radius);
    void unoccupy(GameObjectPtr object, const qel::vector4& centre, float radius);
    void rebuild();
    bool saveRegionMap(const std::string& file);

    const GridGeometry& geometry() const { return grid; }

    std::int32_t countdown = 0; // steps to the next rebuild; counted down by the world

private:
    void scheduleRebuild();

    std::vector<qel::vector4> waypoints;
    GridGeometry grid;
};
