#pragma once
// Path grids for route tests: a share of blocked cells at random, or a serpentine maze; free
// start and goal cells, the route a group walks (start, waypoints 1..n-2 backwards, goal),
// whether a leg between two points passes through the inside of a blocked cell, and the
// shortest route over the cells and their eight neighbours.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <utility>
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
    // A wall across every fourth row, its one gap at the right end, then the left, and so on.
    struct Maze {};
    RouteGrid(int cols_, int rows_, Maze, unsigned seed = 1) : cols(cols_), rows(rows_), random(seed)
    {
        finder->resize(0, 0, float(cols - 1) * 10, float(rows - 1) * 10, 10);
        for (int z = 3; z < rows; z += 4)
            for (int x = 0; x < cols; ++x)
                if (x != ((z / 4) % 2 == 0 ? cols - 1 : 0)) finder->occupy(nullptr, centre(x, z), 1);
        finder->rebuild();
    }
    // A square grid of that share of blocked cells, or a maze when the share is 0.
    static RouteGrid Generated(int size, double blocked_share, unsigned seed)
    {
        return blocked_share > 0 ? RouteGrid(size, size, seed, blocked_share) : RouteGrid(size, size, Maze{}, seed);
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
    // The length of the shortest walk from cell to cell by steps to the eight neighbours (a
    // diagonal step between two blocked cells included, as a leg may pass a corner); -1 when
    // none reaches the goal.
    double gridDistance(const qel::vector4& a, const qel::vector4& b) const
    {
        const GridCell from = finder->geometry().cellOf(a), to = finder->geometry().cellOf(b);
        std::vector<double> d(std::size_t(cols) * std::size_t(rows), -1);
        using Entry = std::pair<double, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
        d[std::size_t(from.row * cols + from.col)] = 0;
        open.push({0, from.row * cols + from.col});
        while (!open.empty()) {
            const auto [dist, i] = open.top();
            open.pop();
            if (dist > d[std::size_t(i)]) continue;
            if (i == to.row * cols + to.col) return dist;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = i % cols + dx, z = i / cols + dz;
                    if ((dx == 0 && dz == 0) || x < 0 || z < 0 || x >= cols || z >= rows || blocked(x, z)) continue;
                    const double next = dist + (dx != 0 && dz != 0 ? std::sqrt(2.0) : 1.0);
                    double& known = d[std::size_t(z * cols + x)];
                    if (known < 0 || next < known) known = next, open.push({next, z * cols + x});
                }
        }
        return -1;
    }
};

// The seed of a generated test: ROUTE_SEED when set, else the test's own.
inline unsigned route_seed(unsigned fallback)
{
    const char* s = std::getenv("ROUTE_SEED");
    return s && *s ? unsigned(std::strtoul(s, nullptr, 10)) : fallback;
}

inline double route_length(const std::vector<qel::vector4>& r)
{
    double sum = 0;
    for (std::size_t i = 1; i < r.size(); ++i) sum += std::hypot(double(r[i].x - r[i - 1].x), double(r[i].z - r[i - 1].z));
    return sum;
}
