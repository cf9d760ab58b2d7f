#include "model/model_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_vars.h"
#include "platform/replace_file.h"
#include "world/world.h"

namespace model {

using world::CChip;
using world::CJoint;

std::string FormatModelNumber(float v)
{
    // The shortest digits that read back as the same float, in fixed notation, with a
    // decimal point whatever the locale.
    // Values made at run time may have left a float's range: the reader knows no infinity.
    if (std::isnan(v)) v = 0.0f;
    v = std::clamp(v, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

namespace {

class Writer {
public:
    std::string out;

    void Chip(CChip& chip, const CJoint* joint, int depth);

private:
    void Tabs(int depth) { out.append(static_cast<size_t>(depth), '\t'); }
    // "key=NAME" for a bound parameter, else "key=value" when it differs from its default.
    void Param(const char* key, const float* address, float value, float byDefault);
    void Number(const char* key, float value)
    {
        if (value != 0.0f) Add(std::string(key) + "=" + FormatModelNumber(value));
    }
    void Add(const std::string& item)
    {
        if (!m_first) out += ",";
        out += item;
        m_first = false;
    }
    void ChipParams(const CChip& chip, const CJoint* hinge, const CJoint* axle);
    static std::vector<std::string> Names(const CChip& chip);

    bool m_first = true;
};

void Writer::Param(const char* key, const float* address, float value, float byDefault)
{
    char name[300];
    if (BoundVariableName(address, name, sizeof name) != nullptr) Add(std::string(key) + "=" + name);
    else if (value != byDefault) Add(std::string(key) + "=" + FormatModelNumber(value));
}

// Each name given to the chip made a variable holding the chip's index: all are written, in
// the order read, so that a reload makes every one of them again; the chip's own name (the last
// one read) closes the list.
std::vector<std::string> Writer::Names(const CChip& chip)
{
    std::vector<std::string> names;
    int self = -1;
    for (int i = 0; i < g_nChips && self < 0; ++i)
        if (g_apChips[i] == &chip) self = i;
    for (int i = 0; i < g_nModelVars && self >= 0; ++i) {
        const CModelVar& v = g_aModelVars[i];
        if (v.m_nChipName != 1 || v.m_fDefault != static_cast<float>(self)) continue;
        names.emplace_back(v.m_szName);
    }
    if (chip.m_szName[0] != '\0' &&
        (names.empty() || std::strncmp(names.back().c_str(), chip.m_szName, sizeof chip.m_szName - 1) != 0))
        names.emplace_back(chip.m_szName);
    return names;
}

// hinge: the chip's own joint (for a wheel the hinge that holds its axle); axle: a wheel's own
// joint; both null for a core.
void Writer::ChipParams(const CChip& chip, const CJoint* hinge, const CJoint* axle)
{
    m_first = true;
    out += "(";
    const std::vector<std::string> names = Names(chip);
    const auto addNames = [&] {
        for (const std::string& n : names) Add("name=" + n);
    };
    // A parameter bound to one of the chip's own names reads back bound only when the name comes
    // first; otherwise the names keep their place after "effect".
    bool ownNameFirst = false;
    for (const float* f : {hinge != nullptr ? &hinge->m_fAngle : nullptr, &chip.m_fPower,
                           axle != nullptr ? &axle->m_fBrake : nullptr, hinge != nullptr ? &hinge->m_fSpring : nullptr,
                           hinge != nullptr ? &hinge->m_fDamper : nullptr, &chip.m_fColour, &chip.m_fEffect}) {
        char bound[300];
        if (f == nullptr || BoundVariableName(f, bound, sizeof bound) == nullptr) continue;
        const char* name = bound[0] == '-' ? bound + 1 : bound;
        ownNameFirst = ownNameFirst || std::find(names.begin(), names.end(), name) != names.end();
    }
    if (ownNameFirst) addNames();
    if (hinge != nullptr) Param("angle", &hinge->m_fAngle, hinge->m_fAngle, 0.0f);
    // The option of a wheel (and a cowl's option 2) makes the chip anew, its power 0: it goes
    // before the power so that the power reads back.
    const bool remade = world::IsWheelType(chip.m_nType) || (chip.m_nType == world::kTypeCowl && chip.m_fOption == 2.0f);
    if (remade) Number("option", chip.m_fOption);
    Param("power", &chip.m_fPower, chip.m_fInitPower, 0.0f);
    if (axle != nullptr) Param("brake", &axle->m_fBrake, axle->m_fBrake, 0.0f);
    if (hinge != nullptr) {
        // What the reader gives a joint without them: a cowl's fixed joint has neither.
        const bool fixed = hinge->m_nKind == world::kJointFixed;
        Param("spring", &hinge->m_fSpring, hinge->m_fSpring, fixed ? 0.0f : 1.0f);
        Param("dumper", &hinge->m_fDamper, hinge->m_fDamper, fixed ? 0.0f : 0.5f);
    }
    char name[300];
    if (BoundVariableName(&chip.m_fColour, name, sizeof name) != nullptr) {
        Add(std::string("color=") + name);
    } else if (chip.m_fColour != 16777215.0f) {
        // A colour that is no 24-bit value is kept as the number it is.
        const float c = chip.m_fColour;
        if (c >= 0.0f && c <= 16777215.0f && c == std::trunc(c)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(c));
            Add(std::string("color=") + hex);
        } else {
            Add(std::string("color=") + FormatModelNumber(c));
        }
    }
    if (!remade) Number("option", chip.m_fOption);
    Param("effect", &chip.m_fEffect, chip.m_fEffect, 0.0f);
    if (!ownNameFirst) addNames();
    Param("user1", &chip.m_fUser1, chip.m_fUser1, 0.0f);
    Number("user2", chip.m_fUser2);
    out += ") {";
}

// A joint's child, or the child breaking cut off.
CChip* ChildOf(const CJoint& j) { return j.m_pChild != nullptr ? j.m_pChild : j.m_pDetached; }

void Writer::Chip(CChip& chip, const CJoint* joint, int depth)
{
    const ChipTypeInfo* type = ChipTypeByCode(chip.m_nType);
    if (type == nullptr) return;
    CChip* wheel = nullptr;
    const CJoint* wheelJoint = nullptr;
    if (chip.m_nType == kTypeAxle) {
        for (int i = 0; i < chip.m_nJoints && wheel == nullptr; ++i) {
            wheel = ChildOf(chip.m_aJoints[i]);
            wheelJoint = &chip.m_aJoints[i];
        }
        if (wheel == nullptr) return;
    }
    Tabs(depth);
    if (chip.m_nType == world::kTypeCore) {
        out += "Core";
        ChipParams(chip, nullptr, nullptr);
    } else if (wheel != nullptr) {
        out += ChipSideLetter(chip.m_nDir);
        out += ":";
        out += ChipTypeByCode(wheel->m_nType)->title;
        ChipParams(*wheel, joint, wheelJoint);
    } else {
        out += ChipSideLetter(chip.m_nDir);
        out += ":";
        out += type->title;
        ChipParams(chip, joint, nullptr);
    }
    out += "\n";
    CChip& parent = wheel != nullptr ? *wheel : chip;
    for (int i = 0; i < parent.m_nJoints; ++i)
        if (CChip* child = ChildOf(parent.m_aJoints[i])) Chip(*child, &parent.m_aJoints[i], depth + 1);
    Tabs(depth);
    out += "}\n";
}

} // namespace

std::string ModelText(const std::tm& when)
{
    char line[128];
    std::string out = "// Quillmorax\n";
    std::snprintf(line, sizeof line, "// %d/%d/%d %d:%d:%d\n", when.tm_mon + 1, when.tm_mday, when.tm_year + 1900,
                  when.tm_hour, when.tm_min, when.tm_sec);
    out += line;
    out += "Val {\n";
    for (int i = 0; i < g_nModelVars; ++i) {
        const CModelVar& v = g_aModelVars[i];
        if (v.m_nChipName) continue;
        out += "\t" + std::string(v.m_szName) + "(default=" + FormatModelNumber(v.m_fDefault) +
               ", step=" + FormatModelNumber(v.m_fStep);
        if (v.m_fMax < kNoMaximum) out += ", max=" + FormatModelNumber(v.m_fMax);
        if (v.m_fMin != 0.0f) out += ", min=" + FormatModelNumber(v.m_fMin);
        out += v.m_nDisplay == 0 ? ", disp=0)\n" : ")\n";
    }
    out += "}\nKey {\n";
    for (int k = 0; k < kModelKeys; ++k) {
        const CModelKey& key = g_aModelKeys[k];
        std::string bindings;
        for (int j = 0; j < key.m_nBindings; ++j) {
            const int v = key.m_anVar[j];
            if (v < 0 || v >= g_nModelVars) continue; // bound to no variable
            if (!bindings.empty()) bindings += ", ";
            bindings += std::string(g_aModelVars[v].m_szName) + "(step=" + FormatModelNumber(key.m_afStep[j]) + ")";
        }
        if (!bindings.empty()) out += "\t" + std::to_string(k) + ":" + bindings + "\n";
    }
    out += "}\nBody {\n";
    Writer w;
    if (world::g_pWorld != nullptr)
        for (int i = 0; i < world::g_pWorld->m_nChips; ++i) {
            CChip& c = *world::g_pWorld->m_apChips[i];
            // Trees grow from the cores; cut-off parts are written where they were joined.
            if (c.IsTop() && c.m_nType == world::kTypeCore) w.Chip(c, nullptr, 1);
        }
    out += w.out;
    out += "}\n";
    // The script as it was read: the reader takes the block back to the same text.
    if (g_nModelScriptKind == 1)
        out += "Lua {" + g_szModelScript + "}\n";
    else if (!g_szModelScript.empty())
        out += "Script {" + g_szModelScript + "}\n";
    return out;
}

ModelResult SaveModelFile(const std::string& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    const std::string text = ModelText(when);
    if (const platform::WriteResult written = platform::ReplaceFile(path, text); !written)
        return {kModelFileNotOpen, written.message};
    return {};
}

} // namespace model
