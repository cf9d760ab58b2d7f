#pragma once
// The line script's table of builtin functions: chips, balls, joints, keys, mouse, joystick,
// the onboard-camera image, the application's counters, line drawing and common math.

#include <cstdint>

#include "script/script_pen.h"
#include "world/chip.h"

namespace script {

struct CScriptBuiltin {
    const char* m_szName; // upper case, leading "_"; "???" closes the table
    double (*m_pf0)();
    double (*m_pf1)(double);
    double (*m_pf2)(double, double);
    double (*m_pf3)(double, double, double);
    int32_t m_nArgs; // 0 to 3; only the matching function is set

    double Call(const double args[3]) const;
};

constexpr int kLineScriptBuiltins = 121;
// The builtins in their fixed order, then the end record "???".
extern const CScriptBuiltin g_aScriptBuiltins[kLineScriptBuiltins + 1];

// Row of the builtin named exactly name; -1 when there is none.
int FindLineScriptBuiltin(const char* name);

// The line script's pen (the Lua states have their own).
extern CScriptPen g_LineScriptPen;

// The chip or ball an index names under the line script's rule: the number itself must lie
// in 0 <= i < count before it is truncated; null otherwise or when the slot is empty.
world::CChip* LineScriptChip(double i);
world::CChip* LineScriptBall(double b);

} // namespace script
