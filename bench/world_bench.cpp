// Frame step of the physics world: frames per second and cost per chip.
#include <benchmark/benchmark.h>

#include "platform/random.h"
#include "world/world.h"

using namespace world;

namespace {

void FreeChips(benchmark::State& state)
{
    const int chips = static_cast<int>(state.range(0));
    CWorld w(1.0f / 30, 10);
    for (int i = 0; i < chips; ++i) {
        CChip* c = w.AddChip(i % 2 ? kShapeCylinder : kShapeBox, false, 0.6f, 0.1f, 0.6f);
        c->m_vPos = {static_cast<float>(i % 32), 1000.0f + static_cast<float>(i / 32), 0};
        c->m_vAngMomentum = {0.1f, 0.2f, 0.3f};
        c->UpdateMatrices();
    }
    w.RestartRandom();
    for (auto _ : state) w.Step();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["chip-frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * chips, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(FreeChips)->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
