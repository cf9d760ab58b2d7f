// Loading key-frame models into sampled frames: a 2,048-triangle sheet over 60 frames (two keys,
// or a key every frame), the same sheet over the most frames a two-key file of its size may
// give, and the costliest load a file of a few bytes may ask for (one triangle over as many
// frames as the budget lets through).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../skirmish/tests/avx_writer.h"
#include "qel/i3d/cached_animated_model.h"

namespace {

std::string WriteAvx(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file.string();
}

void Load(benchmark::State& state, const Avx& avx)
{
    const std::string file = WriteAvx("model_load_bench.avx", avx.bytes);
    std::size_t frames = 0;
    for (auto _ : state) {
        qel::CachedAnimatedModel model;
        if (!model.load(file)) state.SkipWithError("refused");
        frames = model.animations.empty() ? 0 : model.animations.begin()->second.frames.size();
    }
    state.counters["frames"] = double(frames);
    state.counters["file_KiB"] = double(avx.bytes.size()) / 1024;
    std::filesystem::remove(file);
}

void Sheet2048TwoKeys60Frames(benchmark::State& state) { Load(state, sheet_avx(32, 32, {0, 60})); }

void Sheet2048KeyEveryFrame60Frames(benchmark::State& state)
{
    std::vector<float> times;
    for (int t = 0; t <= 60; ++t) times.push_back(float(t));
    Load(state, sheet_avx(32, 32, times));
}

void Sheet2048TwoKeys400Frames(benchmark::State& state) { Load(state, sheet_avx(32, 32, {0, 400})); }

void OneTriangleMostFrames(benchmark::State& state)
{
    // Work a frame of one triangle: overhead, 3 vertices, 3 corners, 3 pairs.
    Avx probe({0, 1, 2}, 3);
    probe.record("walk", {{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
    const std::uint64_t allowed = qel::CachedAnimatedModel::kBaseWork +
                                  qel::CachedAnimatedModel::kWorkPerFileByte * probe.bytes.size();
    const float frames = float(allowed / (qel::CachedAnimatedModel::kFrameOverhead + 9));
    Avx avx({0, 1, 2}, 3);
    avx.record("walk", {{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {frames, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}});
    Load(state, avx);
}

} // namespace

BENCHMARK(Sheet2048TwoKeys60Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(Sheet2048KeyEveryFrame60Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(Sheet2048TwoKeys400Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(OneTriangleMostFrames)->Unit(benchmark::kMillisecond);
