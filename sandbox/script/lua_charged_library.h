#pragma once
// The library functions that loop in C over sizes a script chooses, charged to the host call's
// budget before or while they loop (string.byte, string.char, unpack, table.insert,
// table.remove, table.concat, table.maxn, print, collectgarbage; a C function handed to
// table.sort, table.foreach or table.foreachi is charged at every call; string.rep builds its
// result without a loop over the count, its bytes charged as it allocates them), and no way for
// a script to make a finalizer, which Lua runs with the budget's count hook off: newproxy is not
// there. What the functions answer is the library's own.

struct lua_State;

namespace script {

// What one comparison of table.sort without an order function costs, and one call of a C
// function the library calls once an element: each is a C call through the stack, as long as
// several instructions.
constexpr long kSortComparisonCost = 10;
constexpr long kChargedCallCost = 20;
// What moving one element (table.insert, table.remove), joining one (table.concat) and visiting
// one entry of a table (table.maxn) cost.
constexpr long kMovedElementCost = 3;
// What one value pushed (unpack, string.byte) or taken (string.char) costs.
constexpr long kPushedValueCost = 2;
constexpr long kJoinedElementCost = 10;
constexpr long kVisitedEntryCost = 8;
// Bytes of a full collection charged as one step.
constexpr long kCollectBytesPerStep = 16;
// The collector's step multiplier a script may set, at most: past it one allocation could run a
// whole collection.
constexpr int kMaxGcStepMultiplier = 1000;
// Bytes a loader reads, or print writes, charged as one step.
constexpr long kTextBytesPerStep = 4;

// Replaces the functions above in the opened string, base and table libraries.
void OpenChargedLibrary(lua_State* L);

} // namespace script
