#pragma once
// Model variables: the one channel between a model's keys, its scripts and its chips. Each
// variable is bound to chip and joint parameters (optionally negated) and written into them.

#include <cstdint>
#include <limits>

namespace model {

constexpr int kMaxModelVars = 256;
constexpr int kMaxVarTargets = 256; // room in the table
constexpr int kKeptVarTargets = 255; // bindings a variable follows; later ones are not recorded
constexpr float kNoMaximum = std::numeric_limits<float>::max();

struct CModelVar {
    uint8_t m_bChanged = 0; // a key, a script or a reset set the value since the last clear
    char m_szName[256] = {};
    float m_fMin = 0.0f;
    float m_fMax = kNoMaximum;
    float m_fDefault = 0.0f;
    float m_fValue = 0.0f;
    float m_fStep = 0.0f;
    float* m_apTargets[kMaxVarTargets] = {};
    uint8_t m_abNegate[kMaxVarTargets] = {};
    int32_t m_nDisplay = 1;  // 0 hides it from the HUD list and makes the writer add "disp=0"
    int32_t m_nChipName = 0; // 1 for a variable a chip's NAME made
    int32_t m_nTargets = 0;

    // Records a bound parameter; false (nothing recorded) once 255 are bound.
    bool AddTarget(float* target, bool negate);
    // value, or -value where negated, into every bound parameter.
    void WriteTargets() const;
    // value = maximum when above it, then minimum when below it.
    void Clamp();
};

extern CModelVar g_aModelVars[kMaxModelVars];
extern int32_t g_nModelVars;
// Frame counter of the model (scripts' _TICKS).
extern int32_t g_nTicks;

// The first of the g_nModelVars variables named exactly name; -1 when none.
int FindModelVariable(const char* name);
// "NAME" or "-NAME" of the first variable bound to address; null when none.
const char* BoundVariableName(const float* address, char* out, int outSize);
// Writes every variable (all 256) into its bound parameters.
void ApplyModelVariables();
// Each variable to its default, limited to [minimum, maximum] (maximum first); changed = 1.
void ResetModelVariables();
// Unchanged variables drift back to their defaults by |step|; then all are written out.
void RelaxModelVariables();
void ClearVariableChangedFlags();
// Empties the table for a new model: no variables, no bound parameters.
void ClearModelVariables();

} // namespace model
