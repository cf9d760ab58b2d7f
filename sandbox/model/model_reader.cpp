/*
 * Builds a model from its text: variables first, then key bindings, the tree of chips and last the
 * script. The order is needed because keys and chip parameters look their variables up by name
 * while they are read. One class serves two passes: checking follows the grammar and counts
 * without touching the world, building fills the global tables and makes the chips. ReadModel
 * checks on a copy of the lexer before it builds. Error codes travel up unchanged, zero meaning
 * success, until ModelFailure adds line and message.
 */
#include "model/model_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_vars.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "world/world.h"

namespace model {

using world::CChip;
using world::CJoint;
using world::CVector3;

std::string g_szModelScript;
std::string g_szModelFileName;
// 1 for a Lua text in g_szModelScript, 0 for a line script and also for a model without any
// script.
int32_t g_nModelScriptKind = 0;
int32_t g_nModelLine = 0;
int32_t g_nModelReadChips = 0;
// Counts building passes only; a text refused by the check before it does not raise it.
uint32_t g_nModelBuilds = 0;

namespace {

ModelScriptHost g_defaultHost;
// Never null: SetModelScriptHost puts the default host back for a null one, so the calls below
// need no test.
ModelScriptHost* g_pHost = &g_defaultHost;

constexpr int kMaxChildren = world::kMaxJoints;
constexpr size_t kMaxChipName = sizeof(CChip::m_szName) - 1;

enum class Param { Angle, Spring, Damper, Brake, Power, Colour, Effect, Option, User1, User2, Name, Unknown };

Param ParamOf(const std::string& w)
{
    if (w == "ANGLE") return Param::Angle;
    if (w == "SPRING") return Param::Spring;
    if (w == "DAMPER" || w == "DUMPER") return Param::Damper;
    if (w == "BRAKE" || w == "BREAK") return Param::Brake;
    if (w == "POWER") return Param::Power;
    if (w == "COLOR") return Param::Colour;
    if (w == "EFFECT") return Param::Effect;
    if (w == "OPTION") return Param::Option;
    if (w == "USER1") return Param::User1;
    if (w == "USER2") return Param::User2;
    if (w == "NAME") return Param::Name;
    return Param::Unknown;
}

// A parameter's value token: a number, or a variable (possibly negated).
struct Value {
    float number = 0.0f;
    bool isVar = false;
    bool negate = false;
    std::string text; // the value token's text (a variable's name)
};

// One pass over one text. The counters are not reset, so each pass needs a new Reader; the lexer
// is held by reference, which shows the caller how far the pass got.
class Reader {
public:
    // cowlRule: a non-cowl child of a cowl is an error (checking reads that callers ask for).
    Reader(ModelLexer& lex, bool check, bool cowlRule)
        : m_lex(lex), m_check(check), m_cowlRule(cowlRule), m_world(world::g_pWorld)
    {
    }
    int Read();
    int Made() const { return m_made; }

private:
    int Next() { return m_kind = m_lex.NextModelToken(&m_tok); }
    bool IsWord(const char* w) const { return m_kind == kTokIdent && m_tok == w; }
    bool IsChar(int c) const { return m_kind == c; }

    // An attribute list up to ")": keyword, one unchecked token (normally "="), value;
    // separated by ",". take(keyword) handles the value token and is false for an unknown
    // keyword, which gives the error code unknown.
    template <class Take> int ReadAttributes(int unknown, Take take)
    {
        // For "(MIN=0, MAX=5)" take sees MIN with the token 0, then MAX with 5. An unclosed list
        // ends in an error, since the end of the text is no identifier.
        for (;;) {
            Next();
            if (IsChar(')')) return 0;
            if (IsChar(',')) continue;
            if (m_kind != kTokIdent) return unknown;
            const std::string word = m_tok;
            Next();
            Next();
            if (!take(word)) return unknown;
        }
    }
    int ReadVariables();
    int ReadKeys();
    int ReadBody(int parent, int32_t parentType, bool topLevel);
    int ReadEntry(int parent, int32_t parentType, bool topLevel);
    int ReadParameters(int self, int32_t type, CChip* chip, CJoint* joint, CJoint* axle);
    int ReadValue(Value* v);
    int Apply(Param p, const Value& v, int self, CChip* chip, CJoint* joint, CJoint* axle);
    void ReadScript();
    void OpenScriptBrace();
    void ReadLineScript();
    void ReadLuaScript();
    void Bind(float* target, const Value& v);

    ModelLexer& m_lex;
    bool m_check;
    bool m_cowlRule;
    world::CWorld* m_world;
    std::string m_tok;
    int m_kind = 0;
    int m_vars = 0;
    // Counted here as well as in g_aModelKeys because a checking pass stores no bindings yet must
    // find the same limit.
    int m_bindings[kModelKeys] = {};
    int m_made = 0; // chips made (or, when checking, that a building read would make)
    int m_children[kMaxModelChips] = {};
};

int Reader::Read()
{
    // Variables keep pointers to the chip fields they write to, so chips and variables are emptied
    // together. The script is cleared too because a text without one would otherwise keep the
    // earlier model's.
    if (!m_check) {
        m_world->ClearChips();
        ClearModelKeys();
        ClearModelVariables();
        g_pHost->CloseModelLuaState();
        g_nChips = 0;
        for (CChip*& c : g_apChips) c = nullptr;
        g_szModelScript.clear();
        g_nModelScriptKind = 0;
    }
    if (int e = ReadVariables()) return e;
    if (int e = ReadKeys()) return e;
    Next();
    if (!IsWord("BODY")) return kModelNoBodyBlock;
    Next();
    if (IsChar('{')) {
        if (int e = ReadBody(0, -1, true)) return e;
        if (!m_check)
            for (int i = 0; i < m_world->m_nChips; ++i)
                if (m_world->m_apChips[i]->m_nType == world::kTypeCore) m_world->m_apChips[i]->Reset();
        // ReadScript tests this token for SCRIPT or LUA without reading another.
        Next();
    }
    // A check ends before the script, so a fault in the script's text does not refuse a model.
    if (m_check) return 0;
    ReadScript();
    return 0;
}

int Reader::ReadVariables()
{
    Next();
    if (!IsWord("VAL") && !IsWord("VAR")) return kModelNoValBlock;
    Next();
    if (!IsChar('{')) return kModelNeedOpenBrace;
    for (;;) {
        Next();
        if (IsChar('}')) return 0;
        if (m_kind != kTokIdent) return kModelNeedCloseBrace;
        if (m_vars >= kMaxModelVars) return kModelTooManyVars;
        CModelVar var;
        std::strncpy(var.m_szName, m_tok.c_str(), sizeof(var.m_szName) - 1);
        Next();
        if (!IsChar('(')) return kModelNeedOpenParen;
        // The comma operator drops the parse result: a known word whose value is no number is
        // accepted and leaves the field unchanged.
        const int e = ReadAttributes(kModelUnknownVarWord, [this, &var](const std::string& word) {
            if (word == "DEFAULT") return ParseModelFloat(m_tok, &var.m_fDefault), true;
            if (word == "MIN") return ParseModelFloat(m_tok, &var.m_fMin), true;
            if (word == "MAX") return ParseModelFloat(m_tok, &var.m_fMax), true;
            if (word == "STEP") return ParseModelFloat(m_tok, &var.m_fStep), true;
            if (word == "DISP") return ParseModelInt(m_tok, &var.m_nDisplay), true;
            return false;
        });
        if (e != 0) return e;
        if (!m_check) {
            CModelVar& slot = g_aModelVars[g_nModelVars++];
            slot = CModelVar(); // nothing of an earlier model's variable (value, saved value, mark)
            std::memcpy(slot.m_szName, var.m_szName, sizeof(var.m_szName));
            slot.m_fMin = var.m_fMin;
            slot.m_fMax = var.m_fMax;
            slot.m_fDefault = var.m_fDefault;
            slot.m_fStep = var.m_fStep;
            slot.m_nDisplay = var.m_nDisplay;
            slot.m_nChipName = 0;
            slot.m_nTargets = 0;
        }
        ++m_vars;
    }
}

// In "0: A(STEP=1), B(STEP=2)" the number and colon choose key 0, and the comma adds B as a second
// binding of the same key.
int Reader::ReadKeys()
{
    Next();
    if (!IsWord("KEY")) return kModelNoKeyBlock;
    Next();
    if (!IsChar('{')) return kModelNeedOpenBrace;
    int key = -1; // no key yet: a "," first is an error
    for (;;) {
        Next();
        if (IsChar('}')) return 0;
        if (m_kind == kTokNumber) {
            int n = -1;
            ParseModelInt(m_tok, &n);
            Next();
            if (n < 0 || n >= kModelKeys || !IsChar(':')) return kModelNeedKeyColon;
            key = n;
        } else if (!IsChar(',') || key < 0) {
            return kModelNeedKeyColon;
        }
        Next();
        const std::string name = m_tok;
        Next();
        if (!IsChar('(')) return kModelNeedOpenParen;
        if (m_bindings[key] >= kMaxKeyBindings) return kModelTooManyBindings;
        float step = 0.0f;
        const int e = ReadAttributes(kModelUnknownKeyWord, [this, &step](const std::string& word) {
            float value = 0.0f; // read and not kept
            if (word == "STEP") return ParseModelFloat(m_tok, &step), true;
            if (word == "VALUE") return ParseModelFloat(m_tok, &value), true;
            return false;
        });
        if (e != 0) return e;
        if (!m_check) {
            CModelKey& k = g_aModelKeys[key];
            // A name that is not a variable is no error: the index is then negative and
            // StepModelKeys skips the binding.
            k.m_anVar[k.m_nBindings] = FindModelVariable(name.c_str());
            k.m_afStep[k.m_nBindings] = step;
            ++k.m_nBindings;
        }
        ++m_bindings[key];
    }
}

// ReadEntry calls back here for each nested block. Each nested level has counted at least one
// chip, so kMaxModelChips bounds the recursion. A missing '}' at the end of the text comes out as
// kModelNeedChipType.
int Reader::ReadBody(int parent, int32_t parentType, bool topLevel)
{
    for (;;) {
        Next();
        if (IsChar('}')) return 0;
        if (int e = ReadEntry(parent, parentType, topLevel)) return e;
    }
}

int Reader::ReadEntry(int parent, int32_t parentType, bool topLevel)
{
    const ChipSide* side = &ChipSideOf(' ');
    // Only the first letter is looked at, so WHEEL without a side before it is taken for side W
    // and refused for its missing colon. Empty text is kept out because strchr also finds the
    // terminating zero.
    if (!m_tok.empty() && m_kind != kTokEnd && std::strchr("NESW", m_tok[0]) != nullptr) {
        side = &ChipSideOf(m_tok[0]);
        Next();
        if (!IsChar(':')) return kModelNeedDirColon;
        Next();
    }
    const ChipTypeInfo* type = m_kind == kTokIdent ? FindChipType(m_tok.c_str()) : nullptr;
    if (type == nullptr) return kModelNeedChipType;
    Next();
    if (!IsChar('(')) return kModelNeedChipParen;
    const int32_t code = type->code;
    const bool core = code == world::kTypeCore;
    const bool wheel = IsWheelType(code);
    // Guarantees that chip 0 exists before any other entry uses it as its parent.
    if (topLevel && m_made == 0 && !core) return kModelNeedCore;
    if (m_cowlRule && parentType == world::kTypeCowl && code != world::kTypeCowl) return kModelCowlOnCowl;
    // A wheel makes two chips, the axle and the wheel itself. With m_made at 3 the axle is number
    // 3 and the wheel 4; self is 4, so further children hang on the wheel, while m_children[3]
    // becomes 1 for the wheel on its axle.
    const int need = wheel ? 2 : 1;
    if (m_made + need > kMaxModelChips) return kModelTooManyChips;
    if (!core) {
        if (m_children[parent] >= kMaxChildren) return kModelTooManyChildren;
        ++m_children[parent];
    }
    if (wheel) m_children[m_made] = 1; // the axle carries its wheel
    const int self = m_made + need - 1;
    m_made += need;

    CChip* chip = nullptr;
    CJoint* joint = nullptr;
    CJoint* axle = nullptr;
    if (!m_check) {
        CChip* up = core ? nullptr : g_apChips[parent];
        if (core) {
            chip = CreateChipOfType(*m_world, code, 0);
            if (chip == nullptr) return kModelTooManyChips;
            chip->m_ActivePoints = chip->m_SidePoints = chip->m_FullPoints;
            if (++g_nChips >= kMaxModelChips) g_nChips = kMaxModelChips - 1;
        } else {
            const MadeChild made = MakeChildChip(*m_world, *up, code, *side);
            if (made.chip == nullptr) return made.error;
            chip = made.chip;
            joint = made.joint;
            axle = made.axle;
        }
    }
    if (int e = ReadParameters(self, code, chip, joint, axle)) return e;
    Next();
    if (IsChar('{')) return ReadBody(self, code, false);
    return 0;
}

int Reader::ReadValue(Value* v)
{
    Next();
    v->text = m_tok;
    // The lexer reads a '-' with the digits and points after it as one number, so -3.5 is a single
    // token while -X arrives as "-" and then the name X.
    if (m_kind == kTokNumber && m_tok == "-") {
        Next();
        if (m_kind != kTokIdent) return kModelNeedValue;
        v->isVar = true;
        v->negate = true;
        v->text = m_tok;
    } else if (m_kind == kTokNumber) {
        ParseModelFloat(m_tok, &v->number);
    } else if (m_kind == kTokIdent) {
        v->isVar = true;
    } else {
        return kModelNeedValue;
    }
    return 0;
}

int Reader::ReadParameters(int self, int32_t type, CChip* chip, CJoint* joint, CJoint* axle)
{
    Next();
    if (IsChar(')')) return 0;
    for (;;) {
        const Param p = ParamOf(m_tok);
        // A core has no joint and only a wheel has an axle; refusing these words keeps Apply from
        // writing through a null pointer. The refusal waits for '=' and the value, so on a core
        // "ANGLE 5" gives kModelNeedEquals and "ANGLE=5" kModelUnknownParam.
        const bool bad = p == Param::Unknown || (type == world::kTypeCore && (p == Param::Angle || p == Param::Spring || p == Param::Damper)) ||
                         (p == Param::Brake && !IsWheelType(type));
        Next();
        if (!IsChar('=')) return kModelNeedEquals;
        Value v;
        if (int e = ReadValue(&v)) return e;
        if (bad) return kModelUnknownParam;
        if (!m_check) Apply(p, v, self, chip, joint, axle);
        Next();
        if (IsChar(')')) return 0;
        if (!IsChar(',')) return kModelNeedCloseParen;
        Next();
    }
}

// A number is written once. A variable gives its present value and keeps the target's address for
// WriteTargets to update later, so the field must live as long as the binding. With X at 3, -X
// writes -3.
void Reader::Bind(float* target, const Value& v)
{
    if (!v.isVar) {
        *target = v.number;
        return;
    }
    const int i = FindModelVariable(v.text.c_str());
    if (i < 0) {
        *target = 0.0f;
        return;
    }
    CModelVar& var = g_aModelVars[i];
    *target = v.negate ? -var.m_fValue : var.m_fValue;
    var.AddTarget(target, v.negate);
}

int Reader::Apply(Param p, const Value& v, int self, CChip* chip, CJoint* joint, CJoint* axle)
{
    switch (p) {
    case Param::Angle: Bind(&joint->m_fAngle, v); break;
    case Param::Spring: Bind(&joint->m_fSpring, v); break;
    case Param::Damper: Bind(&joint->m_fDamper, v); break;
    case Param::Brake: Bind(&axle->m_fBrake, v); break;
    case Param::Power:
        Bind(&chip->m_fPower, v);
        // Only a fixed number sets the initial power; with a variable the field stays as chip
        // creation left it.
        if (!v.isVar) chip->m_fInitPower = v.number;
        break;
    case Param::Colour: Bind(&chip->m_fColour, v); break;
    case Param::Effect: Bind(&chip->m_fEffect, v); break;
    case Param::User1: Bind(&chip->m_fUser1, v); break;
    case Param::Option:
        if (!v.isVar) ApplyChipOption(*chip, v.number);
        break;
    case Param::User2:
        if (!v.isVar) chip->m_fUser2 = v.number;
        break;
    // The name also becomes a variable whose default is the chip's number: the first chip after
    // the core, if it is no wheel, gets 1. When the table is full the chip keeps its name without
    // such a variable.
    case Param::Name:
        std::memset(chip->m_szName, 0, sizeof(chip->m_szName));
        std::strncpy(chip->m_szName, v.text.c_str(), kMaxChipName);
        if (g_nModelVars < kMaxModelVars) {
            CModelVar& var = g_aModelVars[g_nModelVars++];
            var = CModelVar();
            std::memset(var.m_szName, 0, sizeof(var.m_szName));
            std::strncpy(var.m_szName, v.text.c_str(), sizeof(var.m_szName) - 1);
            var.m_fDefault = static_cast<float>(self);
            var.m_fMin = 0.0f;
            var.m_fMax = kNoMaximum;
            var.m_fStep = 0.0f;
            var.m_nDisplay = 0;
            var.m_nChipName = 1;
            var.m_nTargets = 0;
        }
        break;
    case Param::Unknown: break;
    }
    return 0;
}

// Works on characters, not tokens, so that nothing behind the brace is consumed. With no brace the
// text runs out and the script is empty.
void Reader::OpenScriptBrace()
{
    if (m_lex.Peek() == '{') m_lex.TakeModelChar();
    else m_lex.SkipModelUntil('{');
}

// Joins the tokens again, so identifiers come out upper-cased, comments vanish and each whitespace
// character becomes one space, while strings keep their case.
void Reader::ReadLineScript()
{
    g_nModelScriptKind = 0;
    g_szModelScript.clear();
    OpenScriptBrace();
    // The opening brace is already taken. In "{ A { B } C }" the inner pair is kept, and the brace
    // that meets depth 1 ends the script without being added.
    int depth = 1;
    std::string t;
    for (;;) {
        const int k = m_lex.NextScriptToken(&t);
        if (k == kTokEnd) break;
        if (k == '{') {
            ++depth;
        } else if (k == '}') {
            if (depth == 1) break;
            --depth;
        } else if (k == kTokIdent && t == "MODELEND") {
            break;
        }
        g_szModelScript += t;
    }
    // Lets ReadScript see a LUA block that follows; its text then replaces this one.
    Next();
}

// Takes the lines as they are, because Lua distinguishes upper and lower case. A line longer than
// kPiece comes in several pieces and is joined again.
void Reader::ReadLuaScript()
{
    g_nModelScriptKind = 1;
    g_szModelScript.clear();
    OpenScriptBrace();
    constexpr size_t kPiece = 255;
    g_szModelScript += m_lex.ReadLinePiece(kPiece);
    for (;;) {
        const std::string piece = m_lex.ReadLinePiece(kPiece);
        if (piece.empty()) break;
        // For "MODELEND" with two blanks and a line break, end falls from 11 to 8 and the loop
        // stops. Blanks before the word are not skipped.
        size_t end = piece.size();
        while (end > 0 && (piece[end - 1] == '\n' || piece[end - 1] == ' ' || piece[end - 1] == '\t')) --end;
        if (piece.compare(0, end, "MODELEND") == 0 && end == 8) break;
        g_szModelScript += piece;
    }
    // The last brace is taken as the one closing the block, so braces inside the Lua text survive:
    // " t={1} }" becomes " t={1} ".
    const size_t brace = g_szModelScript.rfind('}');
    if (brace != std::string::npos) g_szModelScript.resize(brace);
    // A text that fails to build is kept: every rebuild (the resets, a reload) records its error
    // again for the HUD, and a writer keeps it.
    g_pHost->CreateModelLuaState(g_szModelScript);
}

void Reader::ReadScript()
{
    if (IsWord("SCRIPT")) ReadLineScript();
    if (IsWord("LUA")) ReadLuaScript();
}

} // namespace

// The host is not owned: it has to stay alive until another one is set.
void SetModelScriptHost(ModelScriptHost* host) { g_pHost = host != nullptr ? host : &g_defaultHost; }
ModelScriptHost& CurrentModelScriptHost() { return *g_pHost; }

ModelResult ModelFailure(ModelError code)
{
    if (code == kModelOk) return {};
    return {code, FormatModelError(code, g_nModelLine)};
}

// Moves lex to where the check stopped and sets the line and chip count, with the cowl rule off.
ModelResult ProbeModel(ModelLexer& lex)
{
    Reader reader(lex, true, false);
    const int e = reader.Read();
    g_nModelLine = lex.Line();
    g_nModelReadChips = e == 0 ? reader.Made() : 0;
    return ModelFailure(static_cast<ModelError>(e));
}

ModelResult ReadModel(ModelLexer& lex, bool checkOnly)
{
    g_nModelReadChips = 0;
    if (!checkOnly) {
        // Checked in full first, so that a bad model never replaces the current one half-built.
        ModelLexer probe = lex;
        // The copy has its own position, so lex still stands at the start for the building pass.
        // After an error it is moved to where the check stopped.
        if (ModelResult checked = ProbeModel(probe); !checked) {
            lex = probe;
            return checked;
        }
        g_nModelReadChips = 0;
    }
    // The cowl rule applies only to a read that checks alone, so a text refused there with
    // kModelCowlOnCowl can still be built.
    Reader reader(lex, checkOnly, checkOnly);
    const int e = reader.Read();
    g_nModelLine = lex.Line();
    g_nModelReadChips = reader.Made();
    if (!checkOnly) ++g_nModelBuilds;
    return ModelFailure(static_cast<ModelError>(e));
}

ModelResult LoadModelFile(const std::string& path, bool checkOnly)
{
    g_nModelLine = 0;
    const std::optional<std::string> found = platform::ResolvePath(path);
    std::string text;
    if (!platform::ReadRegularFile(found.value_or(path), text)) return ModelFailure(kModelFileNotOpen);
    const size_t slash = path.find_last_of("/\\");
    if (!checkOnly) g_szModelFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    ModelLexer lex(text);
    return ReadModel(lex, checkOnly);
}

std::string FormatModelError(int code, int line)
{
    const char* message = "Syntax error.";
    switch (code) {
    case kModelFileNotOpen: message = "The file doesn't open it."; break;
    case kModelNeedOpenBrace: message = "'{' is necessary."; break;
    case kModelTooManyVars: message = "There are a lot of variables."; break;
    case kModelNeedCloseBrace: message = "'}' is necessary."; break;
    case kModelNeedOpenParen: message = "'(' is necessary."; break;
    case kModelUnknownVarWord: message = "It is a key-word doesn't know."; break;
    case kModelNoValBlock: message = "There is no 'VAL' block."; break;
    case kModelNeedKeyColon: message = "':' is necessary"; break;
    case kModelTooManyBindings: message = "The variable doesn't exist."; break;
    case kModelNoKeyBlock: message = "There is no 'KEY' block."; break;
    case kModelUnknownKeyWord: message = "It is a key-word doesn't know."; break;
    case kModelNoBodyBlock: message = "There is no 'BODY' block."; break;
    case kModelNeedDirColon: message = "':' is necessary."; break;
    case kModelNeedChipType: message = "The chip-type is necessary."; break;
    case kModelNeedChipParen: message = "'(' is necessary."; break;
    case kModelCowlOnCowl: message = "The caul cannot be connected with the caul."; break;
    case kModelNeedEquals: message = "'=' is necessary."; break;
    case kModelNeedValue: message = "The numerical value or the variable is necessary."; break;
    case kModelUnknownParam: message = "It is a key-word doesn't know."; break;
    case kModelNeedCloseParen: message = "')' is necessary."; break;
    case kModelNeedCore: message = "The 'Core' is necessary first."; break;
    case kModelTooManyChildren: message = "There are too many chips on one chip."; break;
    case kModelTooManyChips: message = "There are a lot of chips."; break;
    default: break;
    }
    std::string out;
    if (line != 0) out = "Error at line " + std::to_string(line) + ".  ";
    out += message;
    out += "     ";
    return out;
}

} // namespace model
