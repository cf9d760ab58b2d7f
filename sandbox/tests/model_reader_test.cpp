// Model text: reading every chip type and parameter, writing it back, errors with their lines,
// script blocks, and text-file variants.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_reader.h"
#include "model/model_vars.h"
#include "model/model_writer.h"
#include "test_seed.h"
#include "temp_folder.h"
#include "world/world.h"

using namespace model;
using world::CChip;

namespace {

// Every chip type, every parameter keyword, plain, negated and hex values, sides and nesting.
const char* kAllTypes = R"(// every chip type
Val {
	SPEED(default=0, step=0.5, max=10, min=-10)
	STEER(default=0, step=2, max=30, min=-30)
	BRAKE(default=0, step=0, disp=0)
	COL(default=16711680, step=0)
	BIG(default=1500000, step=0.00005)
}
Key {
	0:SPEED(step=1)
	1:SPEED(step=-1), STEER(step=3)
	2:BRAKE(step=100)
}
Body {
	Core(color=#00FF00, name=CORE1, effect=1, user1=4, user2=6) {
		N:Chip(angle=-STEER, spring=0.8, dumper=0.3, user1=2, user2=3) {
			N:Rudder(angle=STEER) {
			}
			W:Wheel(angle=10, power=SPEED, brake=BRAKE, spring=0.9, damper=0.4, option=1, effect=2, user1=7) {
			}
			E:RLW(power=-SPEED, break=20, option=2, name=RIGHT) {
			}
		}
		S:Trim(angle=5) {
			S:Jet(power=SPEED, option=1) {
			}
		}
		E:Weight(color=COL) {
		}
		W:Frame(option=1) {
			N:RudderF() {
			}
			S:TrimF(effect=1) {
			}
			W:Cowl(option=1) {
				N:Cowl(option=2) {
				}
			}
		}
		N:Arm(option=50000, user1=SPEED) {
		}
	}
}
)";

// The fixed time lets two saved texts be compared as whole strings, header included. tm_year
// counts from 1900 and tm_mon from 0, so month 11 is written as 12.
std::tm FixedDate()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 8;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// Stands in for the script host: it counts how often a Lua state is closed and keeps the last text
// handed over for building, so a test can tell whether a read touched the host at all.
class LuaRecorder : public ModelScriptHost {
public:
    int closed = 0;
    std::string created;
    // The answer given to the reader: false plays the part of a script text that does not build.
    bool accept = true;
    void CloseModelLuaState() override { ++closed; }
    bool CreateModelLuaState(const std::string& text) override
    {
        created = text;
        return accept;
    }
};

// Gives each test an empty world and a recording host. Inside a test the bare name ModelText means
// this class, so the writer has to be called as model::ModelText.
class ModelText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ReadModel is given no world, so the global pointer has to be set before a test reads
        // anything: the chips of a building read turn up in this world.
        m_world = std::make_unique<world::CWorld>(1.0f / 30.0f, 10);
        world::g_pWorld = m_world.get();
        SetModelScriptHost(&m_host);
    }
    // Runs while m_world still exists; the world itself is destroyed later, with the fixture. The
    // host pointer is taken back here too, since m_host dies at that same time.
    void TearDown() override
    {
        // The tables point into the world's chips: empty them with it.
        ClearModelVariables();
        ClearModelKeys();
        g_nChips = 0;
        SetModelScriptHost(nullptr);
        world::g_pWorld = nullptr;
    }
    // With check true the text is only judged, with false it is built into the world and the
    // global tables. A result of 0 means success; the line reached stays in g_nModelLine, so it
    // must be looked at before another read.
    static ModelResult Read(const std::string& text, bool check)
    {
        ModelLexer lex(text);
        return ReadModel(lex, check);
    }
    std::unique_ptr<world::CWorld> m_world;
    LuaRecorder m_host;
};

} // namespace

TEST_F(ModelText, ANewModelsVariablesKeepNothingOfTheLastOnes)
{
    // This makes two variables: the declared A and a hidden one for the chip name N. Both are
    // dirtied below.
    ASSERT_EQ(Read("Val { A(default=1, step=2) } Key {} Body { Core(name=N) {} }", false), 0);
    for (int i = 0; i < g_nModelVars; ++i) {
        g_aModelVars[i].m_fValue = 7.0f;
        g_aModelVars[i].m_bChanged = 1;
    }
    // The test removes the chips but leaves the variable table alone, so the next read finds the
    // two entries with value 7 and the changed mark still set.
    m_world->ClearChips();
    g_nChips = 0;
    ASSERT_EQ(Read("Val { B(default=3) } Key {} Body { Core(name=M) {} }", false), 0);
    // B and the name M take the same two slots as before, so anything left over would show. The
    // value is 0 even for B, whose default is 3: a read alone does not load defaults,
    // ResetModelVariables does.
    ASSERT_EQ(g_nModelVars, 2);
    for (int i = 0; i < g_nModelVars; ++i) {
        const CModelVar& v = g_aModelVars[i];
        EXPECT_EQ(v.m_fValue, 0.0f) << v.m_szName;
        EXPECT_EQ(v.m_bChanged, 0) << v.m_szName;
    }
}

TEST_F(ModelText, ReadsEveryChipTypeAndParameter)
{
    ASSERT_EQ(Read(kAllTypes, true), 0);
    EXPECT_EQ(m_world->m_nChips, 0); // a checking read makes nothing
    ASSERT_EQ(Read(kAllTypes, false), 0) << FormatModelError(0, g_nModelLine);
    world::CWorld& w = *m_world;
    // Core, Chip, Rudder, axle+Wheel, axle+RLW, Trim, Jet, Weight, Frame, RudderF, TrimF, 2 Cowls, Arm.
    ASSERT_EQ(w.m_nChips, 16);
    EXPECT_EQ(g_nChips, 16);
    // Chips are numbered in text order, a carrier before what it carries, and each wheel is
    // preceded by its axle of type 3. That shifts the later ones: Wheel is chip 4, RLW 6, Trim 7,
    // Weight 9, Frame 10 and Arm 15.
    const int types[] = {0, 1, 2, 3, 4, 3, 5, 6, 7, 8, 33, 34, 35, 9, 9, 10};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_apChips[i]->m_nType, types[i]) << i;

    CChip& core = *g_apChips[0];
    // A colour is held as the plain number of its hex digits: #00FF00 is 255 * 256 = 65280.
    EXPECT_EQ(core.m_fColour, 65280.0f);
    EXPECT_STREQ(core.m_szName, "CORE1");
    EXPECT_EQ(core.m_fEffect, 1.0f);
    CChip& chip = *g_apChips[1];
    // Direction 2 is the side written "N:".
    EXPECT_EQ(chip.m_nDir, 2);
    EXPECT_EQ(chip.m_pJoint->m_nKind, world::kJointHinge);
    EXPECT_EQ(chip.m_pJoint->m_fSpring, 0.8f);
    EXPECT_EQ(chip.m_pJoint->m_fDamper, 0.3f);
    EXPECT_EQ(chip.m_fUser2, 3.0f);
    EXPECT_EQ(chip.m_ActivePoints.m_nCount, 6); // a chip on a side keeps six points
    // The wheel: the hinge holds its axle, the axle joint carries the brake.
    CChip& axle = *g_apChips[3];
    CChip& wheel = *g_apChips[4];
    EXPECT_EQ(wheel.m_pParent, &axle);
    // Angle, spring and damper given to a wheel end up on the joint that holds its axle, while the
    // wheel's own joint is the one it turns on. Code that changes a wheel's steering must go
    // through the parent.
    EXPECT_EQ(axle.m_pJoint->m_fAngle, 10.0f);
    EXPECT_EQ(axle.m_pJoint->m_fSpring, 0.9f);
    EXPECT_EQ(wheel.m_pJoint->m_nKind, world::kJointAxle);
    // The exact bits are needed: 0.9f is 0x3F666666, one step below this value, and EXPECT_EQ
    // allows no difference.
    EXPECT_EQ(wheel.m_vSize.x, std::bit_cast<float>(0x3F666667u)); // option 1
    EXPECT_EQ(g_apChips[6]->m_vSize.x, 1.2f);                      // option 2
    EXPECT_EQ(g_apChips[6]->m_pJoint->m_fBrake, 20.0f);
    EXPECT_EQ(g_apChips[10]->m_nNoCollision, 1);                    // frame option 1
    EXPECT_EQ(g_apChips[10]->m_nNoShadow, 1);
    EXPECT_EQ(g_apChips[13]->m_pJoint->m_nKind, world::kJointFixed); // cowl
    EXPECT_EQ(g_apChips[14]->m_nShape, world::kShapeCylinder);       // cowl option 2
    EXPECT_EQ(g_apChips[15]->m_fEnergyCap, 50000.0f);

    // Variables: four declared, then the hidden chip-name ones; bindings recorded with sign.
    ASSERT_EQ(g_nModelVars, 7);
    // SPEED, STEER, BRAKE, COL and BIG hold slots 0 to 4 in text order, so the names met in the
    // body follow as 5 and 6. The default of such a variable is the index of the chip that carries
    // the name.
    EXPECT_STREQ(g_aModelVars[5].m_szName, "CORE1");
    EXPECT_EQ(g_aModelVars[5].m_nChipName, 1);
    EXPECT_EQ(g_aModelVars[6].m_fDefault, 6.0f); // RIGHT names chip 6
    EXPECT_EQ(g_aModelVars[2].m_nDisplay, 0);
    EXPECT_EQ(g_aModelVars[0].m_fMin, -10.0f);
    // The reset comes first because it loads the defaults, among them the colour 16711680 of COL.
    // Done after the two assignments it would overwrite them.
    ResetModelVariables();
    g_aModelVars[0].m_fValue = 3;
    g_aModelVars[1].m_fValue = 7;
    ApplyModelVariables();
    EXPECT_EQ(g_apChips[9]->m_fColour, 16711680.0f); // bound to COL
    EXPECT_EQ(wheel.m_fPower, 3.0f);
    // The parameter was read as -SPEED, so the sign belongs to the binding and not to the
    // variable: 3 arrives here as -3 and on the other wheel as 3.
    EXPECT_EQ(g_apChips[6]->m_fPower, -3.0f);
    EXPECT_EQ(chip.m_pJoint->m_fAngle, -7.0f);
    EXPECT_EQ(g_apChips[2]->m_pJoint->m_fAngle, 7.0f);
    EXPECT_EQ(g_apChips[15]->m_fUser1, 3.0f);
    // Key 1 was given SPEED and STEER on one line. Its second binding is variable 1 with step 3,
    // in the order of the text.
    EXPECT_EQ(g_aModelKeys[1].m_nBindings, 2);
    EXPECT_EQ(g_aModelKeys[1].m_anVar[1], 1);
    EXPECT_EQ(g_aModelKeys[1].m_afStep[1], 3.0f);
}

// Reads, writes, reads the result and writes again. Equal texts show that the first save lost
// nothing that the writer can express; the searches then pin down how single values are spelled.
TEST_F(ModelText, WritesWhatItReadsBack)
{
    ASSERT_EQ(Read(kAllTypes, false), 0);
    const std::string first = model::ModelText(FixedDate());
    // 31 characters are the first line with its newline (14) and the second up to the minutes
    // (17). Hours and minutes are not padded: 8:05 comes out as 8:5.
    EXPECT_EQ(first.substr(0, 31), "// Quillmorax\n// 12/16/2026 8:5");
    ASSERT_EQ(Read(first, false), 0) << first;
    const std::string second = model::ModelText(FixedDate());
    EXPECT_EQ(first, second);
    // Values that "%g" writes with an exponent come out in full.
    EXPECT_NE(first.find("BIG(default=1500000, step=0.00005)"), std::string::npos) << first;
    // The writer has its own order of parameters: the input had name before effect. The colour,
    // held as the number 65280, returns to its "#" form.
    EXPECT_NE(first.find("\tCore(color=#00FF00,effect=1,name=CORE1,user1=4,user2=6) {\n"), std::string::npos) << first;
    // The input spelled these "damper" and "brake" with option near the end. The writer settles on
    // one spelling, "dumper", and puts option before power, so a saved file can differ from a
    // hand-written one without differing in meaning.
    EXPECT_NE(first.find("\t\t\tW:Wheel(angle=10,option=1,power=SPEED,brake=BRAKE,spring=0.9,dumper=0.4,effect=2,user1=7) {\n"
                         "\t\t\t}\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\t\tN:Chip(angle=-STEER,spring=0.8,dumper=0.3,user1=2,user2=3) {"), std::string::npos);
    // A bound colour is saved as its variable's name, not as the number it holds at the moment.
    EXPECT_NE(first.find("E:Weight(color=COL) {"), std::string::npos);
    EXPECT_NE(first.find("\t1:SPEED(step=-1), STEER(step=3)\n"), std::string::npos);
    EXPECT_EQ(first.find("CORE1("), std::string::npos); // chip-name variables stay out of Val
    EXPECT_NE(first.find("BRAKE(default=0, step=0, disp=0)"), std::string::npos);
}

TEST_F(ModelText, SavedModelsKeepNumbersOutOfRangeOddColoursAndEveryName)
{
    // 1 with forty zeros is 1e40, above the largest float of about 3.4e38. The other is 1e-51,
    // below the smallest float above zero, about 1.4e-45. One has to be held at the limit, the
    // other becomes 0.
    const std::string huge = "1" + std::string(40, '0');
    const std::string tiny = "0." + std::string(50, '0') + "1";
    // The colours here are plain numbers that six hex digits cannot express, and the core is named
    // twice. The chip keeps the later name, but both become variables that parameters may refer
    // to.
    const std::string text = "Val { A(default=" + huge + ", min=-" + huge + ", step=" + tiny +
                             ") }\nKey {}\nBody { Core(color=99999999999999999999, name=FIRST, name=SECOND) "
                             "{ N:Chip(color=-5) { } } }";
    ASSERT_EQ(Read(text, false), 0);
    // Used after the original text and again after the saved one, so both must give the same
    // facts. An ASSERT in here leaves only the lambda, not the test.
    const auto expectRead = [&] {
        const int a = FindModelVariable("A");
        ASSERT_GE(a, 0);
        EXPECT_EQ(g_aModelVars[a].m_fDefault, std::numeric_limits<float>::max());
        EXPECT_EQ(g_aModelVars[a].m_fMin, -std::numeric_limits<float>::max());
        EXPECT_EQ(g_aModelVars[a].m_fStep, 0.0f);
        EXPECT_EQ(g_apChips[0]->m_fColour, 1e20f);
        EXPECT_EQ(g_apChips[1]->m_fColour, -5.0f);
        EXPECT_GE(FindModelVariable("FIRST"), 0);
        EXPECT_GE(FindModelVariable("SECOND"), 0);
        EXPECT_STREQ(g_apChips[0]->m_szName, "SECOND");
    };
    expectRead();
    const std::string saved = model::ModelText(FixedDate());
    // The limit has to be written as digits. The names in this model are upper-case, so a
    // lower-case "inf" could only come from a number.
    EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
    ASSERT_EQ(Read(saved, false), 0) << saved;
    expectRead();
    EXPECT_EQ(model::ModelText(FixedDate()), saved);
    // A value made at run time beyond a float's range is saved as the largest float.
    EXPECT_EQ(FormatModelNumber(std::numeric_limits<float>::infinity()), FormatModelNumber(std::numeric_limits<float>::max()));
    // NaN has no spelling in a model text, so it is written as 0.
    EXPECT_EQ(FormatModelNumber(std::numeric_limits<float>::quiet_NaN()), "0");
}

TEST_F(ModelText, WriterExampleAndNumbers)
{
    ASSERT_EQ(Read("Val { SPEED(step=1) } Key {} Body { Core() { N:Wheel(power=SPEED) { } } }", false), 0);
    const std::string text = model::ModelText(FixedDate());
    EXPECT_NE(text.find("Body {\n\tCore() {\n\t\tN:Wheel(power=SPEED) {\n\t\t}\n\t}\n}\n"), std::string::npos) << text;
    // The default appears although the input left it out, while max and min, not given either,
    // stay out of the line.
    EXPECT_NE(text.find("\tSPEED(default=0, step=1)\n"), std::string::npos) << text;
    // Each number must come out without an exponent and without needless zeros. 123456789 is not a
    // float: floats of that size lie 8 apart and the nearest is 123456792, which is what the text
    // shows.
    struct {
        float v;
        const char* text;
    } numbers[] = {{0.5f, "0.5"}, {-2.0f, "-2"}, {1e6f, "1000000"}, {123456789.0f, "123456792"}, {16711680.0f, "16711680"},
                   {5e-05f, "0.00005"}, {-1.5e-7f, "-0.00000015"}, {0.0001f, "0.0001"}};
    for (const auto& n : numbers) EXPECT_EQ(FormatModelNumber(n.v), n.text);
    // A broken-off part is written where it was joined.
    m_world->DetachChip(*g_apChips[1]);
    // Chip 1 is the axle that the reader put before the wheel, so the wheel has gone with it. The
    // save must still be equal byte for byte: breaking a model while it runs must not change its
    // file.
    EXPECT_EQ(model::ModelText(FixedDate()), text);
}

TEST_F(ModelText, ErrorsWithTheirLines)
{
    std::string manyVars = "Val {\n";
    for (int i = 0; i < 257; ++i) manyVars += "V" + std::to_string(i) + "()\n";
    manyVars += "} Key {} Body {}";
    std::string manyBindings = "Val { A() } Key {\n0:A()";
    for (int i = 0; i < 256; ++i) manyBindings += ",A()";
    manyBindings += "\n}";
    std::string manyChildren = "Val {} Key {} Body {\nCore() {";
    for (int i = 0; i < 13; ++i) manyChildren += " N:Chip() {}";
    manyChildren += "\n} }";
    // A chain of chips, each carrying the next.
    auto chain = [](int chips) {
        std::string t = "Val {} Key {} Body { Core() {";
        for (int i = 1; i < chips; ++i) t += " N:Chip() {";
        for (int i = 0; i < chips; ++i) t += " }";
        return t + " }";
    };
    const std::string hdr = "Val {}\nKey {}\n";
    // Each case names the first error and the line the reader had reached when it gave up. That
    // can lie past the cause: a missing bracket is noticed only at the token found in its place.
    struct Case {
        std::string text;
        int code, line;
    } cases[] = {
        {"", kModelNoValBlock, 1},
        {"// nothing\nBody {}", kModelNoValBlock, 2},
        {"Val", kModelNeedOpenBrace, 1},
        {"Val {\n5 }", kModelNeedCloseBrace, 2},
        {"Val { A default=1 }", kModelNeedOpenParen, 1},
        {"Val {\nA(value=1) }", kModelUnknownVarWord, 2},
        {manyVars, kModelTooManyVars, 258},
        {"Val {}\nBody {}", kModelNoKeyBlock, 2},
        {"Val {} Key {\n17:A(step=1) }", kModelNeedKeyColon, 2},
        {"Val {} Key {\n1 A(step=1) }", kModelNeedKeyColon, 2},
        {"Val {} Key {\n,A(step=1) }", kModelNeedKeyColon, 2},
        {"Val {} Key { 0:A step }", kModelNeedOpenParen, 1},
        {"Val {} Key { 0:A(speed=1) }", kModelUnknownKeyWord, 1},
        {manyBindings, kModelTooManyBindings, 2},
        {hdr + "Bod {}", kModelNoBodyBlock, 3},
        {hdr + "Body {\nCore() {\nN:Chip(angle=30) N:Chip()\n} }", kModelNeedChipType, 5},
        {hdr + "Body { Core() {\nWHEEL(angle=10) } }", kModelNeedDirColon, 4},
        {hdr + "Body { Core() { N:Foo() } }", kModelNeedChipType, 3},
        {hdr + "Body { Core() { N:Chip { } } }", kModelNeedChipParen, 3},
        {hdr + "Body { Core(angle=10) }", kModelUnknownParam, 3},
        {hdr + "Body { Core() {\nN:Chip(brake=1) } }", kModelUnknownParam, 4},
        {hdr + "Body { Core() { N:Chip(foo=1) } }", kModelUnknownParam, 3},
        {hdr + "Body { Core() { N:Chip(angle 1) } }", kModelNeedEquals, 3},
        {hdr + "Body { Core() { N:Chip(angle=() } }", kModelNeedValue, 3},
        {hdr + "Body { Core() { N:Chip(angle=-) } }", kModelNeedValue, 3},
        {hdr + "Body { Core() { N:Chip(angle=1 power=2) } }", kModelNeedCloseParen, 3},
        {hdr + "Body { Core() { N:Chip(", kModelNeedEquals, 3},
        {hdr + "Body {\nN:Chip() }", kModelNeedCore, 4},
        {hdr + "Body { E:Wheel() }", kModelNeedCore, 3},
        {manyChildren, kModelTooManyChildren, 2},
        {chain(513), kModelTooManyChips, 1},
    };
    for (const Case& c : cases) {
        // Both kinds of read must stop with the same code on the same line, so that a text judged
        // by the checking read gives no other message when it is built.
        for (bool check : {true, false}) {
            EXPECT_EQ(Read(c.text, check), c.code) << c.text.substr(0, 60) << (check ? " (checking)" : "");
            EXPECT_EQ(g_nModelLine, c.line) << c.text.substr(0, 60);
        }
    }
    EXPECT_EQ(m_world->m_nChips, 0); // no failed read left chips behind

    // A cowl carries only cowls: only the checking read says so.
    const std::string cowl = hdr + "Body { Core() { N:Cowl() { N:Chip() { } } } }";
    EXPECT_EQ(Read(cowl, true), kModelCowlOnCowl);
    // Core, cowl and chip are built all the same. A caller that wants the cowl rule kept must
    // therefore do a checking read first.
    EXPECT_EQ(Read(cowl, false), 0);
    EXPECT_EQ(m_world->m_nChips, 3);
    // A failed building read leaves the model as it was.
    EXPECT_EQ(Read(hdr + "Body { Core() { N:Chip(foo=1) } }", false), kModelUnknownParam);
    // Still the three chips of the cowl model: the text is refused before the old chips are given
    // up.
    EXPECT_EQ(m_world->m_nChips, 3);
    // An empty model and the 512th chip.
    EXPECT_EQ(Read("Val {} Key {} Body {}", false), 0);
    // An empty body is valid and does replace the old model, unlike a failed read.
    EXPECT_EQ(m_world->m_nChips, 0);
    EXPECT_EQ(g_nModelReadChips, 0);
    // A checking read counts the chips a building read would make (a wheel brings its axle).
    EXPECT_EQ(Read(hdr + "Body { Core() { N:Wheel() { } N:Chip() { } } }", true), 0);
    // Core, axle, wheel and chip: 1 + 2 + 1 = 4, known before anything is built.
    EXPECT_EQ(g_nModelReadChips, 4);
    EXPECT_EQ(m_world->m_nChips, 0);
    // 512 chips: the reader's count stays at 511 with the last chip in slot 511.
    ASSERT_EQ(Read(chain(512), false), 0);
    EXPECT_EQ(m_world->m_nChips, 512);
    EXPECT_EQ(g_nChips, 511);
    EXPECT_EQ(g_apChips[511], m_world->m_apChips[511]);
    EXPECT_EQ(Read(chain(513), true), kModelTooManyChips);
}

TEST_F(ModelText, ErrorTexts)
{
    // The texts are compared in full, with the run of spaces at the end and the uneven full stops,
    // so any change of wording shows here.
    EXPECT_EQ(FormatModelError(kModelNeedOpenParen, 3), "Error at line 3.  '(' is necessary.     ");
    EXPECT_EQ(FormatModelError(kModelFileNotOpen, 0), "The file doesn't open it.     ");
    EXPECT_EQ(FormatModelError(kModelNeedKeyColon, 1), "Error at line 1.  ':' is necessary     ");
    // A code without a text of its own falls back to the general message but keeps its line.
    EXPECT_EQ(FormatModelError(999, 2), "Error at line 2.  Syntax error.     ");
    EXPECT_EQ(LoadModelFile("/nonexistent/model.txt", true), kModelFileNotOpen);
    // Nothing was read, so the line is 0 and not that of some earlier error.
    EXPECT_EQ(g_nModelLine, 0);
}

TEST_F(ModelText, TokensAndKeywordCase)
{
    // "Var" opens the block, names are upper-cased, "dumper" and "BREAK" are accepted, "#" colours
    // arrive as their number, a name unknown to the reader gives 0.
    ASSERT_EQ(Read("var { speed(Default=2) } key { 3:speed(step=1), nope(step=2) }\n"
                   "body { core() { n:chip(color=#ff0000, angle=NOPE, dumper=0.25) ; e:chip() ; w:chip() ; } }",
                   false),
              0);
    EXPECT_STREQ(g_aModelVars[0].m_szName, "SPEED");
    EXPECT_EQ(g_aModelVars[0].m_fDefault, 2.0f);
    // A key binding to an unknown name is not dropped. It keeps its place with -1 as its variable,
    // so code that walks the bindings must test the index before using it.
    EXPECT_EQ(g_aModelKeys[3].m_anVar[1], -1);
    EXPECT_EQ(g_apChips[1]->m_fColour, 16711680.0f);
    // NOPE is no variable and no chip name; the parameter becomes 0 and the read still succeeds.
    EXPECT_EQ(g_apChips[1]->m_pJoint->m_fAngle, 0.0f);
    EXPECT_EQ(g_apChips[1]->m_pJoint->m_fDamper, 0.25f);
    // After ")" one token is dropped: here ";", below "E" (and then ":" is no chip type).
    EXPECT_EQ(m_world->m_nChips, 4);
    EXPECT_EQ(Read("Val {} Key {} Body { Core() { N:Chip() E:Chip() } }", true), kModelNeedChipType);
    // A direction-less chip sits on the north side.
    ASSERT_EQ(Read("Val {} Key {} Body { Core() { Chip() {} } }", false), 0);
    // The same direction value as for a chip written with "N:".
    EXPECT_EQ(g_apChips[1]->m_nDir, 2);
    // Over-long names are cut to what the chip holds.
    const std::string longName(300, 'Q');
    ASSERT_EQ(Read("Val {} Key {} Body { Core(name=" + longName + ") {} }", false), 0);
    // 300 letters are more than either place can hold. The chip's array is filled up to its
    // closing zero, and the variable cuts by its own length, to 255 characters.
    EXPECT_EQ(std::strlen(g_apChips[0]->m_szName), sizeof(g_apChips[0]->m_szName) - 1);
    EXPECT_EQ(std::strlen(g_aModelVars[0].m_szName), 255u);

    // Starts at a value none of the texts contain. The parser takes the longest number at the
    // front, so "1.2.3" succeeds as 1.2; a text without digits fails and leaves the target as it
    // was.
    float v = 9;
    EXPECT_TRUE(ParseModelFloat("1.2.3", &v));
    EXPECT_EQ(v, 1.2f);
    EXPECT_FALSE(ParseModelFloat("-", &v));
    EXPECT_EQ(v, 1.2f);
    EXPECT_TRUE(ParseModelFloat("-.5", &v));
    EXPECT_EQ(v, -0.5f);
}

TEST_F(ModelText, ScriptBlocks)
{
    const std::string base = "Val {} Key {} Body { Core() {} }\n";
    ASSERT_EQ(Read(base + "Script { A=#ff; IF A>1 { B=\"x y\" } } Lua", false), 0);
    // Braces of the block itself are dropped; "LUA" after the block then reads a Lua block.
    EXPECT_EQ(g_nModelScriptKind, 1);

    ASSERT_EQ(Read(base + "Script { a=#ff;\nif a>1 { b=\"x y\" } }", false), 0);
    // Kind 0 is a Script block, 1 a Lua block.
    EXPECT_EQ(g_nModelScriptKind, 0);
    // Script text is normalised: upper-cased outside quotes, with the line break turned into a
    // space. The quoted "x y" and the inner braces stay as they were.
    EXPECT_EQ(g_szModelScript, " A=#ff; IF A>1 { B=\"x y\" } ");

    const std::string lua = base + "Lua {\nfunction OnFrame()\n  x = 1\nend\n}\nMODELEND\nLog 1.3 {\n";
    // The lexer is kept here, rather than using Read(), because its position after the model is
    // tested further down.
    ModelLexer lex(lua);
    ASSERT_EQ(ReadModel(lex, false), 0);
    EXPECT_EQ(g_nModelScriptKind, 1);
    // Lua text is taken as written, with its case and line breaks. It runs from just after the
    // opening brace to just before the closing one, so both outer newlines belong to it.
    EXPECT_EQ(g_szModelScript, "\nfunction OnFrame()\n  x = 1\nend\n");
    EXPECT_EQ(m_host.created, g_szModelScript);
    EXPECT_EQ(lua.substr(lex.Position()), "Log 1.3 {\n"); // a log reader goes on from here

    // The block has no closing brace either, so its text runs to the end of the input. The model
    // still reads with result 0: a script that fails to build is no model error.
    m_host.accept = false;
    ASSERT_EQ(Read(base + "Lua { broken(", false), 0);
    // A text that does not build stays, so that every rebuild reports it again.
    EXPECT_EQ(g_szModelScript, " broken(");
    EXPECT_EQ(m_host.created, g_szModelScript);
    // A failed read does not leave the old script behind a new model... and a checking read
    // touches nothing.
    m_host.accept = true;
    ASSERT_EQ(Read(base + "Script { A=1 }", false), 0);
    // Taken before the checking read, because closing the running Lua state would be a side effect
    // that the stored text alone does not reveal.
    const int closed = m_host.closed;
    ASSERT_EQ(Read(base + "Script { B=2 }", true), 0);
    EXPECT_EQ(g_szModelScript, " A=1 ");
    EXPECT_EQ(m_host.closed, closed);
}

TEST_F(ModelText, TheWriterKeepsTheScriptBlock)
{
    // Saving a model over its own file must not lose its script, whatever the script holds.
    const std::string base = "Val {} Key {} Body { Core() {} }\n";
    // These blocks are chosen to mislead a search for the closing brace: nested tables, a brace
    // inside a Lua comment, no closing brace at all, and a log following the model. The last case
    // has no block, which must still read as kind 0.
    const struct {
        std::string block;
        int kind;
    } cases[] = {
        {"Lua {\nfunction OnFrame()\n  t = {a = {}}\nend\n}\n", 1},
        {"Lua {}", 1},
        {"Lua { broken(\n  if x end", 1},
        {"Lua {\n" + std::string(600, 'x') + " = 1 -- }\n}\nMODELEND\nLog 1.3 {\n", 1},
        {"Script { a=#ff;\nif a>1 { b=\"x y\" } }", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_EQ(Read(base + c.block, false), 0);
        // A copy is needed, since the next read overwrites the global text.
        const std::string script = g_szModelScript;
        ASSERT_EQ(g_nModelScriptKind, c.kind);
        const std::string saved = model::ModelText(FixedDate());
        ASSERT_EQ(Read(saved, false), 0);
        EXPECT_EQ(g_nModelScriptKind, c.kind);
        EXPECT_EQ(g_szModelScript, script);
        // Saving again gives the same text, so repeated saves do not add blank lines or braces
        // around the script.
        EXPECT_EQ(model::ModelText(FixedDate()), saved);
    }
}

TEST_F(ModelText, TextFileVariantsReadAlike)
{
    ASSERT_EQ(Read(kAllTypes, false), 0);
    const std::string plain = model::ModelText(FixedDate());
    // Every "\n" becomes "\r\n", as editors on Windows write it.
    std::string crlf;
    for (const char c : std::string(kAllTypes)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // Without its last newline the file ends directly on the closing brace, so the last token has
    // to be finished by the end of the input.
    std::string noFinal = kAllTypes;
    noFinal.pop_back();
    TempFolder dir;
    // The middle variant begins with the three bytes of a UTF-8 byte order mark, which must not be
    // taken for part of the first word.
    for (const std::string& variant : {crlf, "\xEF\xBB\xBF" + std::string(kAllTypes), noFinal}) {
        // Binary mode keeps the line ends as they were built. The stream is a temporary, so the
        // file is closed at the end of this statement, before it is loaded.
        std::ofstream(dir / "m.txt", std::ios::binary) << variant;
        // The file was written as "m.txt": the loader has to find it whatever the case of the
        // name, also on a file system that tells the two apart.
        ASSERT_EQ(LoadModelFile(dir / "M.TXT", true), 0);
        ASSERT_EQ(LoadModelFile(dir / "m.txt", false), 0);
        EXPECT_EQ(model::ModelText(FixedDate()), plain);
    }
    // Errors count lines the same way with CRLF.
    EXPECT_EQ(Read("Val {\r\n}\r\nKey {\r\n17:A()\r\n}", true), kModelNeedKeyColon);
    // The binding to key 17 stands on the fourth line; a "\r" counted as a line of its own would
    // give a higher number.
    EXPECT_EQ(g_nModelLine, 4);
}

TEST_F(ModelText, SaveModelFileWritesTheText)
{
    ASSERT_EQ(Read(kAllTypes, false), 0);
    TempFolder dir;
    EXPECT_EQ(SaveModelFile(dir / "out.txt"), 0);
    ASSERT_EQ(LoadModelFile(dir / "out.txt", false), 0);
    EXPECT_EQ(m_world->m_nChips, 16);
    // A file that cannot be written is a failure that names it.
    const ModelResult failed = SaveModelFile(dir / "no/such/folder/out.txt");
    // A ModelResult compares with an error code and also carries a message. The path in that
    // message is what tells a user which file failed.
    EXPECT_EQ(failed, kModelFileNotOpen);
    EXPECT_NE(failed.message.find("no/such/folder/out.txt"), std::string::npos) << failed.message;
}

TEST_F(ModelText, TheDefaultModelReads)
{
    // The checking read comes first because it also refuses what a building read lets through,
    // such as a chip on a cowl.
    ASSERT_EQ(LoadModelFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt", true), 0) << FormatModelError(0, g_nModelLine);
    ASSERT_EQ(LoadModelFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt", false), 0);
    EXPECT_GE(m_world->m_nChips, 6);
    // Bindings are summed over all the keys, so the model may move its controls to other keys
    // without breaking this test; it only has to stay drivable.
    int bound = 0;
    for (const CModelKey& k : g_aModelKeys) bound += k.m_nBindings;
    EXPECT_GE(bound, 2);
}

namespace {

// Generated model texts: variables, key bindings and a tree of every chip type whose
// parameters are numbers, variables (plain or negated), names of chips read before, the chip's
// own name and names that are no variable at all.
class ModelTextDice {
public:
    // The seed decides the whole text, so a failing one can be made again from its number. An
    // object is good for one text, because the names it has handed out are collected in it.
    explicit ModelTextDice(uint32_t seed) : rng_(seed) {}

    // Variables are made first, since keys and chips draw their references from vars_. Calling
    // this twice on one object would declare V0 a second time.
    std::string Text()
    {
        std::string out = "Val {\n";
        const int vars = Int(0, 6);
        for (int i = 0; i < vars; ++i) {
            vars_.push_back("V" + std::to_string(i));
            out += "\t" + vars_.back() + "(default=" + Number() + ", step=" + Number();
            if (Chance(40)) out += ", max=" + std::to_string(Int(50, 5000));
            if (Chance(40)) out += ", min=-" + std::to_string(Int(1, 5000));
            out += Chance(20) ? ", disp=0)\n" : ")\n";
        }
        out += "}\nKey {\n";
        // Keys run from 0 to 16; 17 is already refused by the reader. Without variables there is
        // nothing to bind, and the block stays empty.
        for (int k = 0; k < 17 && !vars_.empty(); ++k) {
            if (!Chance(30)) continue;
            out += "\t" + std::to_string(k) + ":";
            const int n = Int(1, 3);
            for (int j = 0; j < n; ++j)
                out += (j ? ", " : "") + vars_[static_cast<size_t>(Int(0, static_cast<int>(vars_.size()) - 1))] +
                       "(step=" + Number() + ")";
            out += "\n";
        }
        out += "}\nBody {\n";
        Chip(out, 1, "", "Core");
        out += "}\n";
        return out;
    }

private:
    // Both ends are included, so an index into a list has to stop at size - 1.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    // The second number is put after the point as it is: -12 and 7 give "-12.7", and 5 gives ".5",
    // not ".05".
    std::string Number()
    {
        const int whole = Int(-300, 300);
        return Chance(50) ? std::to_string(whole) : std::to_string(whole) + "." + std::to_string(Int(1, 99));
    }
    // Draws among a number, a variable, a name, the chip's own name and NOPE. Where a list is
    // still empty a number takes its place. NOPE matches no V or N name made here, so it stands
    // for the unknown word that reads as 0.
    std::string Value(const std::string& own)
    {
        switch (Int(0, 5)) {
        case 0:
        case 1: return Number();
        case 2:
            if (!vars_.empty()) return (Chance(30) ? "-" : "") + vars_[static_cast<size_t>(Int(0, static_cast<int>(vars_.size()) - 1))];
            return Number();
        case 3:
            if (!names_.empty()) return names_[static_cast<size_t>(Int(0, static_cast<int>(names_.size()) - 1))];
            return Number();
        case 4: return own.empty() ? "NOPE" : own;
        default: return "NOPE";
        }
    }

    // Writes one chip and then its children by calling itself. It offers only parameters the type
    // accepts: a core has no joint and so no angle, spring or dumper, and brake goes to wheels
    // alone. Otherwise the reader would rightly refuse the text.
    void Chip(std::string& out, int depth, const char* side, const std::string& type)
    {
        const bool core = type == "Core", wheel = type == "Wheel" || type == "RLW", cowl = type == "Cowl";
        std::vector<std::string> keys = {"power", "color", "effect", "option", "user1", "user2"};
        if (!core) keys.insert(keys.end(), {"angle", "spring", "dumper"});
        if (wheel) keys.push_back("brake");
        std::shuffle(keys.begin(), keys.end(), rng_);
        // Cutting the shuffled list to a random length leaves a random selection in random order,
        // from no parameters to all of them.
        keys.resize(static_cast<size_t>(Int(0, static_cast<int>(keys.size()))));
        // A name, anywhere in the list, now and then two.
        std::string own;
        // The names are put in at random places, so a parameter may mention the chip's name before
        // the text has given it. Counting up from names_.size() + 1 keeps every name different.
        for (int n = Chance(50) ? Int(1, 2) : 0; n > 0; --n) {
            own = "N" + std::to_string(names_.size() + 1);
            keys.insert(keys.begin() + Int(0, static_cast<int>(keys.size())), "name=" + own);
            names_.push_back(own);
        }
        std::string params;
        for (const std::string& k : keys) {
            std::string item = k;
            // An item that begins with "name=" already has its value. For the rest, option and
            // user2 get plain numbers only, while the others may also be bound to a variable.
            if (k.rfind("name=", 0) != 0) {
                if (k == "option") item += "=" + std::to_string(Int(0, 3));
                else if (k == "user2") item += "=" + Number();
                else if (k == "color" && Chance(50)) item += "=#" + Hex();
                else item += "=" + Value(own);
            }
            params += (params.empty() ? "" : ",") + item;
        }
        out += std::string(static_cast<size_t>(depth), '\t') + side + (side[0] ? ":" : "") + type + "(" + params + ") {\n";
        static const char* const kTypes[] = {"Chip", "Frame", "Weight", "Rudder", "Trim", "RudderF",
                                             "TrimF",  "Jet",   "Arm",    "Wheel",  "RLW",  "Cowl"};
        // Chips at depth 4 carry nothing, which bounds the tree at 1 + 4 + 8 + 16 = 29 blocks.
        // Even with an axle for each wheel this stays far below 512 chips, so no generated text
        // fails for its size.
        const int children = depth < 4 ? Int(0, depth == 1 ? 4 : 2) : 0;
        for (int c = 0; c < children; ++c) {
            static const char* const kSides[] = {"N", "E", "S", "W"};
            // Under a cowl only cowls are drawn, since the checking read refuses anything else
            // there.
            Chip(out, depth + 1, kSides[Int(0, 3)], cowl ? "Cowl" : kTypes[Int(0, 11)]);
        }
        out += std::string(static_cast<size_t>(depth), '\t') + "}\n";
    }
    std::string Hex()
    {
        char hex[8];
        // Padded to six digits, so small colours keep their leading zeros; with the closing zero
        // that fills seven of the eight bytes.
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(Int(0, 0xFFFFFF)));
        return hex;
    }

    std::mt19937 rng_;
    std::vector<std::string> vars_, names_;
};

// Everything the reader made of a model: chips with their parameters and bindings, variables,
// key bindings.
std::string ModelFacts()
{
    // Floats are printed with the stream's usual six significant digits. Finer differences in a
    // number are left to the comparison of the two saved texts.
    std::ostringstream out;
    const auto bound = [](const float* f) {
        char name[300];
        return BoundVariableName(f, name, sizeof name) != nullptr ? std::string(name) : std::string("-");
    };
    // A bound parameter takes its variable's value at the reset: its binding is what was read.
    const auto field = [&](const char* key, const float* f) {
        const std::string b = bound(f);
        out << ' ' << key << '=';
        if (b == "-") out << *f;
        else out << b;
    };
    for (int i = 0; i < g_nChips; ++i) {
        const CChip& c = *g_apChips[i];
        // The parent is given as an index, since the addresses of the chips may differ between two
        // reads. A core has none and shows -1.
        int parent = -1;
        for (int p = 0; p < g_nChips; ++p)
            if (g_apChips[p] == c.m_pParent) parent = p;
        out << i << ' ' << c.m_nType << ' ' << c.m_nDir << ' ' << c.m_szName << " parent=" << parent;
        field("power", &c.m_fPower);
        out << " init=" << c.m_fInitPower;
        field("color", &c.m_fColour);
        field("effect", &c.m_fEffect);
        field("user1", &c.m_fUser1);
        out << " option=" << c.m_fOption << " user2=" << c.m_fUser2;
        // Joint values are listed under the chip that owns the joint, so a wheel's angle appears
        // with the axle's carrier.
        for (int j = 0; j < c.m_nJoints; ++j) {
            const world::CJoint& jt = c.m_aJoints[j];
            field("angle", &jt.m_fAngle);
            field("spring", &jt.m_fSpring);
            field("damper", &jt.m_fDamper);
            field("brake", &jt.m_fBrake);
        }
        out << '\n';
    }
    for (int i = 0; i < g_nModelVars; ++i) {
        const CModelVar& v = g_aModelVars[i];
        out << v.m_szName << ' ' << v.m_fDefault << ' ' << v.m_fStep << ' ' << v.m_fMax << ' ' << v.m_fMin << ' '
            << v.m_nDisplay << ' ' << v.m_nChipName << '\n';
    }
    for (int k = 0; k < kModelKeys; ++k)
        for (int j = 0; j < g_aModelKeys[k].m_nBindings; ++j)
            out << k << ':' << g_aModelKeys[k].m_anVar[j] << '/' << g_aModelKeys[k].m_afStep[j] << '\n';
    return out.str();
}

} // namespace

TEST_F(ModelText, GeneratedModelsReadBackAsTheyWereWritten)
{
    const uint32_t first = TestSeed(1);
    // Each seed is one model. The seed is in every failure message, and ModelTextDice with that
    // number gives the text again.
    for (uint32_t seed = first; seed < first + 200; ++seed) {
        const std::string text = ModelTextDice(seed).Text();
        ASSERT_EQ(Read(text, true), 0) << "seed " << seed << "\n" << text;
        ASSERT_EQ(Read(text, false), 0) << "seed " << seed;
        // Taken before the saved text is read, as that read replaces the chips and tables
        // described here.
        const std::string facts = ModelFacts();
        const std::string saved = model::ModelText(FixedDate());
        ASSERT_EQ(Read(saved, true), 0) << "seed " << seed << "\n" << saved;
        ASSERT_EQ(Read(saved, false), 0) << "seed " << seed;
        // The facts could match while the text still changes from save to save, so the text is
        // compared as well.
        ASSERT_EQ(ModelFacts(), facts) << "seed " << seed << "\nread:\n" << text << "\nsaved:\n" << saved;
        ASSERT_EQ(model::ModelText(FixedDate()), saved) << "seed " << seed;
    }
}
