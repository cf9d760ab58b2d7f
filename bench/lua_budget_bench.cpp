// What one model "OnFrame" call costs when its script never returns on its own: spinning,
// catching its own errors in a loop. Each call ends at the instruction budget; its time is what
// such a script adds to every frame.
#include <benchmark/benchmark.h>

#include "script/lua_host.h"

namespace {

void Call(benchmark::State& state, const char* script)
{
    lua_State* L = script::CreateModelLuaState(script, "bench.txt");
    for (auto _ : state) script::CallModelLuaEvent(L, "OnFrame");
    script::CloseModelLuaState(L);
}

} // namespace

BENCHMARK_CAPTURE(Call, spinning, "function OnFrame() while true do end end")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Call, caught_errors, "function OnFrame() while true do pcall(error) end end")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Call, doing_little, "function OnFrame() local n = 0 for i = 1, 1000 do n = n + i end end")
    ->Unit(benchmark::kMillisecond);
