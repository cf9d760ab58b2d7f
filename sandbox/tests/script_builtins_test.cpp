// Line-script builtins: the table, index rules, chip and ball values, joints, keys, the
// application's values through the host, the camera image, cutting chips off and math.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "script/script_builtins.h"
#include "loaded_land.h"
#include "script_fixture.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/world.h"

using namespace script;
using world::CChip;
using world::CVector3;

namespace {

struct ValueCase {
    const char* expr;
    double value;
};

// Builds on the line-script fixture with a world and a chain of three chips: 0 is the core, 1 its
// child and 2 the child of 1, held by a joint with its own angle, spring and damper. A test sets
// fields on these chips or on the host and reads them back through script expressions.
class ScriptBuiltins : public LineScriptTest {
protected:
    void SetUp() override
    {
        LineScriptTest::SetUp();
        ForgetLoadedLand();
        m_world = std::make_unique<world::CWorld>(1.0f / 30.0f, 10);
        world::g_pWorld = m_world.get();
        // No land loaded (other tests may have left theirs).
        world::g_pLandMesh.reset();
        world::g_nLandFaces = 0;
        model::ModelLexer lex("Val {} Key {} Body { Core() { N:Chip() { N:Chip(angle=30, spring=0.5, damper=0.25) {} } } }");
        ASSERT_EQ(model::ReadModel(lex, false), 0);
        ASSERT_EQ(model::g_nChips, 3);
        // The keys are blanked after the read, so that nothing the reader put in them reaches a
        // test.
        for (model::CModelKey& k : model::g_aModelKeys) k = model::CModelKey();
    }
    void TearDown() override
    {
        model::ClearModelKeys();
        for (model::CModelKey& k : model::g_aModelKeys) k = model::CModelKey();
        model::g_nChips = 0;
        // The global pointer is nulled before the world is destroyed, so that it never points at a
        // dead world.
        world::g_pWorld = nullptr;
        m_world.reset();
        LineScriptTest::TearDown();
    }
    static CChip& Chip(int i) { return *model::g_apChips[i]; }

    // The value of an expression, through an assignment in a run of its own.
    static double Eval(const std::string& expr, int error = 0)
    {
        // Each call is one complete run of one assignment, so a builtin with a side effect acts
        // once. The run's error code is compared with the expected one before R is read.
        EXPECT_EQ(Run(" R = " + expr + " "), error) << expr;
        return Slot("R");
    }
    static void ExpectValues(std::initializer_list<ValueCase> cases, double tolerance = 0.0)
    {
        for (const ValueCase& c : cases) {
            // The exact compare allows only a few units in the last place. Near 0 that is almost
            // nothing, so angles worked out from float matrices need an absolute tolerance.
            if (tolerance == 0.0) EXPECT_DOUBLE_EQ(Eval(c.expr), c.value) << c.expr;
            else EXPECT_NEAR(Eval(c.expr), c.value, tolerance) << c.expr;
        }
    }

    std::unique_ptr<world::CWorld> m_world;
};

} // namespace

TEST(ScriptBuiltinTable, RowsInOrderEndRecordAndLookup)
{
    // The end record sits one past the last builtin, and the lookup must not find it by its name.
    EXPECT_STREQ(g_aScriptBuiltins[kLineScriptBuiltins].m_szName, "???");
    EXPECT_EQ(g_aScriptBuiltins[kLineScriptBuiltins].m_nArgs, 0);
    // Every row, in the order scripts and their messages number them, with its argument count.
    const struct {
        const char* name;
        int args;
    } rows[] = {
        {"_MX", 0}, {"_MY", 0}, {"_ML", 0}, {"_MR", 0}, {"_MM", 0}, {"_PI", 0}, {"_DT", 0}, {"_FPS", 0},
        {"_TICKS", 0}, {"_STICKS", 0}, {"_SETTICKS", 1}, {"_KEY", 1}, {"_KEYDOWN", 1}, {"_KEYUP", 1}, {"_ANALOG", 1},
        {"_HAT", 1}, {"_VEL", 1}, {"_CHIPS", 0}, {"_WEIGHT", 0}, {"_WIDTH", 0}, {"_HEIGHT", 0}, {"_FACE", 0},
        {"_ZOOM", 1}, {"_X", 1}, {"_Y", 1}, {"_Z", 1}, {"_OX", 1}, {"_OY", 1}, {"_OZ", 1}, {"_AX", 1}, {"_AY", 1},
        {"_AZ", 1}, {"_EX", 1}, {"_EY", 1}, {"_EZ", 1}, {"_RX", 2}, {"_RY", 2}, {"_RZ", 2}, {"_LX", 1}, {"_LY", 1},
        {"_LZ", 1}, {"_VX", 1}, {"_VY", 1}, {"_VZ", 1}, {"_FX", 1}, {"_FY", 1}, {"_FZ", 1}, {"_WX", 1}, {"_WY", 1},
        {"_WZ", 1}, {"_ABS", 1}, {"_MOD", 2}, {"_CCD", 2}, {"_RED", 2}, {"_GREEN", 2}, {"_BLUE", 2}, {"_SQRT", 1},
        {"_SIN", 1}, {"_COS", 1}, {"_TAN", 1}, {"_H", 1}, {"_BYE", 1}, {"_SPLIT", 1}, {"_SGN", 1}, {"_RND", 1},
        {"_TODEG", 1}, {"_TORAD", 1}, {"_ASIN", 1}, {"_ACOS", 1}, {"_ATAN", 1}, {"_ATAN2", 2}, {"_POW", 2},
        {"_EXP", 1}, {"_INT", 1}, {"_ROUND", 1}, {"_FIX", 1}, {"_FLOOR", 1}, {"_CEIL", 1}, {"_LOG", 1},
        {"_LOG10", 1}, {"_LEN3", 3}, {"_LEN2", 2}, {"_GX", 1}, {"_GY", 1}, {"_GZ", 1}, {"_XX", 1}, {"_XY", 1},
        {"_XZ", 1}, {"_YX", 1}, {"_YY", 1}, {"_YZ", 1}, {"_ZX", 1}, {"_ZY", 1}, {"_ZZ", 1}, {"_QX", 1}, {"_QY", 1},
        {"_QZ", 1}, {"_QW", 1}, {"_TYPE", 1}, {"_OPTION", 1}, {"_EFFECT", 1}, {"_DIR", 1}, {"_POWER", 1},
        {"_COLOR", 1}, {"_ANGLE", 1}, {"_DAMPER", 1}, {"_SPRING", 1}, {"_BRAKE", 1}, {"_TOP", 1}, {"_PARENT", 1},
        {"_M", 1}, {"_I", 3}, {"_MOBJ", 1}, {"_IOBJ", 3}, {"_E", 1}, {"_MOVE3D", 3}, {"_LINE3D", 3}, {"_MOVE2D", 2},
        {"_LINE2D", 2}, {"_SETCOLOR", 1}, {"_T", 1},
    };
    // This stops the test on a mismatch, because the loop below indexes both tables with the same
    // number.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(kLineScriptBuiltins));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(g_aScriptBuiltins[i].m_szName, rows[i].name) << "row " << i;
        EXPECT_EQ(g_aScriptBuiltins[i].m_nArgs, rows[i].args) << "row " << i << " " << rows[i].name;
    }
    std::set<std::string> names;
    for (int i = 0; i < kLineScriptBuiltins; ++i) {
        const CScriptBuiltin& b = g_aScriptBuiltins[i];
        names.insert(b.m_szName);
        EXPECT_EQ(FindLineScriptBuiltin(b.m_szName), i) << b.m_szName;
        // Exactly the slot that matches the argument count is set.
        const bool set[4] = {b.m_pf0 != nullptr, b.m_pf1 != nullptr, b.m_pf2 != nullptr, b.m_pf3 != nullptr};
        for (int n = 0; n < 4; ++n) EXPECT_EQ(set[n], n == b.m_nArgs) << b.m_szName;
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kLineScriptBuiltins));
    EXPECT_EQ(FindLineScriptBuiltin("???"), -1);
    // The lookup wants the exact name: the case counts, and so does the leading underscore.
    EXPECT_EQ(FindLineScriptBuiltin("_x"), -1);
    EXPECT_EQ(FindLineScriptBuiltin("X"), -1);
}

TEST_F(ScriptBuiltins, MathRows)
{
    // Halves round away from zero (-2.5 to -3), _FIX and _INT cut toward zero (-2.9 to -2), and
    // _FLOOR goes down (-1.5 to -2). _MOD takes the sign of its first argument: -7 by 3 leaves -1.
    ExpectValues({
        {"_ROUND(-2.5)", -3}, {"_ROUND(2.4)", 2},   {"_FIX(-2.5)", -2},    {"_INT(2.9)", 2},
        {"_INT(-2.9)", -2},   {"_SGN(-0.1)", -1},   {"_SGN(0)", 0},        {"_SGN(3)", 1},
        {"_ABS(-3)", 3},      {"_MOD(7, 3)", 1},    {"_MOD(-7, 3)", -1},   {"_SQRT(16)", 4},
        {"_POW(2, 10)", 1024}, {"_ATAN2(1, 0)", M_PI / 2}, {"_ATAN2(0, -1)", M_PI},
        {"_LEN3(1, 2, 2)", 3}, {"_LEN2(3, 4)", 5}, {"_TODEG(_PI)", 180}, {"_TORAD(180)", M_PI},
        {"_FLOOR(-1.5)", -2}, {"_CEIL(-1.5)", -1},  {"_LOG10(1000)", 3},   {"_EXP(1)", std::exp(1.0)},
        {"_LOG(1)", 0},       {"_SIN(_PI / 2)", 1}, {"_COS(0)", 1},        {"_TAN(_PI / 4)", std::tan(M_PI / 4)},
        {"_ASIN(1)", M_PI / 2}, {"_ACOS(-1)", M_PI}, {"_ATAN(1)", M_PI / 4}, {"_PI", M_PI},
    });
    // The seed fixes the draws, and the two rows depend on their order. The argument doesn't scale
    // the result: 5 and 0 both give a plain fraction of 32767.
    platform::Srand(0);
    ExpectValues({{"_RND(5)", 38.0 / 32767.0}, {"_RND(0)", 7719.0 / 32767.0}});
}

TEST_F(ScriptBuiltins, ChipIndexesAreTestedBeforeTheyAreTruncated)
{
    Chip(0).m_vPos = CVector3(1, 2, 3);
    Chip(1).m_vPos = CVector3(4, 5, 6);
    Chip(2).m_vPos = CVector3(7, 8, 9);
    // -0.5 would truncate to chip 0 and read 1, but it is below 0 and gives 0. 2.9 is below the
    // count of 3, so it is truncated and reads chip 2. 10^300 and the square root of -1 are
    // refused before the conversion to int, which has no defined result for them.
    ExpectValues({{"_CHIPS", 3},      {"_X(-1)", 0},        {"_X(-0.5)", 0},      {"_X(_CHIPS)", 0},
                  {"_X(2.9)", 7},     {"_X(0)", 1},         {"_Y(1)", 5},         {"_Z(2)", 9},
                  {"_X(_POW(10, 300))", 0},   {"_X(_SQRT(-1))", 0}, {"_GX(99)", 0},       {"_QW(-1)", 0},
                  {"_ANGLE(-1)", 0},  {"_TOP(3)", 0}});
}

TEST_F(ScriptBuiltins, ChipValues)
{
    CChip& c = Chip(1);
    c.m_vVel = CVector3(3, 4, 0);
    // Chip 1 turned a quarter about y: its x axis points along world -z, its z axis along +x.
    world::CMatrix4 rot(0, 0, -1, 0, 1, 0, 1, 0, 0);
    // The rows are the chip's axes in the world. The velocity (3, 4, 0) against x (0, 0, -1), y
    // (0, 1, 0) and z (1, 0, 0) gives 0, 4 and 3.
    c.m_mRot = rot;
    // This quaternion doesn't match the matrix on purpose of the check: _QX to _QW must return the
    // stored parts, while the axis and vector rows must use the matrix.
    c.m_qRot = world::CQuaternion(0.1f, 0.2f, 0.3f, 0.4f);
    c.m_vAngMomentum = CVector3(1, 2, 3);
    c.m_vMomentum = CVector3(0, 0, -2);
    c.m_vAngVel = CVector3(5, 0, 0);
    c.m_fOption = 2;
    c.m_fEffect = 3;
    c.m_nDir = 1;
    c.m_fPower = -150;
    c.m_fColour = 0xFF8000;
    c.m_fEnergy = 12;
    c.m_fDurability = 9000;
    c.m_fMass = 0.25f;
    // Only one element is set, so a swap of row and column would show. The indexes are truncated
    // after the range test: (2.9, 0.5) reads [2][0], while 3 and -0.5 are refused and give 0.
    c.m_mInertia.m[2][0] = 0.125f;
    // The tree's values are set on chip 0 alone; _WEIGHT and the centre of gravity have to find
    // them there, whichever chip is asked about.
    Chip(0).m_fTreeMass = 6.5f;
    Chip(0).m_vTreeCoG = CVector3(7, 8, 9);

    // The core has no joint, so its joint values read -1. That differs from an index that is no
    // chip, which reads 0. Chip 0 also shows the untouched durability, 10000.
    ExpectValues({
        {"_VEL(1)", 5},
        // A world vector in the chip's axes: its dot products with the rows.
        {"_VX(1)", 0}, {"_VY(1)", 4}, {"_VZ(1)", 3},
        {"_LX(1)", -3}, {"_LY(1)", 2}, {"_LZ(1)", 1},
        {"_FX(1)", 2}, {"_FY(1)", 0}, {"_FZ(1)", 0},
        {"_WX(1)", 0}, {"_WZ(1)", 5},
        {"_XX(1)", 0}, {"_XZ(1)", -1}, {"_YY(1)", 1}, {"_ZX(1)", 1}, {"_ZZ(1)", 0},
        {"_QX(1)", 0.1f}, {"_QY(1)", 0.2f}, {"_QZ(1)", 0.3f}, {"_QW(1)", 0.4f},
        {"_TYPE(0)", 0}, {"_TYPE(1)", 1}, {"_OPTION(1)", 2}, {"_EFFECT(1)", 3}, {"_DIR(1)", 1},
        {"_POWER(1)", -150}, {"_COLOR(1)", 0xFF8000}, {"_E(1)", 12}, {"_T(1)", 9000}, {"_T(0)", 10000},
        {"_M(1)", 0.25}, {"_I(1, 2, 0)", 0.125}, {"_I(1, 2.9, 0.5)", 0.125}, {"_I(1, 3, 0)", 0},
        {"_I(1, -0.5, 0)", 0},
        {"_WEIGHT", 6.5},
        // The tree's centre of gravity is held by its top chip.
        {"_GX(2)", 7}, {"_GY(1)", 8}, {"_GZ(0)", 9},
        // Links and the joint that holds a chip.
        {"_TOP(2)", 0}, {"_PARENT(2)", 1}, {"_PARENT(0)", -1},
        {"_ANGLE(0)", -1}, {"_SPRING(0)", -1}, {"_DAMPER(0)", -1}, {"_BRAKE(0)", -1},
        {"_ANGLE(2)", 30}, {"_SPRING(2)", 0.5}, {"_DAMPER(2)", 0.25},
    });
}

TEST_F(ScriptBuiltins, AttitudeAndEulerAngles)
{
    // Chip 1: z axis along world +x. Chip 2: z axis pointing down.
    Chip(1).m_mRot = world::CMatrix4(0, 0, -1, 0, 1, 0, 1, 0, 0);
    Chip(2).m_mRot = world::CMatrix4(1, 0, 0, 0, 0, 1, 0, -1, 0);
    // The _A and _E rows give the same quarter turn opposite signs: chip 1 has _AY at -90 degrees
    // and _EY at +90. For a pair, swapping the chips flips the sign, a chip against itself gives
    // 0, and so does a chip that isn't there.
    ExpectValues(
        {
            {"_AX(0)", 0}, {"_AY(0)", 0}, {"_AZ(0)", 0},
            {"_AX(1)", 0}, {"_AY(1)", -M_PI / 2}, {"_AZ(1)", 0},
            {"_AX(2)", M_PI / 2}, {"_AZ(2)", 0},
            {"_EX(1)", 0}, {"_EY(1)", M_PI / 2}, {"_EZ(1)", 0},
            {"_EX(2)", -M_PI / 2}, {"_EY(2)", 0},
            // Chip b relative to chip a.
            {"_RY(0, 1)", M_PI / 2}, {"_RY(1, 0)", -M_PI / 2}, {"_RY(1, 1)", 0}, {"_RY(1, 3)", 0},
            {"_RX(0, 2)", -M_PI / 2}, {"_RZ(0, 1)", 0},
        },
        1e-6);
}

TEST_F(ScriptBuiltins, BallsAndTheLand)
{
    // A missing ball reads 0 in most rows, but its height reads -1000000, far below any place in
    // these tests.
    ExpectValues({{"_OY(0)", -1000000}, {"_OX(0)", 0}, {"_MOBJ(0)", 0}, {"_FACE", 0}});
    CChip* ball = m_world->AddBall(world::kShapeEllipsoid, false, 1, 1, 1, 1);
    ASSERT_NE(ball, nullptr);
    ball->m_vPos = CVector3(1, 2, 3);
    ball->m_mInertia.m[0][1] = 0.5f;
    ExpectValues({{"_OX(0)", 1}, {"_OY(0.9)", 2}, {"_OZ(0)", 3}, {"_OY(1)", -1000000}, {"_OY(-0.5)", -1000000},
                  {"_MOBJ(0)", ball->m_fMass}, {"_IOBJ(0, 0, 1)", 0.5}, {"_IOBJ(1, 0, 1)", 0}});

    // Height over a flat land at 2 (the frame list around the origin), and over land below 0.
    EXPECT_DOUBLE_EQ(Eval("_H(0)"), world::kNoLandHeight);
    // With the land at 2, a chip at y = 5 reads its height above it, 3. With the land at -1 the
    // result is the land's own height, -1, and not the distance of 6.
    for (float h : {2.0f, -1.0f}) {
        world::CLand* land = m_world->CreateLand(4, 2);
        const CVector3 v[4] = {{-10, h, -10}, {-10, h, 10}, {10, h, 10}, {10, h, -10}};
        const int f[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int i = 0; i < 4; ++i) land->m_pVertices[i].m_vPos = v[i];
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) land->m_pFaces[i].m_anIndex[k] = f[i][k];
        world::BuildLandFaces(*land);
        // The lists are filled in stages: CollectFaces gathers the coarse list, and NarrowFaces
        // then makes the frame list that _H uses. Each is cleared first, and the reach of 1000
        // takes in the whole square.
        land->ClearCoarseList();
        land->CollectFaces({0, 0, 0}, 1000.0f);
        land->ClearFrameList();
        land->NarrowFaces({0, 0, 0}, 1000.0f);
        Chip(1).m_vPos = CVector3(1, 5, 1);
        EXPECT_DOUBLE_EQ(Eval("_H(1)"), h >= 0 ? 5.0 - h : h) << h;
    }
    m_world->m_fDt = 0.25f;
    EXPECT_DOUBLE_EQ(Eval("_DT"), 0.25);
}

TEST_F(ScriptBuiltins, CuttingChipsOff)
{
    // View 5 follows a chip that is cut off, so the calls below also show when the host's target
    // changes.
    host.viewType = 5;
    EXPECT_DOUBLE_EQ(Eval("_BYE(0)"), 0); // the core has no parent
    EXPECT_EQ(host.targetChip, -1);
    EXPECT_DOUBLE_EQ(Eval("_BYE(2.5)"), 1);
    EXPECT_EQ(Chip(2).m_nState, 1);
    EXPECT_EQ(Chip(2).m_pParent, nullptr);
    EXPECT_EQ(host.targetChip, 2);
    // The factor 10 keeps both answers apart in one number: no parent (-1) and itself as top (2)
    // make 19.
    EXPECT_DOUBLE_EQ(Eval("_PARENT(2) + _TOP(2) * 10"), -1 + 2 * 10);
    EXPECT_DOUBLE_EQ(Eval("_BYE(2)"), 0); // already off

    host.viewType = 1;
    // The odd state 7 shows that _SPLIT writes 0, where _BYE wrote 1.
    Chip(1).m_nState = 7;
    EXPECT_DOUBLE_EQ(Eval("_SPLIT(1)"), 1);
    EXPECT_EQ(Chip(1).m_nState, 0);
    EXPECT_EQ(host.targetChip, 2); // only views 5 and 6 follow the cut-off chip
    EXPECT_DOUBLE_EQ(Eval("_SPLIT(3)"), 0);
}

TEST_F(ScriptBuiltins, KeysCountersAndTheHost)
{
    // Each kind of flag is set on a key of its own, so a builtin that read the wrong flag would
    // give 0.
    model::g_aModelKeys[3].m_bHeld = 1;
    model::g_aModelKeys[16].m_bDown = 1;
    model::g_aModelKeys[0].m_bUp = 1;
    model::g_aModelKeys[5].m_bRealHeld = 1; // the device's state is not the model's
    host.mouseX = -12;
    host.mouseY = 700;
    host.buttons[ScriptHost::kRight] = true;
    host.analog[5] = -1000;
    host.hat = -9000;
    host.fps = 29.5;
    host.width = 640;
    host.height = 480;
    host.secondTicks = 99;
    model::g_nTicks = 41;
    // Key indexes are tested against 17 before they are cut: 16.99 reads key 16, 17 reads nothing
    // and -0.5 is refused.
    ExpectValues({
        {"_KEY(3)", 1}, {"_KEY(3.5)", 1}, {"_KEY(4)", 0}, {"_KEY(17)", 0}, {"_KEY(-0.5)", 0}, {"_KEY(5)", 0},
        {"_KEYDOWN(16)", 1}, {"_KEYDOWN(16.99)", 1}, {"_KEYUP(0)", 1}, {"_KEYUP(3)", 0},
        {"_MX", -12}, {"_MY", 700}, {"_ML", 0}, {"_MR", 1}, {"_MM", 0},
        {"_ANALOG(5)", -1000}, {"_ANALOG(6)", 0}, {"_ANALOG(-1)", 0},
        {"_HAT(0)", -9000}, {"_HAT(0.5)", -9000}, {"_HAT(1)", 0},
        {"_FPS", 29.5}, {"_WIDTH", 640}, {"_HEIGHT", 480}, {"_STICKS", 99}, {"_TICKS", 41},
    });

    // The call returns its argument unchanged, while the counter keeps the part before the point,
    // cut toward zero.
    EXPECT_DOUBLE_EQ(Eval("_SETTICKS(12.7)"), 12.7);
    EXPECT_EQ(model::g_nTicks, 12);
    EXPECT_DOUBLE_EQ(Eval("_SETTICKS(-3.9)"), -3.9);
    EXPECT_EQ(model::g_nTicks, -3);
    Eval("_SETTICKS(_POW(10, 20))");
    // 10^20 doesn't fit in an int, and the counter then has to hold INT_MIN.
    EXPECT_EQ(model::g_nTicks, INT_MIN);

    // 0 asks for the default zoom and is not used as a zoom itself. 100 is accepted, and 100.5
    // gives 100.
    EXPECT_DOUBLE_EQ(Eval("_ZOOM(0)"), kDefaultOnboardZoom);
    EXPECT_FLOAT_EQ(host.zoom, kDefaultOnboardZoom);
    EXPECT_DOUBLE_EQ(Eval("_ZOOM(100)"), 100);
    EXPECT_FLOAT_EQ(host.zoom, 100);
    EXPECT_DOUBLE_EQ(Eval("_ZOOM(100.5)"), 100);
    EXPECT_DOUBLE_EQ(Eval("_ZOOM(1)"), 1);

    EXPECT_DOUBLE_EQ(Eval("_SETCOLOR(#FF00FF)"), 0xFF00FF);
    EXPECT_DOUBLE_EQ(Eval("_SETCOLOR(-1.5)"), -1);
}

TEST_F(ScriptBuiltins, OnboardCameraPixels)
{
    // The image is indexed [x][y]; channels of five bits each.
    host.ccd[5 * 64 + 3] = (31 << 10) | (16 << 5) | 1;
    host.ccd[63 * 64 + 0] = 0x7FFF;
    // This pixel answers _RED(-0.5, 0) with 2/32 = 0.0625: unlike chip indexes, image coordinates
    // are cut to whole numbers before the range test.
    host.ccd[0] = 2 << 10;
    ExpectValues({{"_CCD(5, 3)", (31 << 10) | (16 << 5) | 1}, {"_CCD(3, 5)", 0}, {"_RED(5, 3)", 0.96875},
                  {"_GREEN(5, 3)", 0.5}, {"_BLUE(5, 3)", 0.03125}, {"_CCD(63.9, 0.5)", 0x7FFF},
                  {"_CCD(64, 0)", 0}, {"_CCD(0, -1)", 0}, {"_RED(-0.5, 0)", 0.0625}, {"_BLUE(0, _POW(2, 40))", 0}});
}
