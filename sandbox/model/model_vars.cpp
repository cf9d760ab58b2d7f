/*
 * Keeps the model's variables in a fixed table and copies their values into the chip and joint
 * parameters bound to them. The relax step leaves values flagged as changed alone, moves the
 * others toward their defaults and writes all of them out. A flagged value starts to drift only
 * after the flags are cleared.
 */
#include "model/model_vars.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace model {

CModelVar g_aModelVars[kMaxModelVars];
int32_t g_nModelVars = 0;
int32_t g_nTicks = 0;

bool CModelVar::AddTarget(float* target, bool negate)
{
    if (m_nTargets >= kKeptVarTargets) return false;
    m_apTargets[m_nTargets] = target;
    m_abNegate[m_nTargets] = negate ? 1 : 0;
    ++m_nTargets;
    return true;
}

void CModelVar::WriteTargets() const
{
    for (int i = 0; i < m_nTargets; ++i) *m_apTargets[i] = m_abNegate[i] ? -m_fValue : m_fValue;
}

void CModelVar::Clamp()
{
    // The minimum comes last and wins when the limits cross: maximum 3, minimum 5 and value 4 give
    // 5.
    if (m_fValue > m_fMax) m_fValue = m_fMax;
    if (m_fValue < m_fMin) m_fValue = m_fMin;
}

int FindModelVariable(const char* name)
{
    for (int i = 0; i < g_nModelVars; ++i)
        if (std::strcmp(g_aModelVars[i].m_szName, name) == 0) return i;
    return -1;
}

const char* BoundVariableName(const float* address, char* out, int outSize)
{
    for (const CModelVar& v : g_aModelVars)
        for (int i = 0; i < v.m_nTargets; ++i)
            if (v.m_apTargets[i] == address) {
                std::snprintf(out, static_cast<size_t>(outSize), "%s%s", v.m_abNegate[i] ? "-" : "", v.m_szName);
                return out;
            }
    return nullptr;
}

void ApplyModelVariables()
{
    for (const CModelVar& v : g_aModelVars) v.WriteTargets();
}

void ResetModelVariables()
{
    for (int i = 0; i < g_nModelVars; ++i) {
        CModelVar& v = g_aModelVars[i];
        v.m_fValue = v.m_fDefault;
        v.Clamp();
        v.m_bChanged = 1;
    }
}

void RelaxModelVariables()
{
    for (CModelVar& v : g_aModelVars) {
        if (v.m_bChanged) continue;
        const float step = std::fabs(v.m_fStep);
        if (v.m_fValue > v.m_fDefault) {
            // With default 0 and step 0.4 a value of 1 goes to 0.6, 0.2 and 0, never past the
            // default.
            v.m_fValue -= step;
            if (v.m_fValue < v.m_fDefault) v.m_fValue = v.m_fDefault;
        }
        if (v.m_fValue < v.m_fDefault) {
            v.m_fValue += step;
            if (v.m_fValue > v.m_fDefault) v.m_fValue = v.m_fDefault;
        }
    }
    ApplyModelVariables();
}

void ClearVariableChangedFlags()
{
    for (CModelVar& v : g_aModelVars) v.m_bChanged = 0;
}

void ClearModelVariables()
{
    // Every entry drops its bindings, because ApplyModelVariables walks the whole table and would
    // still write through the old pointers.
    for (CModelVar& v : g_aModelVars) v.m_nTargets = 0;
    g_nModelVars = 0;
}

} // namespace model
