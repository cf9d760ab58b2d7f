/*
 * Interprets a model's line script straight from its text. Run clears the shared error state,
 * refills the variable slots, collects the labels and then executes statement by statement. The
 * text passes through a character reader into one current token; the expression levels call each
 * other from loosest to tightest binding and leave their result in m_fValue, which the tokenizer
 * also writes. Parsing methods start on their own first token and stop on the first one they did
 * not use. The first error is kept in globals, and the statement loop ends after the statement
 * that raised it.
 */
#include "script/line_script.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "model/model_reader.h"
#include "model/model_vars.h"
#include "script/script_builtins.h"
#include "script/script_number.h"
#include "script/script_output.h"

namespace script {

// A run's results stay in the slots, readable through Slot, until the next Run refills them. The
// error code, message and position are globals, so a second interpreter object would share them.
CLineScript g_LineScript;

namespace {

// Brackets, negations and calls one expression may nest; deeper is an expression error
// rather than a stack overflow.
constexpr int kMaxNesting = 200;
constexpr int kExcerptLength = 38;

// Indexed by the LineScriptError code, so the order must follow that enum.
const char* const kMessages[] = {
    "",
    "Cant divide by 0",
    "missing '('",
    "missing ')'",
    "Expression syntax ScriptError",
    "Label not found",
    "", // with the name: see FindLineScriptSlot
    "Syntax ScriptError",
    "Non ','",
    "Script step limit",
};

// Capitals are enough because ReadLineScriptChar has already raised the letters; -1 ends the run
// of digits.
int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <size_t N>
void CopyName(char (&dest)[N], const char* src)
{
    size_t n = std::strlen(src);
    if (n > N - 1) n = N - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

} // namespace

void CLineScript::ReadLineScriptChar()
{
    // Past the end the reader stays on the terminating NUL.
    unsigned char c = m_nPos < m_nLength ? static_cast<unsigned char>(m_pText[m_nPos]) : 0;
    // After a read m_nPos is one past the character in m_cChar. It stops at m_nLength + 1, so
    // further reads keep giving 0.
    if (m_nPos <= m_nLength) ++m_nPos;
    c = static_cast<unsigned char>(std::toupper(c));
    // Turning codes 1 to 19 into blanks also keeps kinds 1, 2 and 3 free for identifiers, numbers
    // and strings, since a single-character token uses its own code as its kind.
    if (c >= 1 && c <= 19 && c != '\n') c = ' ';
    m_cChar = c;
}

// On entry m_cChar is the first unread character, and on exit the one after the token, so m_nPos -
// 1 is then the index just behind the token. Identifiers and single characters leave m_fValue
// alone; numbers and strings overwrite it.
void CLineScript::NextLineScriptToken()
{
    // Stops at the maximum instead of overflowing: the label pass adds to the count left by the
    // previous run.
    if (m_nTokens < INT32_MAX) ++m_nTokens;
    m_nPrevTokenStart = m_nTokenStart;
    // Taken before the blanks are skipped, so it lies just behind the previous token; an error
    // excerpt ends there.
    m_nTokenStart = m_nPos - 1;
    while (m_cChar == ' ') ReadLineScriptChar();

    size_t n = 0;
    auto keep = [&](unsigned char c) {
        // The limit of 254 leaves room for the ":" of a label: 254 + 1 + the NUL fill the 256
        // bytes of a slot name. Further characters are read but dropped, so names that differ only
        // after 254 characters are one name.
        if (n < kLineScriptTokenSize - 2) m_szToken[n++] = static_cast<char>(c);
    };
    const unsigned char c = m_cChar;
    if (std::isalpha(c) || c == '_') {
        while (std::isalnum(m_cChar) || m_cChar == '_') {
            keep(m_cChar);
            ReadLineScriptChar();
        }
        m_nKind = kLineIdent;
    } else if (std::isdigit(c)) {
        std::string digits;
        while (std::isdigit(m_cChar) || m_cChar == '.') {
            digits.push_back(static_cast<char>(m_cChar));
            keep(m_cChar);
            ReadLineScriptChar();
        }
        double v = 0.0;
        // Conversion stops at a second point, so 1.2.3 reads as 1.2. It uses digits because
        // m_szToken may have been cut.
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        m_fValue = v;
        m_nKind = kLineNumber;
    } else if (c == '#') {
        keep(c);
        ReadLineScriptChar();
        uint32_t v = 0; // wraps: the last eight digits count
        for (int d; (d = HexDigit(m_cChar)) >= 0; ReadLineScriptChar()) {
            v = v * 16u + static_cast<uint32_t>(d);
            keep(m_cChar);
        }
        // Read as signed: #FF is 255, #FFFFFFFF is -1.
        m_fValue = static_cast<int32_t>(v);
        m_nKind = kLineNumber;
    } else if (c == '"') {
        // As written, up to the closing quote, a newline or the end of the text.
        while (m_nPos < m_nLength) {
            // Read directly from the text, because ReadLineScriptChar would capitalise letters and
            // blank out control characters. m_nPos is already at the character after the opening
            // quote.
            const unsigned char r = static_cast<unsigned char>(m_pText[m_nPos]);
            if (r == '"' || r == '\n') break;
            keep(r);
            ++m_nPos;
        }
        if (m_nPos < m_nLength && m_pText[m_nPos] == '"') ++m_nPos;
        ReadLineScriptChar();
        m_fValue = 0.0;
        m_nKind = kLineString;
    } else {
        if (c != 0) keep(c);
        m_nKind = c;
        if (c != 0) ReadLineScriptChar();
    }
    m_szToken[n] = '\0';
}

void CLineScript::RaiseError(int code, const char* message)
{
    // Parsing goes on to the end of the statement after an error, so later errors are often
    // consequences and must not replace the first.
    if (g_nModelScriptError != 0) return;
    g_nModelScriptError = code;
    SetErrorMessage(g_szModelScriptError, message);
    // StartReading(0) gives the first token a start of -1, hence the floor at 0.
    if (m_nPos > 1) g_nLineScriptErrorPos = m_nTokenStart > 0 ? m_nTokenStart : 0;
}

int CLineScript::FindLineScriptSlot(const char* name, bool create)
{
    for (int i = 0; i < kLineScriptSlots; ++i) {
        CScriptSlot& s = m_aSlots[i];
        // Slots are taken from the front and not freed during a run, so the first empty one ends
        // the search.
        if (s.m_szName[0] == '\0') {
            if (!create) {
                RaiseError(kLineLabelNotFound, kMessages[kLineLabelNotFound]);
                return -1;
            }
            CopyName(s.m_szName, name);
            return i;
        }
        if (std::strcmp(s.m_szName, name) == 0) return i;
    }
    // The message slot cuts what does not fit.
    const std::string message = std::string("Variable or Label memory ScriptError( ") + m_szToken + " ))";
    RaiseError(kLineSlotsFull, message.c_str());
    return -1;
}

// Names are compared as stored: in capitals, and with the ":" for a label. The pointer leads into
// m_aSlots, which the next Run rewrites.
const CScriptSlot* CLineScript::Slot(const char* name) const
{
    for (const CScriptSlot& s : m_aSlots) {
        if (s.m_szName[0] == '\0') return nullptr;
        if (std::strcmp(s.m_szName, name) == 0) return &s;
    }
    return nullptr;
}

// Starts on the builtin's name and ends on the token after the call. The parentheses may be left
// out only for a builtin without arguments.
void CLineScript::CallLineScriptBuiltin(int row)
{
    const CScriptBuiltin& b = g_aScriptBuiltins[row];
    double args[3] = {0.0, 0.0, 0.0};
    NextLineScriptToken();
    if (m_nKind != '(') {
        if (b.m_nArgs == 0) {
            m_fValue = b.Call(args);
        } else {
            RaiseError(kLineMissingOpenParen, kMessages[kLineMissingOpenParen]);
            m_fValue = 0.0;
        }
        return;
    }
    NextLineScriptToken();
    if (m_nKind != ')') {
        int n = 0;
        for (;;) {
            EvalLineExpression();
            // Arguments after the third are evaluated but not stored, which keeps the index inside
            // args.
            if (n < 3) args[n] = m_fValue;
            ++n;
            if (m_nKind != ',') break;
            NextLineScriptToken();
        }
        if (n < b.m_nArgs) RaiseError(kLineMissingComma, kMessages[kLineMissingComma]);
        if (m_nKind != ')') RaiseError(kLineMissingCloseParen, kMessages[kLineMissingCloseParen]);
    }
    // Held in v because the token after ")" may be a number and overwrite m_fValue.
    const double v = b.Call(args);
    if (m_nKind == ')') NextLineScriptToken();
    m_fValue = v;
}

void CLineScript::EvalLinePrimary()
{
    const bool nests = m_nKind == '(' || m_nKind == '-' || m_nKind == kLineIdent;
    // Only these kinds can recurse. Returning before m_nDepth is raised keeps the count balanced.
    if (nests && m_nDepth >= kMaxNesting) {
        RaiseError(kLineExpressionSyntax, kMessages[kLineExpressionSyntax]);
        m_fValue = 0.0;
        return;
    }
    ++m_nDepth;
    double v = 0.0;
    if (m_nKind == kLineIdent) {
        const int row = FindLineScriptBuiltin(m_szToken);
        if (row >= 0) {
            CallLineScriptBuiltin(row);
            v = m_fValue;
        } else {
            // Reading an unknown name also creates it with value 0, and so uses up one of the 256
            // slots.
            const int slot = FindLineScriptSlot(m_szToken, true);
            v = slot >= 0 ? m_aSlots[slot].m_fValue : 0.0;
            NextLineScriptToken();
        }
    } else if (m_nKind == kLineNumber) {
        v = m_fValue;
        NextLineScriptToken();
    } else if (m_nKind == '(') {
        NextLineScriptToken();
        EvalLineExpression();
        v = m_fValue;
        if (m_nKind != ')') RaiseError(kLineMissingCloseParen, kMessages[kLineMissingCloseParen]);
        else NextLineScriptToken();
    } else if (m_nKind == '-') {
        NextLineScriptToken();
        // The minus binds to the next primary alone: -2*3 is (-2)*3, and --5 is 5.
        EvalLinePrimary();
        v = -m_fValue;
    } else {
        RaiseError(kLineExpressionSyntax, kMessages[kLineExpressionSyntax]);
    }
    --m_nDepth;
    m_fValue = v;
}

// Works from left to right, so 8/2*3 is 4*3 = 12. The left operand lives in v, as reading the
// right one overwrites m_fValue.
void CLineScript::EvalLineTerm()
{
    EvalLinePrimary();
    double v = m_fValue;
    while (m_nKind == '*' || m_nKind == '/') {
        const int op = m_nKind;
        NextLineScriptToken();
        EvalLinePrimary();
        if (op == '*') {
            v *= m_fValue;
        } else if (m_fValue == 0.0) {
            RaiseError(kLineDivideByZero, kMessages[kLineDivideByZero]);
            v = 0.0;
            break;
        } else {
            v /= m_fValue;
        }
    }
    m_fValue = v;
}

void CLineScript::EvalLineSum()
{
    EvalLineTerm();
    double v = m_fValue;
    while (m_nKind == '+' || m_nKind == '-') {
        const int op = m_nKind;
        NextLineScriptToken();
        EvalLineTerm();
        v = op == '+' ? v + m_fValue : v - m_fValue;
    }
    m_fValue = v;
}

// Comparisons chain from left to right on results of 1 or 0: 5>3>2 becomes 1>2, which is 0.
// Operators are put together from single-character tokens, so a blank inside "<=" does no harm.
void CLineScript::EvalLineComparison()
{
    enum Op { kLess, kLessEqual, kNotEqual, kEqual, kGreater, kGreaterEqual };
    EvalLineSum();
    double v = m_fValue;
    for (;;) {
        Op op;
        if (m_nKind == '<') {
            NextLineScriptToken();
            op = kLess;
            if (m_nKind == '=') op = kLessEqual;
            else if (m_nKind == '>') op = kNotEqual;
            if (op != kLess) NextLineScriptToken();
        } else if (m_nKind == '=') {
            NextLineScriptToken();
            op = kEqual;
            // "=" and "==" both compare here. ExecuteAssignment has already used its own "=", so
            // A=B=3 stores 1 in A if B is 3, else 0.
            if (m_nKind == '=') NextLineScriptToken();
        } else if (m_nKind == '>') {
            NextLineScriptToken();
            op = kGreater;
            if (m_nKind == '=') {
                op = kGreaterEqual;
                NextLineScriptToken();
            }
        } else {
            break;
        }
        EvalLineSum();
        const double r = m_fValue;
        bool b = false;
        switch (op) {
        case kLess: b = v < r; break;
        case kLessEqual: b = v <= r; break;
        case kNotEqual: b = v != r; break;
        case kEqual: b = v == r; break;
        case kGreater: b = v > r; break;
        case kGreaterEqual: b = v >= r; break;
        }
        v = b ? 1.0 : 0.0;
    }
    m_fValue = v;
}

void CLineScript::EvalLineExpression()
{
    EvalLineComparison();
    double v = m_fValue;
    while (m_nKind == '&' || m_nKind == '|') {
        const int op = m_nKind;
        NextLineScriptToken();
        EvalLineComparison();
        // "&" and "|" have the same rank, so 1|0&0 is (1|0)&0 = 0. Both sides have been evaluated
        // by now, builtin calls included.
        const bool b = op == '&' ? (v != 0.0 && m_fValue != 0.0) : (v != 0.0 || m_fValue != 0.0);
        v = b ? 1.0 : 0.0;
    }
    m_fValue = v;
}

void CLineScript::StartReading(int32_t pos)
{
    m_nPos = pos < 0 ? 0 : pos > m_nLength ? m_nLength : pos;
    // The pretended blank makes the tokenizer fetch the character at m_nPos itself.
    m_cChar = ' ';
    NextLineScriptToken();
}

bool CLineScript::IsWord(const char* word) const
{
    return m_nKind == kLineIdent && std::strcmp(m_szToken, word) == 0;
}

void CLineScript::CollectLineScriptLabels()
{
    StartReading(0);
    while (m_nKind != 0) {
        if (IsWord("LABEL")) {
            NextLineScriptToken();
            if (m_nKind != kLineIdent) {
                RaiseError(kLineSyntax, kMessages[kLineSyntax]);
                continue;
            }
            // The ":" keeps labels apart from variables of the same name, as identifiers cannot
            // contain it.
            std::string name = std::string(m_szToken) + ":";
            const int slot = FindLineScriptSlot(name.c_str(), true);
            // In "LABEL A:" at the start of the text the name is at index 6 and m_nPos is 8, so 7
            // is stored. A label defined twice keeps its last position.
            if (slot >= 0) m_aSlots[slot].m_fValue = m_nPos - 1; // just after the name
        }
        NextLineScriptToken();
    }
}

void CLineScript::ExecutePrint()
{
    NextLineScriptToken();
    EvalLineExpression();
    const int n = TruncToInt(m_fValue);
    if (m_nKind != ',') {
        RaiseError(kLineMissingComma, kMessages[kLineMissingComma]);
        return;
    }
    std::string line;
    while (m_nKind == ',') {
        NextLineScriptToken();
        if (m_nKind == kLineString) {
            line += m_szToken;
            NextLineScriptToken();
        } else {
            EvalLineExpression();
            line += FormatOutNumber(m_fValue);
        }
        // Cut after each item, so a long list of items cannot build up an unbounded string.
        if (line.size() >= kOutLineSize) line.resize(kOutLineSize - 1);
    }
    SetOutLine(g_aModelOutLines, n, line);
}

void CLineScript::ExecuteGoto()
{
    NextLineScriptToken();
    if (m_nKind != kLineIdent) {
        RaiseError(kLineSyntax, kMessages[kLineSyntax]);
        return;
    }
    const std::string name = std::string(m_szToken) + ":";
    // Labels were all collected before execution, so a forward jump finds its target and a missing
    // name is an error rather than a new slot.
    const int slot = FindLineScriptSlot(name.c_str(), false);
    if (slot < 0) return;
    StartReading(TruncToInt(m_aSlots[slot].m_fValue));
}

void CLineScript::ExecuteIf()
{
    NextLineScriptToken();
    EvalLineExpression();
    const double cond = m_fValue;
    if (m_nKind != '{') {
        RaiseError(kLineSyntax, kMessages[kLineSyntax]);
        return;
    }
    NextLineScriptToken();
    // A true condition just runs on into the block; no block state is kept, because the statement
    // loop passes over the closing "}" like a separator.
    if (cond != 0.0) return;
    // False: everything up to the first "}" and that "}" are skipped.
    while (m_nKind != '}' && m_nKind != 0) NextLineScriptToken();
    if (m_nKind == '}') NextLineScriptToken();
}

void CLineScript::AssignSlot(int slot, double value)
{
    CScriptSlot& s = m_aSlots[slot];
    s.m_fValue = value;
    // Slot and model variable share their index. The kind was set when the run began but the count
    // is read now, so the index is checked again.
    if (s.m_nKind != kSlotModelVariable || slot >= model::g_nModelVars) return;
    model::CModelVar& var = model::g_aModelVars[slot];
    var.m_bChanged = 1;
    var.m_fValue = ScriptValueToFloat(value);
    var.Clamp();
    model::ApplyModelVariables();
}

void CLineScript::ExecuteAssignment()
{
    // Looked up first, because reading the next token overwrites m_szToken.
    const int slot = FindLineScriptSlot(m_szToken, true);
    NextLineScriptToken();
    if (m_nKind != '=') {
        RaiseError(kLineSyntax, kMessages[kLineSyntax]);
        return;
    }
    NextLineScriptToken();
    EvalLineExpression();
    if (slot >= 0) AssignSlot(slot, m_fValue);
}

void CLineScript::ExecuteLineScript()
{
    m_nTokens = 0;
    StartReading(0);
    m_nSteps = 0;
    while (m_nKind != 0) {
        // Separators count as steps too. A round of "LABEL A: X=X+1: GOTO A" takes 4 steps and 9
        // tokens, so the token limit ends that loop first, after about 222,000 rounds.
        if (++m_nSteps > kLineScriptStepLimit || m_nTokens > kLineScriptTokenLimit) {
            RaiseError(kLineStepLimit, kMessages[kLineStepLimit]);
            break;
        }
        bool end = false;
        if (m_nKind == kLineIdent) {
            if (IsWord("LABEL")) {
                NextLineScriptToken();
                NextLineScriptToken();
            } else if (IsWord("PRINT") || IsWord("OUT")) {
                ExecutePrint();
            } else if (IsWord("GOTO")) {
                ExecuteGoto();
            } else if (IsWord("IF")) {
                ExecuteIf();
            } else if (IsWord("END")) {
                // Keywords are tested before builtins and builtins before assignment, so neither
                // can be assigned to as a variable.
                end = true;
            } else if (const int row = FindLineScriptBuiltin(m_szToken); row >= 0) {
                CallLineScriptBuiltin(row);
                NextLineScriptToken(); // the separator after a call statement
            } else {
                ExecuteAssignment();
            }
        } else if (m_nKind == ':' || m_nKind == '}') {
            NextLineScriptToken();
        } else {
            RaiseError(kLineSyntax, kMessages[kLineSyntax]);
        }
        if (end || g_nModelScriptError != 0) break;
    }
}

int CLineScript::Run(const char* text)
{
    m_pText = text != nullptr ? text : "";
    const size_t length = std::strlen(m_pText);
    // The cap leaves room for m_nPos to reach m_nLength + 1 within int32_t.
    m_nLength = length < static_cast<size_t>(INT32_MAX - 2) ? static_cast<int32_t>(length) : INT32_MAX - 2;
    // Must be cleared before anything is read: RaiseError ignores new errors while one is set, and
    // the statement loop would stop after its first statement.
    g_nModelScriptError = 0;
    g_szModelScriptError[0] = '\0';
    g_nLineScriptErrorPos = 0;
    m_nTokenStart = m_nPrevTokenStart = 0;
    m_nDepth = 0;
    g_LineScriptPen.Reset();

    for (int i = 0; i < kLineScriptSlots; ++i) {
        CScriptSlot& s = m_aSlots[i];
        if (i < model::g_nModelVars) {
            const model::CModelVar& var = model::g_aModelVars[i];
            CopyName(s.m_szName, var.m_szName);
            // Raised to capitals to match the identifiers the tokenizer delivers.
            for (char* p = s.m_szName; *p != '\0'; ++p)
                *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            s.m_fValue = var.m_fValue;
            s.m_nKind = kSlotModelVariable;
        } else {
            s.m_szName[0] = '\0';
            s.m_fValue = 0.0;
            s.m_nKind = 0;
        }
    }
    // Runs after the model variables have their slots, so labels land behind them and the shared
    // indexes hold.
    CollectLineScriptLabels();
    ExecuteLineScript();
    return g_nModelScriptError;
}

int RunLineScript() { return g_LineScript.Run(model::g_szModelScript.c_str()); }

std::string FormatLineScriptError(int code, std::string_view message, std::string_view text, int position)
{
    if (code == 0) return std::string();
    size_t pos = position > 0 ? static_cast<size_t>(position) : 0;
    if (pos > text.size()) pos = text.size();
    const size_t excerpt = static_cast<size_t>(kExcerptLength);
    // Position 100 gives the characters 62 to 99; position 10 gives the first ten.
    const size_t from = pos > excerpt ? pos - excerpt : 0;
    return "Script Error  " + std::to_string(code) + ":" + std::string(message) + " [ " +
           std::string(text.substr(from, pos - from)) + " ]";
}

std::string LineScriptErrorText()
{
    // The position is an index into the text last run, so the excerpt fits only if that was
    // g_szModelScript, as in RunLineScript.
    return FormatLineScriptError(g_nModelScriptError, g_szModelScriptError, model::g_szModelScript,
                                 g_nLineScriptErrorPos);
}

} // namespace script
