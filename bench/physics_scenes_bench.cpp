// World frames of big models resting on land: trees of eight hinged plates and loose plates, on a
// flat two-face land and on a land cut into 5 m cells (8192 faces). Prints ms per frame and a
// hash of every chip's state, so that two builds can be compared for speed and for bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "scene_chips.h"
#include "state_hash.h"
#include "world/land.h"
#include "world/world.h"

using namespace world;

namespace {

// A square land of cells x cells quads of the given size, centred on the origin at height 0.
void GridLand(CWorld& w, int cells, float size)
{
    const int n = cells + 1;
    CLand* land = w.CreateLand(n * n, 2 * cells * cells);
    const float half = cells * size / 2;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            land->m_pVertices[z * n + x].m_vPos = {x * size - half, 0.0f, z * size - half};
    int f = 0;
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
            // Clockwise seen from above, so that the normals point up.
            int32_t* i0 = land->m_pFaces[f++].m_anIndex;
            i0[0] = a; i0[1] = c; i0[2] = b;
            int32_t* i1 = land->m_pFaces[f++].m_anIndex;
            i1[0] = b; i1[1] = c; i1[2] = d;
        }
    for (int i = 0; i < land->m_nFaces; ++i) {
        land->m_pFaces[i].m_fDFactor = land->m_pFaces[i].m_fCFactor = 1.0f;
    }
    BuildLandFaces(*land);
    w.m_nFrame = -1;
}

CChip* Plate(CWorld& w, const CVector3& at)
{
    CChip* c = ScenePlate(w, at);
    c->m_nMesh = 1;
    return c;
}

// Chips placed on a square grid of cells of 'spacing' metres, count of them.
CVector3 GridPlace(int i, int count, float spacing)
{
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float half = (side - 1) * spacing / 2;
    return {(i % side) * spacing - half, 0.3f, (i / side) * spacing - half};
}

void Trees(CWorld& w, int trees)
{
    for (int t = 0; t < trees; ++t) {
        const CVector3 at = GridPlace(t, trees, 8.0f);
        CChip* prev = Plate(w, at);
        prev->m_nType = t == 0 ? 0 : 1;
        for (int k = 1; k < 8; ++k) {
            CChip* next = Plate(w, at + CVector3(0, 0, -0.6f * k));
            w.ConnectHinge(*prev, {0, 0, -0.3f}, *next, {0, 0, 0.3f}, {-1, 0, 0}, 0, 1, 0.5f);
            prev = next;
        }
    }
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]->IsTop()) w.m_apChips[i]->ComputeTreeCentre();
}

void Loose(CWorld& w, int chips)
{
    for (int i = 0; i < chips; ++i) Plate(w, GridPlace(i, chips, 1.5f));
}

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
    if (scene == kTrees) Trees(w, chips / 8);
    else Loose(w, chips);
    w.m_bBreaking = 0;
    w.RestartRandom();
    for (int f = 0; f < 30; ++f) w.Step(); // settled on the land
    for (auto _ : state) w.Step();
    state.counters["chips"] = w.m_nChips;
    state.counters["faces"] = w.m_pLand->m_nFaces;
}

// The same scene stepped a fixed 60 frames; its hash tells whether two builds compute the same bits.
void Bits(benchmark::State& state, Scene scene, int landCells, float cellSize)
{
    uint64_t hash = 0;
    for (auto _ : state) {
        CWorld w(1.0f / 30, 10);
        GridLand(w, landCells, cellSize);
        if (scene == kTrees) Trees(w, 64);
        else Loose(w, 512);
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
