/*
 * Checks what the HUD puts on its draw list, without a window or a real font. A test fills in a
 * HudInput, builds the texts or the sprites through the fixture, and looks the results up by text
 * or by image. The input is set anew as the test goes, while the HudState carries fades, needles
 * and the latched race result from one build to the next, so the number and order of builds
 * matter. A measure with fixed character widths lets the expected positions be worked out by hand.
 */
#include "app/hud.h"

#include "model/game_data.h"
#include "model/model_vars.h"
#include "world/environment.h"

#include "test_seed.h"

#include <gtest/gtest.h>
#include <limits>
#include <random>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using app::HudDrawList;
using app::HudFont;
using app::HudImage;
using app::HudInput;
using app::HudSprite;
using app::HudState;
using app::HudText;
namespace colour = app::hud_colour;

// A fixed advance per character: 6 pixels in the small font, 10 in the large, 7 in the text font.
class FixedMeasure : public app::HudTextMeasure {
public:
    // Counts bytes, not characters, so a character of several bytes is as wide as its bytes
    // together. "READY" in the small font is 5 * 6 = 30 pixels.
    int Width(HudFont font, std::string_view text) const override
    {
        const int advance = font == HudFont::Small ? 6 : font == HudFont::Large ? 10 : 7;
        return advance * static_cast<int>(text.size());
    }
};

// Expected positions are written from these edges, since much of the overlay is placed from the
// right or the bottom. A test that changes in.width writes its positions from the new width
// instead.
constexpr int W = 800, H = 600;

// GoogleTest makes a new fixture for each test, so the state starts afresh there. The input is
// given pointers to the arrays and the course held here, which must therefore live as long as it
// does.
struct Hud : ::testing::Test {
    HudInput in;
    // Carried from build to build within a test. Clearing the list does not reset it.
    HudState state;
    HudDrawList list;
    // One byte per regulation flag. SetUp points the input here, so a byte written by a test
    // counts at the next build.
    uint8_t regulation[world::kRegulationCount] = {};
    model::CGameCourse course;
    // The output lines stay unconnected until a test assigns them to the input, so the other tests
    // draw none of them.
    char modelLines[25][256] = {};
    char scenarioLines[25][256] = {};

    void SetUp() override
    {
        in.width = W;
        in.height = H;
        in.regulation = regulation;
        // A thirtieth of a second per frame. The times and the acceleration expected below rest on
        // it: 45 log frames are 1.5 seconds.
        in.dt = 1.0f / 30.0f;
        in.step = 1.0f / 30.0f;
    }
    // Sets the index and the pointer together, as a selected course needs both. With a count of 5
    // the check points are 0 to 4, and the race is over when the next one is 4.
    void SelectCourse(int count)
    {
        course.m_nCount = count;
        in.courseIndex = 1;
        in.course = &course;
    }
    // Builds the texts of one frame. The list is cleared first, or the copies counted by CountOf
    // would add up over several calls.
    const HudDrawList& Texts()
    {
        list.Clear();
        app::BuildHudTexts(in, state, FixedMeasure(), list);
        return list;
    }
    // Builds the sprites of one frame and moves the state on by that frame: a second call with the
    // same input gives other fade and needle values. Call it once for each frame meant to pass.
    const HudDrawList& Images()
    {
        list.Clear();
        app::BuildHudImages(in, state, list);
        return list;
    }
    // The last draw of a text (its own colour, over any outline).
    std::optional<HudText> Find(const std::string& text) const
    {
        // Overwritten at each match, so the last one stays. Outline and shadow copies have the
        // same text but come earlier in the list.
        std::optional<HudText> found;
        for (const HudText& t : list.texts)
            if (t.text == text) found = t;
        return found;
    }
    // Tells how a text is drawn: 1 is plain, 2 has a shadow, 5 has an outline of four copies
    // around it.
    int CountOf(const std::string& text) const
    {
        int n = 0;
        for (const HudText& t : list.texts) n += t.text == text;
        return n;
    }
    // Returns copies in drawing order, so an index can tell a shadow from the needle over it, and
    // the result stays usable after the next build.
    std::vector<HudSprite> SpritesOf(HudImage image) const
    {
        std::vector<HudSprite> out;
        for (const HudSprite& s : list.sprites)
            if (s.image == image) out.push_back(s);
        return out;
    }
};

// The assertion on a missing text leaves only this function, before the value is read. The calling
// test goes on with its next check.
void ExpectText(const std::optional<HudText>& t, float x, float y, gfx::Color c, HudFont font = HudFont::Small)
{
    ASSERT_TRUE(t.has_value());
    EXPECT_FLOAT_EQ(t->x, x);
    EXPECT_FLOAT_EQ(t->y, y);
    EXPECT_EQ(t->colour, c);
    EXPECT_EQ(t->font, font);
}

// The top byte of the colour is the opacity and moves by 0x11 = 17 a frame, so 15 frames make 255.
// After 1 + 13 frames it is 14 * 17 = 238 = 0xEE, and 14 frames down from 255 leave 17 = 0x11.
TEST_F(Hud, TitleFadesInAndOutInFifteenFrames)
{
    struct Step {
        bool about;
        int frames;
        uint32_t colour;
        bool drawn;
    } steps[] = {
        {false, 1, 0x00FFFFFF, false}, // at rest: nothing
        {true, 1, 0x11FFFFFF, true},
        {true, 13, 0xEEFFFFFF, true},
        {true, 1, 0xFFFFFFFF, true},
        {true, 5, 0xFFFFFFFF, true},   // stays opaque
        {false, 14, 0x11FFFFFF, true},
        {false, 1, 0x00FFFFFF, false}, // faded out: not drawn
        {false, 3, 0x00FFFFFF, false},
    };
    for (const Step& s : steps) {
        in.showAbout = s.about;
        // The steps follow on from each other in one state, so their order and frame counts are
        // part of the expected values.
        for (int i = 0; i < s.frames; ++i) Images();
        EXPECT_EQ(state.titleColour, s.colour);
        const auto titles = SpritesOf(HudImage::Title);
        ASSERT_EQ(titles.size(), s.drawn ? 1u : 0u) << std::hex << s.colour;
        if (s.drawn) {
            EXPECT_EQ(titles[0].colour, s.colour);
            EXPECT_FLOAT_EQ(titles[0].translation.x, W * 0.5f - 128);
        }
    }
}

// The expected x is the smaller of the centred place, width / 2 - 128, and width - 472, but not
// below 0. The 472 is the box's 212, the title's 256 and a gap of 4. At 640 the centre would be
// 192, but 640 - 472 = 168 is smaller; at 320 the result is held at 0.
TEST_F(Hud, TitleStaysClearOfTheRegulationBox)
{
    // The title is 256 pixels wide; the regulation box starts 212 pixels from the right edge.
    const struct {
        int width;
        bool regulation;
        float x;
    } cases[] = {
        {1280, true, 512}, {800, true, 272}, {688, true, 216}, {640, true, 168},
        {472, true, 0},    {320, true, 0},   {640, false, 192}, {320, false, 32},
    };
    in.showAbout = true;
    for (const auto& c : cases) {
        in.width = c.width;
        in.showRegulation = c.regulation;
        // The comma runs the build first and then reads the list it filled.
        const auto titles = (Images(), SpritesOf(HudImage::Title));
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_FLOAT_EQ(titles[0].translation.x, c.x) << c.width << (c.regulation ? " with" : " without");
        // Below 472 pixels the title already starts at 0 and cannot move further left, so only
        // wider windows are held to staying clear of the box.
        if (c.regulation && c.width >= 472) {
            EXPECT_LE(titles[0].translation.x + 256, c.width - 212.0f) << c.width;
        }
    }
}

TEST_F(Hud, CornerMarksAreTheFourQuartersOfTheEdgeImage)
{
    // The corner marks do not depend on the box or the meters: with both off, the four are still
    // drawn.
    in.showRegulation = in.showMeter = false;
    const auto edges = (Images(), SpritesOf(HudImage::Edge));
    ASSERT_EQ(edges.size(), 4u);
    const struct {
        int left, top;
        float x, y;
    } expected[] = {{0, 0, 0, 0}, {0, 16, 0, H - 16}, {16, 0, W - 16, 0}, {16, 16, W - 16, H - 16}};
    // The order is top left, bottom left, top right, bottom right. Each quarter is 16 pixels
    // square and goes to its own corner, so the last one lies at 784, 584.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(edges[i].hasSource);
        EXPECT_EQ(edges[i].source.left, expected[i].left);
        EXPECT_EQ(edges[i].source.top, expected[i].top);
        EXPECT_EQ(edges[i].source.right, expected[i].left + 16);
        EXPECT_FLOAT_EQ(edges[i].translation.x, expected[i].x);
        EXPECT_FLOAT_EQ(edges[i].translation.y, expected[i].y);
    }
}

// The letter counts up from A, so view 3 gives D and view 9 gives J, and the negative views tried
// here give X.
TEST_F(Hud, ViewLetterNamesTheViewAndXTheUserView)
{
    const struct {
        int view;
        const char* letter;
    } cases[] = {{0, "A"}, {3, "D"}, {9, "J"}, {-1, "X"}, {-5, "X"}};
    for (const auto& c : cases) {
        in.viewType = c.view;
        Texts();
        ExpectText(Find(c.letter), W - 204, 15, colour::kRed);
    }
}

TEST_F(Hud, RegulationLettersShowTheFlagsThatAreOn)
{
    const struct {
        int flag;
        const char* letter;
        float x;
    } cases[] = {
        {world::kRegGravity, "G", W - 170}, {world::kRegAir, "A", W - 146},        {world::kRegTorque, "T", W - 122},
        {world::kRegJet, "J", W - 98},      {world::kRegUnbreakable, "U", W - 74}, {world::kRegCamera, "C", W - 50},
        {world::kRegScript, "S", W - 26},
    };
    in.viewType = 5; // "F": no letter of its own among the flags
    for (const auto& c : cases) {
        // Clears the flag of the case before, so that exactly one is on and a letter of another
        // flag would be an error.
        std::memset(regulation, 0, sizeof regulation);
        regulation[c.flag] = 1;
        Texts();
        ExpectText(Find(c.letter), c.x, 15, colour::kGrey);
        for (const auto& other : cases)
            if (other.flag != c.flag) {
                EXPECT_FALSE(Find(other.letter)) << other.letter;
            }
    }
    // With the box hidden, the view letter goes as well as the flags, even though a flag is on.
    in.showRegulation = false;
    regulation[world::kRegGravity] = 1;
    Texts();
    EXPECT_FALSE(Find("G"));
    EXPECT_FALSE(Find("F"));
}

// Lives outside the fixture because CountedResult is a free function. It outlasts a test, so the
// test that uses it sets it to 0 first.
uint32_t g_resultCalls = 0;
// Stands in for the result computation: it counts its calls and returns a code whose eight
// hexadecimal digits are easy to find among the texts.
uint32_t CountedResult()
{
    ++g_resultCalls;
    return 0xDEADBEEF;
}

// Runs one state through a whole race, so the steps depend on their order. Texts here are centred:
// "READY" is 30 pixels wide and starts 15 left of W - 47, which is 738.
TEST_F(Hud, CourseStatesFromReadyToTheLatchedResult)
{
    g_resultCalls = 0;
    SelectCourse(5);
    in.raceResult = CountedResult;

    in.raceTimer = -1;
    Texts();
    ExpectText(Find("READY"), W - 47 - 15, 85, colour::kBlack);
    EXPECT_EQ(CountOf("READY"), 1); // no outline

    in.raceTimer = 0;
    // The division is in whole numbers: 75 / 30 is 2, and adding 1 shows a 3. The countdown is
    // thus shown in seconds begun, not seconds completed.
    in.countdown = 75; // 75 / 30 + 1
    Texts();
    ExpectText(Find("3"), W - 48 - 5, 80, colour::kRed, HudFont::Large);
    EXPECT_FALSE(Find("READY"));

    in.countdown = 0;
    in.raceTimer = 300; // 10 s
    in.nextCheckPoint = 2;
    // Set as if left over from an earlier race. A race still under way must clear both values
    // without computing a result.
    state.raceResultLatched = 1;
    state.raceResultCode = 7;
    Texts();
    ExpectText(Find("010.00"), W - 47 - 18, 85, colour::kBlue);
    EXPECT_EQ(CountOf("010.00"), 5); // cross outline and the text
    EXPECT_EQ(state.raceResultLatched, 0);
    EXPECT_EQ(state.raceResultCode, 0u);
    EXPECT_EQ(g_resultCalls, 0u);

    in.nextCheckPoint = 4; // count - 1: finished
    for (int frame = 0; frame < 3; ++frame) Texts();
    ExpectText(Find("010.00"), W - 47 - 18, 85, colour::kRed);
    ExpectText(Find("DEADBEEF"), W - 47 - 24, 130, colour::kRed);
    EXPECT_EQ(g_resultCalls, 1u); // computed once while it stays on screen

    // Going back to an earlier check point drops the latch, so the next finish computes its result
    // again and the count rises to 2.
    in.nextCheckPoint = 1; // a new race
    Texts();
    EXPECT_FALSE(Find("DEADBEEF"));
    in.nextCheckPoint = 4;
    Texts();
    EXPECT_EQ(g_resultCalls, 2u);
}

// REC and PLAY share a centre, W - 38 without a course and W - 113 with one. REC is 18 pixels wide
// and starts 9 left of it; PLAY is 24 wide and starts 12 left. A course moves them left and 20
// pixels down, and hides the log time.
TEST_F(Hud, LogStateAndTimeMoveWithTheCourse)
{
    const struct {
        bool course;
        int mode;
        const char* text;
        float x, y;
        gfx::Color c;
        float boxX, boxY;
        bool logTime;
    } cases[] = {
        {false, 1, "REC", W - 47, 45, colour::kRed, W - 58, 41, true},
        {false, 2, "PLAY", W - 50, 45, colour::kBlue, W - 58, 41, true},
        {true, 1, "REC", W - 122, 65, colour::kRed, W - 136, 61, false},
        {true, 2, "PLAY", W - 125, 65, colour::kBlue, W - 136, 61, false},
    };
    // 45 frames at 30 a second are 1.5 seconds, shown as "0001.50".
    in.logFrame = 45;
    for (const auto& c : cases) {
        if (c.course) SelectCourse(3);
        else in.courseIndex = 0, in.course = nullptr;
        in.raceTimer = -1;
        in.logMode = c.mode;
        Texts();
        ExpectText(Find(c.text), c.x, c.y, c.c);
        if (c.logTime) {
            ExpectText(Find("0001.50"), W - 106, 45, colour::kGrey);
        } else {
            EXPECT_FALSE(Find("0001.50"));
        }
        // Replaces the list, so the texts of this case have to be checked before it.
        Images();
        const auto boxes = SpritesOf(HudImage::State2);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FLOAT_EQ(boxes[0].translation.x, c.boxX);
        EXPECT_FLOAT_EQ(boxes[0].translation.y, c.boxY);
        EXPECT_EQ(SpritesOf(HudImage::CheckPoint).size(), c.course ? 1u : 0u);
    }
    in.logMode = 0;
    Texts();
    EXPECT_FALSE(Find("REC"));
    EXPECT_FALSE(Find("PLAY"));
    EXPECT_TRUE((Images(), SpritesOf(HudImage::State2)).empty());
}

// A name holding printf conversions must come out as it is, not be used as a format. Its nine
// characters are 54 pixels wide and end 16 pixels from the right edge, so it starts at 730.
TEST_F(Hud, CourseNameIsDrawnLiterallyAndRightAligned)
{
    SelectCourse(3);
    in.raceTimer = -1;
    std::strcpy(course.m_szName, "100% %s%n");
    Texts();
    ExpectText(Find("100% %s%n"), W - 16 - 54, 40, colour::kGrey);
    EXPECT_EQ(CountOf("100% %s%n"), 5);
    for (const HudText& t : list.texts)
        if (t.text == "100% %s%n" && t.colour != colour::kGrey) {
            EXPECT_EQ(t.colour, colour::kBlack);
        }
}

TEST_F(Hud, VariableLabelsStackUpFromTheBottom)
{
    // Eight bytes fit whole; the ninth of "STEERING1" makes the label keep eight and add two dots.
    EXPECT_EQ(app::VariableLabel("SPEED"), "SPEED:");
    EXPECT_EQ(app::VariableLabel("STEERING"), "STEERING:");
    EXPECT_EQ(app::VariableLabel("STEERING1"), "STEERING..:");
    // Names in other scripts are cut before a character, never inside it.
    EXPECT_EQ(app::VariableLabel("\xE9\x80\x9F\xE5\xBA\xA6"), "\xE9\x80\x9F\xE5\xBA\xA6:");
    // These are nine bytes in characters of three. A cut at eight would split the third character,
    // so the label goes back to six bytes before the dots.
    EXPECT_EQ(app::VariableLabel("\xE9\x80\x9F\xE5\xBA\xA6\xE8\xA8\x88"), "\xE9\x80\x9F\xE5\xBA\xA6..:");

    model::CModelVar vars[3];
    std::strcpy(vars[0].m_szName, "SPEED");
    vars[0].m_fValue = 12.5f;
    std::strcpy(vars[1].m_szName, "HIDDEN");
    // A variable not displayed takes no row: the other two stand 14 pixels apart, at 562 and 576,
    // with no gap between them.
    vars[1].m_nDisplay = 0;
    std::strcpy(vars[2].m_szName, "STEERING1");
    vars[2].m_fValue = -0.25f;
    in.variables = vars;
    in.variableCount = 3;
    Texts();
    // Labels end at 70 and values at 140. "SPEED:" is 36 pixels wide and starts at 34, "12.50" is
    // 30 wide and starts at 110.
    ExpectText(Find("SPEED:"), 70 - 36, H - 28 - 10, colour::kGrey);
    ExpectText(Find("12.50"), 140 - 30, H - 28 - 10, colour::kGrey);
    ExpectText(Find("STEERING..:"), 70 - 66, H - 14 - 10, colour::kGrey);
    ExpectText(Find("-0.25"), 140 - 30, H - 24, colour::kGrey);
    EXPECT_FALSE(Find("HIDDEN:"));
    EXPECT_EQ(CountOf("SPEED:"), 2); // the dark shadow first
    in.showVariable = false;
    Texts();
    EXPECT_FALSE(Find("SPEED:"));
}

// Eleven characters still fit the list: 140 - 66 = 74, right of 72. 1e11 with two decimals would
// take fourteen, 84 pixels, so the short form is expected there. A meter has 94 pixels and can
// show the same number's eleven digits in full, but not the 26 digits of 1e25.
TEST_F(Hud, NumbersTooWideForTheirPlaceAreShownShortOrCut)
{
    // The fields: a variable's value from its label (at 70) to 140, a meter's value under its
    // dial, dials 94 pixels apart; 6 pixels a character here.
    struct Case {
        float value;
        const char* variable; // as the list shows it
        const char* meter;
    } const cases[] = {
        {12345678.0f, "12345678.00", "12345678"},
        {1e11f, "1e+11", "99999997952"},
        {1e25f, "1e+25", "1e+25"},
        {3.4e38f, "3.4e+38", "3.4e+38"},
        {-3.4e38f, "-3.4e+38", "-3.4e+38"},
        {-std::numeric_limits<float>::max(), "-3.4028e+38", "-3.40282e+38"},
        {std::numeric_limits<float>::infinity(), "inf", "  inf"},
    };
    model::CModelVar var;
    std::strcpy(var.m_szName, "V");
    in.variables = &var;
    in.variableCount = 1;
    for (const Case& c : cases) {
        var.m_fValue = c.value;
        // The same value goes to the power and the height dial, so a meter text is expected twice.
        in.powerSum = c.value;
        in.position = world::CVector3(0, c.value, 0);
        Texts();
        const auto value = Find(c.variable);
        ASSERT_TRUE(value.has_value()) << c.variable;
        EXPECT_GE(value->x, 72.0f) << c.variable << " stays right of its label";
        int meters = 0;
        // The row is compared too, because the variable list may show the same text, as with
        // 1e+25.
        for (const HudText& t : list.texts) meters += t.y == H - 60 && t.text == c.meter;
        EXPECT_EQ(meters, 2) << c.meter << ": height and power";
    }
}

// A script error quotes at most the 38 characters before its position: position 100 gives
// characters 62 to 99. A position past the end counts as the end, 120, so the quote starts at 82;
// a negative one quotes nothing. Lua errors of the model name their kind by the code and quote no
// script.
TEST_F(Hud, ErrorLinesNameTheErrorAndShowTheScriptBeforeIt)
{
    std::string script;
    // Running letters make an excerpt taken at a wrong offset differ from the expected one.
    for (int i = 0; i < 120; ++i) script += static_cast<char>('a' + i % 26);
    const struct {
        int code, kind, position;
        std::string expected;
    } cases[] = {
        {0, 0, 5, ""},
        {-1, 1, 0, "Lua compile error  msg"},
        {3, 1, 0, "Lua statement error  msg"},
        {4, 1, 0, "Lua memory error  msg"},
        {2, 1, 0, "Lua runtime error  msg"},
        {5, 0, 10, "Script Error  5:msg [ " + script.substr(0, 10) + " ]"},
        {5, 0, 100, "Script Error  5:msg [ " + script.substr(62, 38) + " ]"},
        {5, 0, 500, "Script Error  5:msg [ " + script.substr(82, 38) + " ]"}, // past the end
        {5, 0, -3, "Script Error  5:msg [  ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::ModelErrorLine(c.code, "msg", c.kind, script, c.position), c.expected) << c.position;

    const struct {
        int code;
        const char* expected;
    } scenario[] = {{0, ""},
                    {-1, "Scenario compile error  m"},
                    {3, "Scenario statement error  m"},
                    {4, "Scenario memory error  m"},
                    {1, "Scenario runtime error  m"}};
    for (const auto& c : scenario) EXPECT_EQ(app::ScenarioErrorLine(c.code, "m"), c.expected);

    // Both drawn near the top-left corner, each once, in red; a long message is kept whole.
    const std::string longMessage(255, 'x');
    in.modelError = 3;
    in.modelErrorMessage = "bad";
    in.modelScriptKind = 1;
    in.scenarioError = 4;
    in.scenarioErrorMessage = longMessage.c_str();
    Texts();
    ExpectText(Find("Lua statement error  bad"), 16, 0, colour::kRed);
    ExpectText(Find("Scenario memory error  " + longMessage), 24, 0, colour::kRed);
    in.showMessage = false;
    Texts();
    EXPECT_FALSE(Find("Lua statement error  bad"));
}

// A leading & chooses the text font and is not shown. A byte beyond ASCII chooses that font as
// well, but the line stays whole. Other lines use the small font.
TEST_F(Hud, OutputLinesChooseTheirFont)
{
    std::strcpy(modelLines[0], "PLAIN");
    std::strcpy(modelLines[1], "&ABC");
    std::strcpy(modelLines[2], "x\x82y");
    std::strcpy(scenarioLines[4], "LAP 2");
    in.modelLines = modelLines;
    in.scenarioLines = scenarioLines;
    in.width = 801; // W - 220 is a whole number anyway; the text font takes whole pixels
    Texts();
    ExpectText(Find("PLAIN"), 16, 15, colour::kBlack);
    ExpectText(Find("ABC"), 16, 30, colour::kBlack, HudFont::Text);
    EXPECT_FALSE(Find("&ABC"));
    ExpectText(Find("x\x82y"), 16, 45, colour::kBlack, HudFont::Text);
    ExpectText(Find("LAP 2"), 801 - 220 + 16, 30 + 75, colour::kBlack);
    EXPECT_EQ(CountOf("PLAIN"), 5);
    EXPECT_EQ(CountOf("ABC"), 5);
}

TEST_F(Hud, ScenarioLinesStayInsideTheWindowAtEverySize)
{
    // Generated lines of both fonts at window sizes from the smallest to large: the lines form one
    // column, 204 pixels from the right edge when they fit there, else moved left so that the
    // widest ends 16 pixels short of the edge, and never left of the margin.
    const uint32_t seed = TestSeed(480);
    std::mt19937 dice(seed);
    in.scenarioLines = scenarioLines;
    for (int round = 0; round < 100; ++round) {
        in.width = std::uniform_int_distribution<int>(160, 1600)(dice);
        const int longest = std::uniform_int_distribution<int>(1, 80)(dice);
        int widest = 0;
        for (int i = 0; i < 25; ++i) {
            // Each line is told apart from the others and from the overlay's own texts by its number.
            const bool empty = dice() % 5 == 0, text = dice() % 3 == 0;
            std::string shown = "#" + std::to_string(i) + " ";
            for (int n = std::uniform_int_distribution<int>(0, longest)(dice); n > 0; --n)
                shown += static_cast<char>('A' + dice() % 26);
            // The & chooses the font but is not drawn, so the width below is taken from the text
            // without it. The longest line is 85 bytes with its prefix, so the buffer of 256 does
            // not cut it.
            std::snprintf(scenarioLines[i], sizeof scenarioLines[i], "%s", empty ? "" : (text ? "&" + shown : shown).c_str());
            if (!empty) widest = std::max(widest, static_cast<int>(shown.size()) * (text ? 7 : 6));
        }
        Texts();
        const std::string what = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", width " +
                                 std::to_string(in.width) + ", widest " + std::to_string(widest);
        // At width 800, a widest line of 100 pixels leaves the column at 596, while one of 300
        // moves it to 800 - 16 - 300 = 484. At width 160 that line would give a negative x, so the
        // margin of 16 holds.
        const float expected = std::max(16.0f, std::min(in.width - 204.0f, in.width - 16.0f - widest));
        for (const auto& line : scenarioLines) {
            const std::string shown = line[0] == '&' ? line + 1 : line;
            if (shown.empty()) continue;
            const std::optional<HudText> t = Find(shown);
            ASSERT_TRUE(t) << what;
            EXPECT_EQ(t->x, expected) << what << ", " << shown;
            // A line wider than the window less both margins cannot end inside it, so only its
            // start is checked.
            if (widest <= in.width - 32) {
                EXPECT_LE(t->x + FixedMeasure().Width(t->font, shown), in.width - 16) << what;
            }
        }
    }
}

TEST_F(Hud, MeterValuesAndNeedles)
{
    in.position = world::CVector3(0, 25, 0);
    in.velocity = world::CVector3(3, 0, 4); // |v| 5
    in.angularVelocity = world::CVector3(0, -1, 0);
    in.powerSum = 100;
    Texts();
    ExpectText(Find("00025"), W - 172 - 15, H - 60, colour::kGrey);
    ExpectText(Find("00100"), W - 266 - 15, H - 60, colour::kGrey);

    Images();
    const auto meter1 = SpritesOf(HudImage::Meter1);
    ASSERT_EQ(meter1.size(), 1u);
    EXPECT_EQ(meter1[0].colour, colour::kTranslucent);
    // The needle keeps 0.8 of its value each frame and gains 3 at this turning rate: 3 at first,
    // then 0.8 * 3 + 3 = 5.4.
    EXPECT_FLOAT_EQ(state.yawNeedle, 3.0f);
    // Dial 1's speed needle, shadow first, and dial 2's hands.
    const auto stick1 = SpritesOf(HudImage::Stick1);
    ASSERT_EQ(stick1.size(), 3u);
    // The last factor turns degrees into radians. Speed 5 turns the needle by 2.16 * 5 = 10.8
    // degrees, and height 25 turns its hand by 3.6 * 25 = 90, both with a negative sign.
    EXPECT_NEAR(stick1[0].rotation, -2.16f * 5 * 0.017453292f, 1e-5);
    EXPECT_FLOAT_EQ(stick1[0].translation.x, W - 96);
    EXPECT_NEAR(stick1[1].rotation, -3.6f * 25 * 0.017453292f, 1e-5);
    EXPECT_FLOAT_EQ(stick1[1].scaling.x, 0.75f);
    EXPECT_NEAR(stick1[2].rotation, (-18.0f * std::log(2.0f) - 90) * 0.017453292f, 1e-5);
    // Acceleration from the previous velocity, smoothed: 5 / dt * 0.1 = 15 at the first frame.
    EXPECT_NEAR(state.accel.Length(), 15.0f, 1e-3);
    // The velocity has not changed since the frame before, so nothing is added and 0.8 of 15
    // remains.
    Images();
    EXPECT_NEAR(state.accel.Length(), 12.0f, 1e-3);
    EXPECT_FLOAT_EQ(state.yawNeedle, 0.8f * 3 + 3);

    in.showMeter = false;
    Images();
    EXPECT_TRUE(SpritesOf(HudImage::Meter1).empty());
    EXPECT_FLOAT_EQ(state.yawNeedle, 0.8f * 3 + 3); // smoothing only while shown
    Texts();
    EXPECT_FALSE(Find("00025"));
}

TEST_F(Hud, CompassNeedsWidthAndShowsItsTarget)
{
    // Builds one frame and counts the two compass dials, the arrow, the target's mark and the
    // remaining hand, in that order.
    const auto compassImages = [&] {
        Images();
        return std::vector<size_t>{SpritesOf(HudImage::Meter4).size(), SpritesOf(HudImage::Meter5).size(),
                                   SpritesOf(HudImage::Stick7).size(), SpritesOf(HudImage::Stick9).size(),
                                   SpritesOf(HudImage::Stick3).size()};
    };
    EXPECT_EQ(compassImages(), (std::vector<size_t>{1, 1, 0, 0, 1})); // no target

    in.compassTarget = world::CVector3(0, 0, 50);
    EXPECT_EQ(compassImages(), (std::vector<size_t>{1, 1, 2, 1, 1})); // arrow twice, over the mark

    // A target this far down counts as none, so the arrow that follows comes from the course's
    // check point. The last check with this width shows it: without a check point left, the arrow
    // is gone.
    in.compassTarget = world::CVector3(0, -2000000, 0);
    SelectCourse(2);
    course.m_avPoints[0] = world::CVector3(100, 0, 0);
    in.nextCheckPoint = 0;
    EXPECT_EQ(compassImages(), (std::vector<size_t>{1, 1, 2, 1, 1}));
    // Heading along +z; target along +x: the arrow turns by the signed angle to it.
    const auto arrow = SpritesOf(HudImage::Stick7)[0];
    EXPECT_NEAR(arrow.rotation, (90.0f + 180.0f) * 0.017453292f, 1e-4);
    EXPECT_FLOAT_EQ(arrow.translation.x, W - 410 + 24);
    in.nextCheckPoint = 2; // past the last: no target
    EXPECT_EQ(compassImages(), (std::vector<size_t>{1, 1, 0, 0, 1}));

    // Too narrow for the compass, whose parts are left out together, while another dial stays.
    in.width = 395;
    EXPECT_EQ(compassImages(), (std::vector<size_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(SpritesOf(HudImage::Meter3).size(), 1u);
    regulation[world::kRegCamera] = 1;
    Images();
    ASSERT_EQ(SpritesOf(HudImage::CCD).size(), 1u);
    // The place is counted from the right edge and not held inside the window: 395 - 489 = -94.
    EXPECT_FLOAT_EQ(SpritesOf(HudImage::CCD)[0].translation.x, 395 - 489);
}

} // namespace
