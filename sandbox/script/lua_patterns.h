#pragma once
// The string library's pattern functions (find, match, gmatch, gsub) with a matcher of our own
// that counts its steps against the host call's budget. Backtracking grows exponentially with a
// pattern, so the steps are counted rather than the subject bounded. The patterns mean what the
// Lua 5.1 manual says; only a pattern nested deeper than kMaxPatternDepth (where the library's
// own matcher would run out of stack) fails, with "pattern too complex".

struct lua_State;

namespace script {

// Quantifiers and captures a match may have open at once.
constexpr int kMaxPatternDepth = 1000;
// Matching steps charged to the budget at once, and what one step costs: a step takes about as
// long as two instructions.
constexpr long kPatternStepsPerCharge = 1024;
constexpr long kPatternStepCost = 2;

// Puts the counted find, match, gmatch, gsub (and gfind where the library has it) into the
// table at index.
void OpenCountedPatterns(lua_State* L, int index);

// Matching steps made since the program started, charged or not.
long long PatternStepsMade();

} // namespace script
