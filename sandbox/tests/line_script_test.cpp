// Line-script interpreter: tokens, expressions, statements, labels, slots, output lines,
// errors with their positions, the bound on a run and the mirrored model variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/model_vars.h"
#include "script/line_script.h"
#include "script/script_builtins.h"
#include "script/script_output.h"
#include "script_fixture.h"

using namespace script;

namespace {

struct ScriptCase {
    const char* text;
    int error;
    std::vector<std::pair<const char*, double>> slots; // name, value after the run
    std::vector<std::pair<int, const char*>> lines;    // output line, text
    std::vector<const char*> absent;                   // names the run never made
};

} // namespace

TEST_F(LineScriptTest, ScriptsAndTheirResults)
{
    const ScriptCase cases[] = {
        {"", 0, {}, {}, {}},
        {" ", 0, {}, {}, {}},
        // Division by zero: the term is 0 and the assignment still completes.
        {" A = 1 / 0 ", kLineDivideByZero, {{"A", 0}}, {}, {}},
        {" A = 6 / 0 * 3 ", kLineDivideByZero, {{"A", 0}}, {}, {}},
        {" IF 1 < 2 { PRINT 0, 7 } ", 0, {}, {{0, "7.00"}}, {}},
        // A false IF skips to the first "}", so the inner one ends the skip.
        {" IF 0 { IF 1 { X = 1 } Y = 2 } ", 0, {{"Y", 2}}, {}, {"X"}},
        {" IF 1 { A = 1 } B = 2 ", 0, {{"A", 1}, {"B", 2}}, {}, {}},
        {" IF 0 { A = 1 ", 0, {}, {}, {"A"}}, // a skip without "}" ends with the text
        {" PRINT 3, \"V=\", 2/3 ", 0, {}, {{3, "V=0.67"}}, {}},
        {" OUT 1, \"Mixed Case\", -1.25, \"|\", 1000 ", 0, {}, {{1, "Mixed Case-1.25|1000.00"}}, {}},
        {" PRINT 2, \"open", 0, {}, {{2, "open"}}, {}}, // a string ends with the text
        {" PRINT 24.9, 1 ", 0, {}, {{24, "1.00"}}, {}},
        {" PRINT 0 ", kLineMissingComma, {}, {}, {}},
        // Arithmetic and comparisons, left to right.
        {" A = 2 + 3 * 4 - -1 ", 0, {{"A", 15}}, {}, {}},
        {" A = (2 + 3) * 4 / 8 ", 0, {{"A", 2.5}}, {}, {}},
        {" A = 1 < 2 < 3 B = 3 > 2 > 1 ", 0, {{"A", 1}, {"B", 0}}, {}, {}},
        {" A = 1 <= 1 B = 1 <> 1 C = 2 >= 3 D = 2 == 2 E = 2 = 3 ", 0,
         {{"A", 1}, {"B", 0}, {"C", 0}, {"D", 1}, {"E", 0}}, {}, {}},
        {" A = 2 & 3 B = 1 & 0 C = 0 | 4 D = 0 | 0 E = 1 < 2 & 3 > 4 ", 0,
         {{"A", 1}, {"B", 0}, {"C", 1}, {"D", 0}, {"E", 0}}, {}, {}},
        // Numbers: decimals, hex as a signed 32-bit integer (the last eight digits count).
        {" A = 1.5 B = 1.2.3 C = #FF D = #FFFFFFFF E = #123456789 F = # ", 0,
         {{"A", 1.5}, {"B", 1.2}, {"C", 255}, {"D", -1}, {"E", 0x23456789}, {"F", 0}}, {}, {}},
        // Letters read upper-cased (strings keep theirs); control characters are blanks.
        {" a\t=\x01#ff ", 0, {{"A", 255}}, {}, {}},
        {" PRINT 0,\t\"aB\" ", 0, {}, {{0, "aB"}}, {}},
        // Names before assignment read 0; slots do not outlive the run.
        {" B = C + 1 ", 0, {{"B", 1}, {"C", 0}}, {}, {}},
        {" END A = 1 ", 0, {}, {}, {"A"}},
        // Labels and jumps.
        {" I = 0 LABEL L1 I = I + 1 IF I < 5 { GOTO L1 } ", 0, {{"I", 5}}, {}, {}},
        {" GOTO L LABEL L A = 1 END LABEL L B = 2 ", 0, {{"B", 2}}, {}, {"A"}}, // the later label wins
        {" GOTO NOWHERE ", kLineLabelNotFound, {}, {}, {}},
        {" GOTO 5 ", kLineSyntax, {}, {}, {}},
        // Pass 1 fails; pass 2 runs the first statement only.
        {" A = 1 LABEL ( B = 2 ", kLineSyntax, {{"A", 1}}, {}, {"B"}},
        // Calls: separators, arguments, errors.
        {" _SETCOLOR(255):_MOVE3D(0,0,0):_LINE3D(1,1,1) ", 0, {}, {}, {}},
        {" _SETCOLOR(255) _MOVE3D(0,0,0) ", kLineSyntax, {}, {}, {}},
        {" A = _PI B = _PI() C = _LEN3() ", 0, {{"A", M_PI}, {"B", M_PI}, {"C", 0}}, {}, {}},
        {" A = _ABS(-2, 5, 6, 7) + 1 ", 0, {{"A", 3}}, {}, {}},
        {" A = _X ", kLineMissingOpenParen, {}, {}, {}},
        {" A = _ATAN2(1) ", kLineMissingComma, {}, {}, {}},
        {" A = _ABS(-2 ", kLineMissingCloseParen, {}, {}, {}},
        // Syntax errors.
        {" A = (1 ", kLineMissingCloseParen, {}, {}, {}},
        {" A = * ", kLineExpressionSyntax, {}, {}, {}},
        {" A = \"text\" ", kLineExpressionSyntax, {}, {}, {}},
        {" A 1 ", kLineSyntax, {}, {}, {}},
        {" IF 1 PRINT 0, 1 ", kLineSyntax, {}, {}, {}},
        {" 5 ", kLineSyntax, {}, {}, {}},
        // The first error wins and ends the run after its statement.
        {" A = 1 / 0 + (2 B = 3 ", kLineDivideByZero, {}, {}, {"B"}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.text);
        ClearOutLines(g_aModelOutLines);
        EXPECT_EQ(Run(c.text), c.error);
        EXPECT_EQ(g_nModelScriptError, c.error);
        for (const auto& [name, value] : c.slots) EXPECT_DOUBLE_EQ(Slot(name), value) << name;
        for (const char* name : c.absent) EXPECT_FALSE(HasSlot(name)) << name;
        for (int n = 0; n < kOutLines; ++n) {
            std::string want;
            for (const auto& [line, text] : c.lines)
                if (line == n) want = text;
            EXPECT_EQ(Line(n), want) << "line " << n;
        }
    }
}

TEST_F(LineScriptTest, ErrorMessagesAndPositions)
{
    EXPECT_EQ(Run(" A = 1 B = * "), kLineExpressionSyntax);
    EXPECT_STREQ(g_szModelScriptError, "Expression syntax ScriptError");
    EXPECT_EQ(LineScriptErrorText(), "Script Error  4:Expression syntax ScriptError [  A = 1 B = ]");

    // Only the 38 characters before the position are shown.
    const std::string longer = " A = 1 B = 2 C = 3 D = 4 E = 5 F = 6 G = 7 H = 8 I = ( 9 ";
    EXPECT_EQ(Run(longer), kLineMissingCloseParen);
    EXPECT_STREQ(g_szModelScriptError, "missing ')'");
    const size_t pos = static_cast<size_t>(g_nLineScriptErrorPos);
    ASSERT_GT(pos, 38u);
    EXPECT_EQ(LineScriptErrorText(), "Script Error  3:missing ')' [ " + longer.substr(pos - 38, 38) + " ]");

    EXPECT_EQ(Run("GOTO X"), kLineLabelNotFound);
    EXPECT_STREQ(g_szModelScriptError, "Label not found");

    // The next run clears the slot.
    EXPECT_EQ(Run(" A = 1 "), 0);
    EXPECT_EQ(g_szModelScriptError[0], '\0');
    EXPECT_EQ(g_nLineScriptErrorPos, 0);
    EXPECT_EQ(LineScriptErrorText(), "");

    const struct {
        const char* text;
        const char* message;
    } messages[] = {
        {"A=1/0", "Cant divide by 0"}, {"A=_SIN", "missing '('"}, {"A=1 2", "Syntax ScriptError"},
        {"PRINT 1 2", "Non ','"},
    };
    for (const auto& m : messages) {
        Run(m.text);
        EXPECT_STREQ(g_szModelScriptError, m.message) << m.text;
    }
}

TEST_F(LineScriptTest, SlotsRunOutAtTheTwoHundredFiftySeventhName)
{
    std::string text;
    for (int i = 0; i < 256; ++i) text += " V" + std::to_string(i) + " = " + std::to_string(i);
    EXPECT_EQ(Run(text), 0);
    EXPECT_DOUBLE_EQ(Slot("V255"), 255);

    EXPECT_EQ(Run(text + " W = 1 A = 2 "), kLineSlotsFull);
    EXPECT_STREQ(g_szModelScriptError, "Variable or Label memory ScriptError( W ))");
    EXPECT_FALSE(HasSlot("W"));

    // A long name is cut to fit the message.
    const std::string name(254, 'N');
    EXPECT_EQ(Run(text + " " + name + " = 1 "), kLineSlotsFull);
    EXPECT_EQ(std::strlen(g_szModelScriptError), 255u);
    EXPECT_EQ(std::string(g_szModelScriptError).rfind("Variable or Label memory ScriptError( NNN", 0), 0u);
}

TEST_F(LineScriptTest, RunawayAndDeepScriptsStop)
{
    // A loop that never ends is stopped by the step bound.
    EXPECT_EQ(Run(" LABEL L N = N + 1 GOTO L "), kLineStepLimit);
    EXPECT_STREQ(g_szModelScriptError, "Script step limit");
    EXPECT_GT(Slot("N"), 1000.0);
    // So is one whose statements are as long as the script: the tokens read bound the run.
    std::string sum = " LABEL L N = N";
    for (int i = 0; i < 2000; ++i) sum += "+1";
    EXPECT_EQ(Run(sum + " GOTO L "), kLineStepLimit);
    EXPECT_GT(Slot("N"), 2000.0);
    EXPECT_LE(Slot("N"), 2000.0 * (kLineScriptTokenLimit / 4000 + 1));

    // Deep nesting is an expression error, not a stack overflow.
    for (const char* unit : {"(", "-", "_ABS("}) {
        std::string text = " A = ";
        for (int i = 0; i < 100000; ++i) text += unit;
        text += "1";
        SCOPED_TRACE(unit);
        EXPECT_EQ(Run(text), kLineExpressionSyntax);
    }
    std::string nested = " A = ";
    for (int i = 0; i < 50; ++i) nested += "(-";
    nested += "2";
    for (int i = 0; i < 50; ++i) nested += ")";
    EXPECT_EQ(Run(nested), 0);
    EXPECT_DOUBLE_EQ(Slot("A"), 2);
}

TEST_F(LineScriptTest, OutputLinesAreCutAt255Characters)
{
    std::string text = " PRINT 0";
    for (int i = 0; i < 10; ++i) text += ", _POW(10, 300)";
    EXPECT_EQ(Run(text), 0);
    EXPECT_EQ(Line(0).size(), 255u);
    EXPECT_EQ(Line(0).substr(0, 4), "1000");

    const std::string word(200, 'w');
    EXPECT_EQ(Run(" PRINT 1, \"" + word + "\", \"" + word + "\", 5 "), 0);
    EXPECT_EQ(Line(1), (word + word).substr(0, 255));

    // A line that is not written keeps what it had; other n write nothing.
    EXPECT_EQ(Run(" PRINT 25, 1 PRINT -1, 2 PRINT _SQRT(-1), 3 PRINT _POW(10, 20), 4 "), 0);
    EXPECT_EQ(Line(1), (word + word).substr(0, 255));
}

TEST_F(LineScriptTest, ModelVariablesAreMirrored)
{
    float target = 0.0f;
    model::CModelVar& speed = model::g_aModelVars[model::g_nModelVars++];
    speed = model::CModelVar(); // earlier tests may have left marks in the slot
    std::strcpy(speed.m_szName, "Speed");
    speed.m_fMin = -10.0f;
    speed.m_fMax = 10.0f;
    speed.m_fValue = 3.0f;
    speed.AddTarget(&target, false);

    // Upper-cased names read the variable's value.
    EXPECT_EQ(Run(" A = SPEED "), 0);
    EXPECT_DOUBLE_EQ(Slot("A"), 3.0);
    EXPECT_EQ(speed.m_bChanged, 0);

    // Assignment clamps the variable and writes its targets; the slot keeps what was assigned.
    EXPECT_EQ(Run(" SPEED = 50 B = SPEED "), 0);
    EXPECT_FLOAT_EQ(speed.m_fValue, 10.0f);
    EXPECT_FLOAT_EQ(target, 10.0f);
    EXPECT_EQ(speed.m_bChanged, 1);
    EXPECT_DOUBLE_EQ(Slot("B"), 50.0);

    // The next run starts from the variable again.
    EXPECT_EQ(Run(" B = SPEED "), 0);
    EXPECT_DOUBLE_EQ(Slot("B"), 10.0);

    EXPECT_EQ(Run(" SPEED = -_POW(10, 300) "), 0);
    EXPECT_FLOAT_EQ(speed.m_fValue, -10.0f);
    // Not a number is taken as 0 before the clamps, so it never reaches the chips.
    EXPECT_EQ(Run(" SPEED = _SQRT(-1) "), 0);
    EXPECT_FLOAT_EQ(speed.m_fValue, 0.0f);
    EXPECT_FLOAT_EQ(target, 0.0f);
}

TEST_F(LineScriptTest, PenStartsEachRunWhiteAtTheOrigin)
{
    EXPECT_EQ(Run(" _SETCOLOR(#FF0000):_MOVE3D(1,2,3):_LINE3D(4,5,6):_MOVE2D(0.5,-0.5):_LINE2D(1,1) "), 0);
    ASSERT_EQ(host.lines.size(), 2u);
    const RecordingScriptHost::Line& red = host.lines[0];
    EXPECT_EQ(red.colour, 0xFF0000);
    EXPECT_FALSE(red.flat);
    EXPECT_EQ((std::vector<float>{red.x1, red.y1, red.z1, red.x2, red.y2, red.z2}),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    const RecordingScriptHost::Line& flat = host.lines[1];
    EXPECT_TRUE(flat.flat);
    EXPECT_EQ((std::vector<float>{flat.x1, flat.y1, flat.x2, flat.y2}), (std::vector<float>{0.5f, -0.5f, 1, 1}));

    // Colour and 3D point start afresh; the 2D point stays.
    EXPECT_EQ(Run(" _LINE3D(1,1,1):_LINE2D(0,0) "), 0);
    ASSERT_EQ(host.lines.size(), 4u);
    EXPECT_EQ(host.lines[2].colour, 0xFFFFFF);
    EXPECT_EQ((std::vector<float>{host.lines[2].x1, host.lines[2].y1, host.lines[2].z1}),
              (std::vector<float>{0, 0, 0}));
    EXPECT_EQ((std::vector<float>{host.lines[3].x1, host.lines[3].y1}), (std::vector<float>{1, 1}));
}
