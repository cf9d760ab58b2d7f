// Path queries on square grids with a quarter of the cells blocked at random: time per query,
// and a check sum of every route so that two builds can be seen to give the same results.
// Where the build found libtcod, its A* runs the same queries on the same cells beside ours.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "src/sys/path_finder.h"

#ifdef PATH_BENCH_WITH_LIBTCOD
#include <libtcod/fov.h>
#include <libtcod/path.h>
#endif

namespace {

qel::vector4 centre(int col, int row) { return qel::vector4(col * 10 + 5.0f, 0, row * 10 + 5.0f, 1); }

struct Grid {
    explicit Grid(int size) : size(size), blocked(std::size_t(size) * std::size_t(size))
    {
        std::mt19937 random{unsigned(size)};
        finder.resize(0, 0, float(size - 1) * 10, float(size - 1) * 10, 10);
        std::bernoulli_distribution block(0.25);
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x)
                if (block(random)) {
                    finder.occupy(nullptr, centre(x, z), 1);
                    blocked[std::size_t(z) * std::size_t(size) + std::size_t(x)] = true;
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
    // Found flags, waypoint counts and waypoint bits of every query.
    std::uint64_t checkSum()
    {
        std::uint64_t h = 14695981039346656037ull;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        for (const auto& [a, b] : queries) {
            const qel::vector4 from = centre(a.col, a.row), to = centre(b.col, b.row);
            mix(finder.findPath(&from, &to, nullptr));
            mix(finder.waypointCount());
            for (unsigned i = 0; i < finder.waypointCount(); ++i) {
                std::uint32_t x, z;
                std::memcpy(&x, &finder.waypoint(i)->x, 4);
                std::memcpy(&z, &finder.waypoint(i)->z, 4);
                mix(x);
                mix(z);
            }
        }
        return h;
    }

    int size;
    std::vector<bool> blocked;
    PathFinder finder;
    std::vector<std::pair<GridCell, GridCell>> queries;
};

void PathQuery(benchmark::State& state)
{
    Grid grid(int(state.range(0)));
    const std::uint64_t sum = grid.checkSum();
    std::vector<std::pair<qel::vector4, qel::vector4>> points;
    for (const auto& [a, b] : grid.queries) points.emplace_back(centre(a.col, a.row), centre(b.col, b.row));
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = points[k++ % points.size()];
        benchmark::DoNotOptimize(grid.finder.findPath(&a, &b, nullptr));
    }
    state.counters["leaves"] = double(grid.finder.regionGraph().leaves().size());
    char label[40];
    std::snprintf(label, sizeof label, "check sum %016" PRIx64, sum);
    state.SetLabel(label);
}

BENCHMARK(PathQuery)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// The region graph built anew from the same grids (the countdown's rebuild), with the first
// query after it, which takes the new graph over.
void GraphRebuild(benchmark::State& state)
{
    Grid grid(int(state.range(0)));
    const qel::vector4 from = centre(grid.queries[0].first.col, grid.queries[0].first.row);
    const qel::vector4 to = centre(grid.queries[0].second.col, grid.queries[0].second.row);
    for (auto _ : state) {
        grid.finder.rebuild();
        benchmark::DoNotOptimize(grid.finder.findPath(&from, &to, nullptr));
    }
}

BENCHMARK(GraphRebuild)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

#ifdef PATH_BENCH_WITH_LIBTCOD
// libtcod's A* over the cells themselves (diagonal steps cost 1.41), on the same grids and queries.
void LibtcodAStar(benchmark::State& state)
{
    Grid grid(int(state.range(0)));
    TCOD_Map* map = TCOD_map_new(grid.size, grid.size);
    for (int z = 0; z < grid.size; ++z)
        for (int x = 0; x < grid.size; ++x) {
            const bool free = !grid.blocked[std::size_t(z) * std::size_t(grid.size) + std::size_t(x)];
            TCOD_map_set_properties(map, x, z, free, free);
        }
    TCOD_path_t path = TCOD_path_new_using_map(map, 1.41f);
    std::size_t k = 0, found = 0;
    for (auto _ : state) {
        const auto& [a, b] = grid.queries[k++ % grid.queries.size()];
        const bool ok = TCOD_path_compute(path, a.col, a.row, b.col, b.row);
        found += ok;
        benchmark::DoNotOptimize(ok);
    }
    state.counters["found"] = double(found) / double(k);
    TCOD_path_delete(path);
    TCOD_map_delete(map);
}

BENCHMARK(LibtcodAStar)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
#endif

} // namespace
