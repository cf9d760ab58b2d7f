#include "src/sys/path_finder.h"

bool PathFinder::findPath(const qel::vector4*, const qel::vector4*, GameObjectPtr)
{
    waypoints.clear();
    return true;
}

void PathFinder::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    grid.setGeometry(min_x, min_z, max_x, max_z, cell);
}

void PathFinder::scheduleRebuild()
{
    if (countdown <= 0) countdown = 1800;
}

void PathFinder::occupy(GameObjectPtr, const qel::vector4&, float) { scheduleRebuild(); }

void PathFinder::unoccupy(GameObjectPtr, const qel::vector4&, float) { scheduleRebuild(); }

void PathFinder::rebuild() {}

bool PathFinder::saveRegionMap(const std::string&) { return false; }
