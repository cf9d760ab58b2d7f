// Path queries on square grids of two kinds: a quarter of the cells blocked at random, and a
// serpentine maze (a wall across every fourth row, its one gap at alternate ends). Time per
// query, the mean route length in cells, the mean work beside the search (cells walked and
// portals passed), the mean waypoints a route has between its start and its goal, and a check
// sum of every route so that two builds can be seen to give the same results. Where the build
// found a grid path library to compare with, its A* search over the same grids and queries.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "src/sys/path_finder.h"

#ifdef PATH_BENCH_ANCHOR
#include <libtcod.h>
#endif

namespace {

qel::vector4 centre(int col, int row) { return qel::vector4(col * 10 + 5.0f, 0, row * 10 + 5.0f, 1); }

enum Kind { random_cells, maze };

struct Grid {
    Grid(Kind kind, int size) : size(size), blocked(std::size_t(size) * std::size_t(size))
    {
        std::mt19937 random{unsigned(size)};
        finder.resize(0, 0, float(size - 1) * 10, float(size - 1) * 10, 10);
        std::bernoulli_distribution block(0.25);
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x) {
                const int gap = (z / 4) % 2 == 0 ? size - 1 : 0;
                if (kind == random_cells ? block(random) : z % 4 == 3 && x != gap) {
                    finder.occupy(nullptr, centre(x, z), 1);
                    blocked[std::size_t(z) * std::size_t(size) + std::size_t(x)] = true;
                }
            }
        finder.rebuild();
        auto free_cell = [&] {
            for (;;) {
                const int x = int(random() % unsigned(size)), z = int(random() % unsigned(size));
                if (!blocked[std::size_t(z) * std::size_t(size) + std::size_t(x)]) return GridCell{x, z};
            }
        };
        for (int k = 0; k < 64; ++k) queries.emplace_back(free_cell(), free_cell());
    }
    // Found flags, waypoint counts and waypoint bits of every query; the mean length in cells
    // of the routes walked (start, waypoints from the last but one back to the second, goal).
    std::uint64_t checkSum(double& mean_length, double& mean_steps, double& mean_points)
    {
        std::uint64_t h = 14695981039346656037ull;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        double length = 0, steps = 0, points = 0;
        for (const auto& [a, b] : queries) {
            const qel::vector4 from = centre(a.col, a.row), to = centre(b.col, b.row);
            mix(finder.findPath(&from, &to, nullptr));
            const unsigned n = finder.waypointCount();
            steps += double(finder.steps());
            mix(n);
            for (unsigned i = 0; i < n; ++i) {
                std::uint32_t x, z;
                std::memcpy(&x, &finder.waypoint(i)->x, 4);
                std::memcpy(&z, &finder.waypoint(i)->z, 4);
                mix(x);
                mix(z);
            }
            qel::vector4 p = from;
            auto walk = [&](const qel::vector4& q) {
                length += std::hypot(double(q.x - p.x), double(q.z - p.z)) / 10;
                p = q;
                ++points;
            };
            for (unsigned i = n >= 2 ? n - 2 : 0; i >= 1 && i + 1 < n; --i) walk(*finder.waypoint(i));
            walk(to);
        }
        mean_length = length / double(queries.size());
        mean_steps = steps / double(queries.size());
        mean_points = (points - double(queries.size())) / double(queries.size());
        return h;
    }

    int size;
    std::vector<bool> blocked;
    PathFinder finder;
    std::vector<std::pair<GridCell, GridCell>> queries;
};

void PathQuery(benchmark::State& state, Kind kind)
{
    Grid grid(kind, int(state.range(0)));
    double mean_length = 0, mean_steps = 0, mean_points = 0;
    const std::uint64_t sum = grid.checkSum(mean_length, mean_steps, mean_points);
    std::vector<std::pair<qel::vector4, qel::vector4>> points;
    for (const auto& [a, b] : grid.queries) points.emplace_back(centre(a.col, a.row), centre(b.col, b.row));
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = points[k++ % points.size()];
        benchmark::DoNotOptimize(grid.finder.findPath(&a, &b, nullptr));
    }
    state.counters["leaves"] = double(grid.finder.regionGraph().leaves().size());
    state.counters["length"] = mean_length;
    state.counters["steps"] = mean_steps;
    state.counters["waypoints"] = mean_points;
    char label[40];
    std::snprintf(label, sizeof label, "check sum %016" PRIx64, sum);
    state.SetLabel(label);
}

BENCHMARK_CAPTURE(PathQuery, random, random_cells)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathQuery, maze, maze)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

#ifdef PATH_BENCH_ANCHOR
// The same queries by the anchor's A* over the cells and their eight neighbours.
void AnchorQuery(benchmark::State& state, Kind kind)
{
    Grid grid(kind, int(state.range(0)));
    TCOD_Map* map = TCOD_map_new(grid.size, grid.size);
    for (int z = 0; z < grid.size; ++z)
        for (int x = 0; x < grid.size; ++x)
            TCOD_map_set_properties(map, x, z, true, !grid.blocked[std::size_t(z) * std::size_t(grid.size) + std::size_t(x)]);
    TCOD_Path* path = TCOD_path_new_using_map(map, 1.41f);
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = grid.queries[k++ % grid.queries.size()];
        benchmark::DoNotOptimize(TCOD_path_compute(path, a.col, a.row, b.col, b.row));
    }
    TCOD_path_delete(path);
    TCOD_map_delete(map);
}

BENCHMARK_CAPTURE(AnchorQuery, random, random_cells)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AnchorQuery, maze, maze)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
#endif

// The region graph built anew from the same grids (the countdown's rebuild), with the first
// query after it, which takes the new graph over.
void GraphRebuild(benchmark::State& state, Kind kind)
{
    Grid grid(kind, int(state.range(0)));
    const qel::vector4 from = centre(grid.queries[0].first.col, grid.queries[0].first.row);
    const qel::vector4 to = centre(grid.queries[0].second.col, grid.queries[0].second.row);
    for (auto _ : state) {
        grid.finder.rebuild();
        benchmark::DoNotOptimize(grid.finder.findPath(&from, &to, nullptr));
    }
}

BENCHMARK_CAPTURE(GraphRebuild, random, random_cells)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GraphRebuild, maze, maze)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
