// Setting up a world's terrain from a file: the largest grid a terrain file may name (2^18
// points over sides of about 10,240 units: the path grid at its largest too), from a header
// alone and from a whole file, and the sample faction's size of ground.
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "../skirmish/tests/terrain_file.h"
#include "src/world.h"

namespace {

std::string WriteTerrain(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file.string();
}

void SetTerrain(benchmark::State& state, float side, float cell, int points)
{
    const auto bytes = terrain_bytes(0, 0, side, side, cell,
                                     terrain_points(points, points, [](int c, int r) { return float((c * 7 + r * 3) % 50); }));
    const std::string file = WriteTerrain("terrain_load_bench.ter", bytes);
    for (auto _ : state) {
        World world;
        world.setTerrain(file);
    }
    std::filesystem::remove(file);
}

// 512 x 512 points 20.01 apart: the point limit and (almost) the side limit at once.
void LargestGridHeaderOnly(benchmark::State& state) { SetTerrain(state, 10240, 20.01f, 0); }
void LargestGridWholeFile(benchmark::State& state) { SetTerrain(state, 10240, 20.01f, 512); }
void SampleGround(benchmark::State& state) { SetTerrain(state, 2000, 20, 101); }

} // namespace

BENCHMARK(LargestGridHeaderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(LargestGridWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(SampleGround)->Unit(benchmark::kMillisecond);
