// World frames of big models resting on land: trees of eight hinged plates and loose plates, on a
// flat two-face land and on a land cut into 5 m cells (8192 faces). Prints ms per frame and a
// hash of every chip's state, so that two builds can be compared for speed and for bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "scene_chips.h"
#include "state_hash.h"
#include "world/world.h"

using namespace world;

namespace {

uint64_t ChipsHash(const CWorld& w)
{
    StateHash h;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        h.Mix(c.m_vPos);
        h.Mix(c.m_qRot);
        h.Mix(c.m_vMomentum);
        h.Mix(c.m_vAngMomentum);
    }
    return h.Value();
}

enum Scene { kTrees, kLoose };

void Frames(benchmark::State& state, Scene scene, int landCells, float cellSize)
{
    const int chips = static_cast<int>(state.range(0));
    CWorld w(1.0f / 30, 10);
    GridLand(w, landCells, cellSize);
    if (scene == kTrees) PlateTrees(w, chips / 8);
    else LoosePlates(w, chips);
    w.m_bBreaking = 0;
    w.RestartRandom();
    for (int f = 0; f < 30; ++f) w.Step(); // settled on the land
    for (auto _ : state) w.Step();
    // The last substep's contacts, one a plate point near the land, and the plates' mean height
    // (their points lie in their middle plane: about 0 at rest): to set beside
    // physics_anchor_bench's.
    int contacts = 0;
    double height = 0;
    for (int i = 0; i < w.m_nChips; ++i) {
        contacts += w.m_apChips[i]->m_nContacts;
        height += w.m_apChips[i]->m_vPos.y;
    }
    state.counters["chips"] = w.m_nChips;
    state.counters["faces"] = w.m_pLand->m_nFaces;
    state.counters["contacts"] = contacts;
    state.counters["height"] = height / w.m_nChips;
}

// The same scene stepped a fixed 60 frames; its hash tells whether two builds compute the same bits.
void Bits(benchmark::State& state, Scene scene, int landCells, float cellSize)
{
    uint64_t hash = 0;
    for (auto _ : state) {
        CWorld w(1.0f / 30, 10);
        GridLand(w, landCells, cellSize);
        if (scene == kTrees) PlateTrees(w, 64);
        else LoosePlates(w, 512);
        w.RestartRandom();
        for (int f = 0; f < 60; ++f) w.Step();
        hash = ChipsHash(w);
    }
    char text[32];
    std::snprintf(text, sizeof text, "hash %016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(text);
}

} // namespace

BENCHMARK_CAPTURE(Frames, trees_flat, kTrees, 1, 640.0f)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, trees_cells, kTrees, 64, 5.0f)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, loose_flat, kLoose, 1, 640.0f)->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frames, loose_cells, kLoose, 64, 5.0f)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bits, trees_cells, kTrees, 64, 5.0f)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bits, loose_cells, kLoose, 64, 5.0f)->Iterations(1)->Unit(benchmark::kMillisecond);
