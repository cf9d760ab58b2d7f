#pragma once
// Random path grids for route tests: a share of blocked cells, free start and goal cells, the
// route a group walks (start, waypoints 1..n-2 backwards, goal) and whether a leg between two
// points passes through the inside of a blocked cell.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "src/sys/path_finder.h"

struct RouteGrid {
    std::unique_ptr<PathFinder> finder = std::make_unique<PathFinder>();
    int cols = 0, rows = 0;
    std::mt19937 random;

    // Cells are 10 wide from the origin; each is blocked with the given chance.
    RouteGrid(int cols_, int rows_, unsigned seed, double blocked_share) : cols(cols_), rows(rows_), random(seed)
    {
        finder->resize(0, 0, float(cols - 1) * 10, float(rows - 1) * 10, 10);
        std::bernoulli_distribution block(blocked_share);
        for (int z = 0; z < rows; ++z)
            for (int x = 0; x < cols; ++x)
                if (block(random)) finder->occupy(nullptr, centre(x, z), 1);
        finder->rebuild();
    }
    static qel::vector4 centre(int col, int row) { return qel::vector4(col * 10 + 5.0f, 0, row * 10 + 5.0f, 1); }
    bool blocked(int col, int row) const { return finder->pathGrid().blocked(col, row); }
    qel::vector4 freeCell()
    {
        for (;;) {
            const int x = int(random() % unsigned(cols)), z = int(random() % unsigned(rows));
            if (!blocked(x, z)) return centre(x, z);
        }
    }
    // The points a group's members walk through after findPath from a to b.
    std::vector<qel::vector4> route(const qel::vector4& a, const qel::vector4& b) const
    {
        std::vector<qel::vector4> out{a};
        const unsigned n = finder->waypointCount();
        for (unsigned i = n >= 2 ? n - 2 : 0; i >= 1 && i + 1 < n; --i) out.push_back(*finder->waypoint(i));
        out.push_back(b);
        return out;
    }
    // Samples the leg finely (off the cell corners) and reports a blocked cell it enters.
    bool legCrossesBlocked(const qel::vector4& p, const qel::vector4& q) const
    {
        const double ax = p.x / 10.0, az = p.z / 10.0, bx = q.x / 10.0, bz = q.z / 10.0;
        const int steps = 64 * (1 + int(std::hypot(bx - ax, bz - az)));
        for (int k = 0; k < steps; ++k) {
            const double t = (k + 0.37) / steps;
            const int col = int(std::floor(ax + (bx - ax) * t)), row = int(std::floor(az + (bz - az) * t));
            if (col >= 0 && row >= 0 && col < cols && row < rows && blocked(col, row)) return true;
        }
        return false;
    }
};

inline double route_length(const std::vector<qel::vector4>& r)
{
    double sum = 0;
    for (std::size_t i = 1; i < r.size(); ++i) sum += std::hypot(double(r[i].x - r[i - 1].x), double(r[i].z - r[i - 1].z));
    return sum;
}
