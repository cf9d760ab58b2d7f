#pragma once
// The model text reader: variables ("VAL"), key bindings ("KEY"), the chip tree ("BODY") and an
// optional script ("SCRIPT" or "LUA"). A checking read only checks; a building read replaces
// the model: world chips, variables, keys, script text and the model's Lua state.

#include <cstdint>
#include <string>

#include "model/model_lexer.h"
#include "platform/file_result.h"

namespace world {
class CWorld;
}

namespace model {

// Reader results: kModelOk, or one of these.
enum ModelError : int {
    kModelOk = 0,
    kModelFileNotOpen = 1,
    kModelNeedOpenBrace = 2,
    kModelTooManyVars = 3,
    kModelNeedCloseBrace = 4,
    kModelNeedOpenParen = 5,
    kModelUnknownVarWord = 6,
    kModelNoValBlock = 7,
    kModelNeedKeyColon = 8,
    kModelTooManyBindings = 9,
    kModelNoKeyBlock = 10,
    kModelUnknownKeyWord = 11,
    kModelNoBodyBlock = 12,
    kModelNeedDirColon = 100,
    kModelNeedChipType = 102,
    kModelNeedChipParen = 103,
    kModelCowlOnCowl = 104,
    kModelNeedEquals = 105,
    kModelNeedValue = 106,
    kModelUnknownParam = 107,
    kModelNeedCloseParen = 108,
    // Beyond what a model can hold: the first entry of BODY is not a core, a chip carries more
    // than 12 chips, more than 512 chips.
    kModelNeedCore = 109,
    kModelTooManyChildren = 110,
    kModelTooManyChips = 111,
};
// A reader's answer; its message is the model error as FormatModelError gives it.
using ModelResult = platform::FileResult<ModelError>;

// The model's script: its text and kind (0 line script, 1 Lua).
extern std::string g_szModelScript;
extern int32_t g_nModelScriptKind;
// File name (with extension) of the last file read; the model's Lua chunk is named after it.
extern std::string g_szModelFileName;
// Line counter of the last read (0 when the file did not open).
extern int32_t g_nModelLine;
// Chips the last read made or, when it only checked, would have made.
extern int32_t g_nModelReadChips;
// Building reads so far, each of which replaced the model.
extern uint32_t g_nModelBuilds;

// What a building read asks of the Lua host; the defaults do nothing and succeed.
class ModelScriptHost {
public:
    virtual ~ModelScriptHost() = default;
    virtual void CloseModelLuaState() {}
    virtual bool CreateModelLuaState(const std::string& text)
    {
        (void)text;
        return true;
    }
};
// Sets the host (null: the defaults).
void SetModelScriptHost(ModelScriptHost* host);
ModelScriptHost& CurrentModelScriptHost();

// Reads the file at path into g_pWorld's model; kModelFileNotOpen when it does not open.
ModelResult LoadModelFile(const std::string& path, bool checkOnly);
// Reads one model at the lexer's position (also the model text at the start of a log).
ModelResult ReadModel(ModelLexer& lex, bool checkOnly);
// The check a building read makes before it builds (which leaves out the rule of the checking
// read that a cowl never holds a cowl): kModelOk and g_nModelReadChips the chips it would
// make, or the error. Nothing is built.
ModelResult ProbeModel(ModelLexer& lex);
// "Error at line %d.  " (unless line is 0), the message and five blanks.
std::string FormatModelError(int code, int line);
// The failure code at the line the last read reached, with its formatted message.
ModelResult ModelFailure(ModelError code);

} // namespace model
