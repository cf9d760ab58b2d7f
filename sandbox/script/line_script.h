#pragma once
// The interpreter of a model's line script: the text the model reader kept (a token stream,
// identifiers in capitals) is read twice per run, once for its labels and once to run its
// statements. Variables live in 256 slots; the first ones mirror the model variables.

#include <cstdint>
#include <string>
#include <string_view>

namespace script {

constexpr int kLineScriptSlots = 256;
constexpr int kLineScriptNameSize = 256;
constexpr int kLineScriptTokenSize = 256; // at most 254 characters are kept
// Statements one run may execute; a run that gets this far stops with kLineStepLimit.
constexpr int kLineScriptStepLimit = 1000000;
// Tokens one run may read: a statement can be as long as the script, so the statements alone
// do not bound a run's time. A run past it stops with kLineStepLimit before its next statement.
constexpr int kLineScriptTokenLimit = 2000000;

enum LineScriptError : int32_t {
    kLineNoError = 0,
    kLineDivideByZero = 1,
    kLineMissingOpenParen = 2,
    kLineMissingCloseParen = 3,
    kLineExpressionSyntax = 4,
    kLineLabelNotFound = 5,
    kLineSlotsFull = 6,
    kLineSyntax = 7,
    kLineMissingComma = 8,
    kLineStepLimit = 9,
};

// Token kinds; any other kind is the character itself (0 the end of the text).
enum LineScriptToken : int32_t { kLineIdent = 1, kLineNumber = 2, kLineString = 3 };

struct CScriptSlot {
    char m_szName[kLineScriptNameSize] = {}; // a label's is its name followed by ":"
    double m_fValue = 0.0;
    int32_t m_nKind = 0; // 2: mirrors the model variable of the same index; 0: plain or label
};
constexpr int32_t kSlotModelVariable = 2;

class CLineScript {
public:
    // One run over text (NUL-terminated); the error code, 0 when none.
    int Run(const char* text);

    void ReadLineScriptChar();
    void NextLineScriptToken();
    // Slot of name; with create the first empty slot takes the name. -1 (and an error) when
    // the name is not there and may not be made, or all slots hold other names.
    int FindLineScriptSlot(const char* name, bool create);
    void CallLineScriptBuiltin(int row);
    // Each level leaves its result in the token value.
    void EvalLinePrimary();
    void EvalLineTerm();
    void EvalLineSum();
    void EvalLineComparison();
    void EvalLineExpression();
    void CollectLineScriptLabels();
    void ExecuteLineScript();

    // The slot named name without making one or raising an error; null when none.
    const CScriptSlot* Slot(const char* name) const;

    const char* m_pText = "";
    int32_t m_nLength = 0;
    int32_t m_nPos = 0;
    unsigned char m_cChar = ' ';
    int32_t m_nKind = 0;
    char m_szToken[kLineScriptTokenSize] = {};
    double m_fValue = 0.0;
    int32_t m_nTokenStart = 0;
    int32_t m_nPrevTokenStart = 0;
    CScriptSlot m_aSlots[kLineScriptSlots];

private:
    void RaiseError(int code, const char* message);
    void StartReading(int32_t pos);
    bool IsWord(const char* word) const;
    void ExecutePrint();
    void ExecuteGoto();
    void ExecuteIf();
    void ExecuteAssignment();
    void AssignSlot(int slot, double value);

    int32_t m_nSteps = 0;  // statements run in this run
    int32_t m_nTokens = 0; // tokens read since the statements started
    int32_t m_nDepth = 0; // nesting of the expression being read
};

extern CLineScript g_LineScript;

// One run of the model's script (model::g_szModelScript); the error code.
int RunLineScript();
// "Script Error  %d:%s [ %s ]" with the code, the message and up to 38 characters of the
// text before the error position; empty while there is no error.
std::string LineScriptErrorText();
// The same line for any error, text and position (a position past the text ends at its end).
std::string FormatLineScriptError(int code, std::string_view message, std::string_view text, int position);

} // namespace script
