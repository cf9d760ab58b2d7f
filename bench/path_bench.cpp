// Path queries on square grids with a quarter of the cells blocked at random: time per query,
// and a check sum of every route so that two builds can be seen to give the same results.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "src/sys/path_finder.h"

namespace {

qel::vector4 centre(int col, int row) { return qel::vector4(col * 10 + 5.0f, 0, row * 10 + 5.0f, 1); }

struct Grid {
    explicit Grid(int size)
    {
        std::mt19937 random{unsigned(size)};
        finder.resize(0, 0, float(size - 1) * 10, float(size - 1) * 10, 10);
        std::bernoulli_distribution block(0.25);
        std::vector<bool> blocked(std::size_t(size) * std::size_t(size));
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
                if (!blocked[std::size_t(z) * std::size_t(size) + std::size_t(x)]) return centre(x, z);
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
            mix(finder.findPath(&a, &b, nullptr));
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

    PathFinder finder;
    std::vector<std::pair<qel::vector4, qel::vector4>> queries;
};

void PathQuery(benchmark::State& state)
{
    Grid grid(int(state.range(0)));
    const std::uint64_t sum = grid.checkSum();
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = grid.queries[k++ % grid.queries.size()];
        benchmark::DoNotOptimize(grid.finder.findPath(&a, &b, nullptr));
    }
    state.counters["leaves"] = double(grid.finder.regionGraph().leaves().size());
    state.counters["checksum%1e6"] = double(sum % 1000000);
}

} // namespace

BENCHMARK(PathQuery)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);
