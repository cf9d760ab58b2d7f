// What one model "OnFrame" call costs when its script never returns on its own: spinning,
// catching its own errors in a loop, or starting work that runs in C (finalizers, patterns
// that backtrack, a loader's pieces, library loops). Each call ends at the instruction budget
// or the memory bound; its time is what such a script adds to every frame. The counters give
// the state's peak bytes and the process's peak resident size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "script/lua_host.h"

namespace {

double PeakResidentBytes()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    // Linux gives ru_maxrss in KiB. It is a high-water mark for the whole process and never falls,
    // so a benchmark run after others also shows their peak; filter to one case to see its own.
    return static_cast<double>(use.ru_maxrss) * 1024.0;
}

void Call(benchmark::State& state, const char* script)
{
    lua_State* L = script::CreateModelLuaState(script, "bench.txt");
    // Untimed, so scripts build their tables and strings in OnInit and only OnFrame is measured.
    script::CallModelLuaEvent(L, "OnInit");
    // The same state serves all iterations, so what one OnFrame leaves behind is there for the
    // next.
    for (auto _ : state) script::CallModelLuaEvent(L, "OnFrame");
    state.counters["state_peak_bytes"] = static_cast<double>(script::LuaUse(L).peakBytes);
    state.counters["process_peak_bytes"] = PeakResidentBytes();
    script::CloseModelLuaState(L);
}

// Building a state from script, then closing it.
void BuildAndClose(benchmark::State& state, const char* script)
{
    // Closing is inside the timed loop because finalizers of objects still alive run then.
    for (auto _ : state) script::CloseModelLuaState(script::CreateModelLuaState(script, "bench.txt"));
    state.counters["process_peak_bytes"] = PeakResidentBytes();
}

} // namespace

BENCHMARK_CAPTURE(Call, spinning, "function OnFrame() while true do end end")->Unit(benchmark::kMillisecond);
// Each pass raises an error and catches it. A budget stop raised as an ordinary error inside pcall
// would be caught the same way, and the loop would go on.
BENCHMARK_CAPTURE(Call, caught_errors, "function OnFrame() while true do pcall(error) end end")
    ->Unit(benchmark::kMillisecond);
// A thousand additions and a normal return: the cost of a modest script, to compare the others
// with.
BENCHMARK_CAPTURE(Call, doing_little, "function OnFrame() local n = 0 for i = 1, 1000 do n = n + i end end")
    ->Unit(benchmark::kMillisecond);

// Clearing p leaves the proxy unreachable, so the full collection runs its endless finalizer
// inside OnFrame.
BENCHMARK_CAPTURE(Call, finalizer_collected,
                  "function OnFrame() local p = newproxy(true) getmetatable(p).__gc = function() while true do end end "
                  "p = nil collectgarbage() end")
    ->Unit(benchmark::kMillisecond);
// The global keeps the proxy reachable, so its finalizer waits until the state is closed.
BENCHMARK_CAPTURE(BuildAndClose, finalizer_at_close,
                  "keep = newproxy(true) getmetatable(keep).__gc = function() while true do end end")
    ->Unit(benchmark::kMillisecond);

// With no 'b' to find, the three lazy items try every split: about 565 million from the first
// position alone.
BENCHMARK_CAPTURE(Call, pattern_lazy_backtracking, "function OnFrame() string.find(string.rep('a', 1500), '.-.-.-b') end")
    ->Unit(benchmark::kMillisecond);
// Twelve greedy items can share 40 characters in about 2 * 10^11 ways, and all fail for want of a
// 'b'.
BENCHMARK_CAPTURE(Call, pattern_greedy_backtracking,
                  "function OnFrame() string.match(string.rep('a', 40), string.rep('a*', 12) .. 'b') end")
    ->Unit(benchmark::kMillisecond);
// No bracket ever closes, so each start scans to the end: 20,000 + 19,999 + ... + 1, about 200
// million characters.
BENCHMARK_CAPTURE(Call, pattern_balance,
                  "function OnFrame() string.find(string.rep('(', 20000), '%b()') end")
    ->Unit(benchmark::kMillisecond);
// The text matches 1,000 characters before the final 'b' fails, at each of 999,000 positions. The
// last argument turns patterns off, so this is plain comparison.
BENCHMARK_CAPTURE(Call, pattern_plain, "function OnInit() s = string.rep('a', 1000000) p = string.rep('a', 1000) .. 'b' end "
                                       "function OnFrame() while true do s:find(p, 1, true) end end")
    ->Unit(benchmark::kMillisecond);

// The pieces join into one name of up to 1,500 MiB, which the lexer has to buffer whole; the nil
// after piece 1,500 ends the input.
BENCHMARK_CAPTURE(Call, loader_pieces,
                  "function OnInit() piece = string.rep('x', 1048576) end function OnFrame() local n = 0 "
                  "load(function() n = n + 1 if n <= 1500 then return piece end end) end")
    ->Unit(benchmark::kMillisecond);
// The chunk is one comment and compiles to nothing, so nearly all the work is in the lexer and few
// script instructions run.
BENCHMARK_CAPTURE(Call, loadstring_comment, "function OnInit() big = '--' .. string.rep('x', 4000000) end "
                                            "function OnFrame() while true do loadstring(big) end end")
    ->Unit(benchmark::kMillisecond);

// The result is empty however large the count, so memory use can't end it.
BENCHMARK_CAPTURE(Call, rep_empty, "function OnFrame() string.rep('', 1e9) end")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Call, rep_loop, "function OnFrame() while true do string.rep('xy', 100000) end end")
    ->Unit(benchmark::kMillisecond);
// Both calls shift 100,000 elements in C, and a completed pass leaves the table as it was.
BENCHMARK_CAPTURE(Call, insert_at_front,
                  "function OnInit() t = {} for i = 1, 100000 do t[i] = i end end "
                  "function OnFrame() while true do table.insert(t, 1, 0) table.remove(t, 1) end end")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Call, concat_empty_strings,
                  "function OnInit() t = {} for i = 1, 100000 do t[i] = '' end end "
                  "function OnFrame() while true do table.concat(t) end end")
    ->Unit(benchmark::kMillisecond);
// All keys are negative, yet maxn has to visit each of them to find that the result is 0.
BENCHMARK_CAPTURE(Call, maxn_loop,
                  "function OnInit() t = {} for i = 1, 100000 do t[-i] = i end end "
                  "function OnFrame() while true do table.maxn(t) end end")
    ->Unit(benchmark::kMillisecond);
// The comparison is itself a C function, so the sort runs no script instructions between its
// steps. It is true only for equal values and so gives no real order.
BENCHMARK_CAPTURE(Call, sort_with_c_function,
                  "function OnInit() t = {} for i = 1, 150000 do t[i] = i end end "
                  "function OnFrame() table.sort(t, rawequal) end")
    ->Unit(benchmark::kMillisecond);
// 7919 and 150,000 have no common factor, so the values are 0 to 149,999 once each, scrambled:
// 7919, 15838 and so on. A sort that completes leaves later calls an ordered table.
BENCHMARK_CAPTURE(Call, sort_numbers,
                  "function OnInit() t = {} for i = 1, 150000 do t[i] = (i * 7919) % 150000 end end "
                  "function OnFrame() table.sort(t) end")
    ->Unit(benchmark::kMillisecond);
// string.byte gets the index as its text and 1000 as the position, past the end, so it returns
// nothing; foreachi stops only at a non-nil result and therefore visits all elements.
BENCHMARK_CAPTURE(Call, foreach_with_c_function,
                  "function OnInit() t = {} for i = 1, 100000 do t[i] = 1000 end end "
                  "function OnFrame() while true do table.foreachi(t, string.byte) end end")
    ->Unit(benchmark::kMillisecond);
// All 100,000 tables stay reachable, so each full collection marks every one and frees none of
// them.
BENCHMARK_CAPTURE(Call, collect_a_big_heap,
                  "function OnInit() keep = {} for i = 1, 100000 do keep[i] = {} end end "
                  "function OnFrame() while true do collectgarbage() end end")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Call, unpack_loop,
                  "function OnInit() t = {} for i = 1, 7000 do t[i] = i end end "
                  "function OnFrame() while true do unpack(t) end end")
    ->Unit(benchmark::kMillisecond);
