// The scenario-only functions: what each call does to the world, and the calls refused.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "drive_wheels.h"
#include "file_text.h"
#include "model/actuators.h"
#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "platform/mesh_data.h"
#include "script/lua_host.h"
#include "script/rings.h"
#include "script/scenario_functions.h"
#include "script/script_host.h"
#include "temp_folder.h"
#include "world/environment.h"
#include "world/land_loader.h"
#include "world/bullet_pool.h"
#include "world/world.h"

using namespace script;
using world::CChip;
using world::CVector3;

namespace {

// The core is chip 0, the chip on its N side is chip 1 and the wheel is the last chip. S is
// variable 0 and feeds the wheel's power, so a test can change it and watch it return to 1.
const char* kModel = "Val { S(default=1, max=5) } Key {} Body { Core() { N:Chip() { N:Wheel(power=S) {} } } }";

// Gives each test a world, a small model and a live scenario state. Tests run Lua text in
// g_pScenarioLua through Do, Eval and Results, then look at the C++ side: the world, the global
// model tables, the rings and the host's fields.
class ScenarioFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        world_ = std::make_unique<world::CWorld>(1.0f / 30.0f, 10);
        // ReadModel takes no world argument, so the global world and the pools are set up before
        // the model is read.
        world::g_pWorld = world_.get();
        world::CreatePools();
        world::g_vWind = CVector3();
        // Regulations are global and _SETREG changes them. TearDown leaves them alone, so each
        // test sets them to 1 here.
        for (uint8_t& r : world::g_abRegulation) r = 1;
        ResetRings();
        SetScenarioHost(&host);
        host.modelPath = dir / "car.txt";
        // The same text goes to disk and to the lexer below: the tests start from the copy in
        // memory, while _RELOAD reads the file at host.modelPath.
        WriteFile(host.modelPath, kModel);
        model::ModelLexer lex(kModel);
        ASSERT_EQ(model::ReadModel(lex, false), 0);
        ASSERT_EQ(CreateScenarioState(), 0);
    }
    void TearDown() override
    {
        // The Lua state goes first, while the things its functions act on still exist. The chip
        // pointers are then nulled along with the count, so no global points at a cleared chip.
        // world_ itself is destroyed with the fixture, after g_pWorld has been set to null.
        CloseScenarioState();
        SetScenarioHost(nullptr);
        world_->ClearChips();
        world_->ClearBalls();
        model::g_nChips = 0;
        for (CChip*& c : model::g_apChips) c = nullptr;
        model::ClearModelVariables();
        model::ClearModelKeys();
        world::g_pLandMesh.reset();
        world::g_vWind = CVector3();
        world::FreePools();
        world::g_pWorld = nullptr;
    }
    // Runs code in the scenario state; false with the message on failure.
    ::testing::AssertionResult Do(const std::string& code)
    {
        if (luaL_dostring(g_pScenarioLua, code.c_str()) == 0) return ::testing::AssertionSuccess();
        // The message is copied before the stack is emptied, because Lua's pointer is good only
        // while the string is on the stack.
        const std::string msg = lua_tostring(g_pScenarioLua, -1);
        lua_settop(g_pScenarioLua, 0);
        return ::testing::AssertionFailure() << code << ": " << msg;
    }
    // Evaluates through the Lua global R, so only the first result of a call is kept. A nil comes
    // back as NAN, which equals no expected value; a call that returns nothing therefore can't
    // pass for one that returns 0.
    double Eval(const std::string& expr)
    {
        EXPECT_TRUE(Do("R = " + expr));
        lua_getglobal(g_pScenarioLua, "R");
        const double v = lua_isnil(g_pScenarioLua, -1) ? NAN : lua_tonumber(g_pScenarioLua, -1);
        lua_pop(g_pScenarioLua, 1);
        return v;
    }
    // The number of results of a call.
    int Results(const std::string& call)
    {
        // select('#', ...) counts results even when they are nil, so 0 means that the call
        // returned nothing at all.
        EXPECT_TRUE(Do("N = select('#', " + call + ")"));
        return static_cast<int>(Eval("N"));
    }
    CChip& Chip(int i) { return *model::g_apChips[i]; }

    TempFolder dir;
    ScenarioHost host;
    std::unique_ptr<world::CWorld> world_;
};

} // namespace

TEST_F(ScenarioFunctions, BallsArePlacedTestedAndPushed)
{
    EXPECT_EQ(Eval("_ADDBALL(0.5, 1, 2, 3, 1)"), 0);
    ASSERT_EQ(world_->m_nBalls, 1);
    CChip& ball = *world_->m_apBalls[0];
    EXPECT_EQ(ball.m_vPos, CVector3(1, 2, 3));
    // The stored size is twice the first argument: 0.5 gives 1.0.
    EXPECT_FLOAT_EQ(ball.m_vSize.x, 1.0f);
    ASSERT_TRUE(Do("_SETOBJFIX(0, 1) _SETOBJCOLOR(0, 1, 0.5, 0) _WARPOBJ(0, 4, 5, 6)"));
    EXPECT_EQ(ball.m_bFixed, 1);
    // Red sits in the highest of three bytes and each part is truncated: 0.5 * 255 = 127.5 becomes
    // 127. The packed sum is below 2^24, so a float holds it exactly.
    EXPECT_FLOAT_EQ(ball.m_fColour, 255 * 65536.0f + 127 * 256.0f);
    EXPECT_EQ(ball.m_vPos, CVector3(4, 5, 6));
    // The previous position follows the warp, so the jump doesn't count as a move between two
    // frames.
    EXPECT_EQ(ball.m_vPrevPos, CVector3(4, 5, 6));
    EXPECT_EQ(world_->m_nFrame, -1);
    ASSERT_TRUE(Do("_SETOBJFIX(0, 0) _FORCEOBJ(0, 0, 30, 0)"));
    EXPECT_GT(ball.m_vMomentum.y, 0.0f);
    ASSERT_TRUE(Do("_ENERVATEOBJ(0)"));
    EXPECT_EQ(ball.m_vMomentum, CVector3());
    EXPECT_EQ(Eval("_GETHITOBJ(0, 'LAND')"), 0);
    EXPECT_EQ(Results("_GETHITOBJ(5, 'LAND')"), 0); // no ball 5

    // Ball 0 is already there, so the loop starts at 1; each call returns the index of the ball it
    // made.
    for (int b = 1; b < world::kMaxBalls; ++b) ASSERT_EQ(Eval("_ADDBALL(0.5, 0, 0, 0, 1)"), b);
    EXPECT_EQ(Eval("_ADDBALL(0.5, 0, 0, 0, 1)"), -1); // the 21st
    EXPECT_EQ(world_->m_nBalls, world::kMaxBalls);
}

TEST_F(ScenarioFunctions, RingsAreSetReadAndPassed)
{
    // After the index come the position, three angles and the radius. The state 1.9 is truncated
    // to 1.
    ASSERT_TRUE(Do("_SETRING(3, 0, 1, -10, 0, 0, 0, 2) _SETRINGSTATE(3, 1.9) _SETRINGCOLOR(3, 1, 0, 0.5)"));
    const CRing& ring = g_aRings[3];
    EXPECT_EQ(ring.m_nState, 1);
    EXPECT_EQ(ring.m_vPos, CVector3(0, 1, -10));
    EXPECT_FLOAT_EQ(ring.m_fRadius, 2);
    EXPECT_FLOAT_EQ(ring.m_afColour[2], 0.5f);
    EXPECT_EQ(Results("_GETRING(3)"), 7);
    EXPECT_EQ(Results("_GETRING(100)"), 0);
    EXPECT_EQ(Eval("_GETRINGSTATE(3)"), 1);
    EXPECT_EQ(Eval("_GETRINGSTATE(-1)"), 0);

    // Chip 0 moves through it this frame, chip 1 is beside it and stays.
    Chip(0).m_vPrevPos = CVector3(0, 1, -9);
    // The path meets the ring's plane at its centre (0, 1, -10) and ends 4 beyond it, outside the
    // radius of 2. _CHECK2 tests the move and gives 1; _CHECK tests the present position and gives
    // 0.
    Chip(0).m_vPos = CVector3(0, 1, -14);
    // This chip stays in the ring's plane, 0.5 above the centre and within the radius, so both
    // checks give 1 without any movement.
    Chip(1).m_vPrevPos = Chip(1).m_vPos = CVector3(0, 1.5f, -10);
    const struct {
        const char* call;
        double result;
    } checks[] = {
        {"_CHECK2(3, 0)", 1}, {"_CHECK(3, 0)", 0}, {"_CHECK(3, 1)", 1}, {"_CHECK2(3, 1)", 1},
        {"_CHECK2(99, 0)", 0}, {"_CHECK2(100, 0)", 0}, {"_CHECK(3, 7)", 0}, {"_CHECKOBJ(3, 0)", 0},
    };
    // Ring 99 is as ResetRings left it, at the origin facing along z, and chip 0 never reaches the
    // plane z = 0. Chip 7 and ball 0 don't exist, which gives 0 and no Lua error.
    for (const auto& c : checks) EXPECT_EQ(Eval(c.call), c.result) << c.call;
}

TEST_F(ScenarioFunctions, ChipsAreReadSetAndMoved)
{
    const struct {
        const char* expr;
        double value;
    } reads[] = {
        {"_GET(2, 'TOP')", 0},  {"_GET(0, 'PARENT')", -1}, {"_GET(1, 'PARENT')", 0}, {"_GET(1, 'SPRING')", 1},
        {"_GET(0, 'ANGLE')", 0}, {"_GET(1, 'BOGUS')", 0},   {"_GETCHILD(0, 0)", 1},    {"_GETCHILD(0, 1)", -1},
        {"_GETCHILD(0, 12)", -1}, {"_GETHIT(0, 'CHIP')", 0},
    };
    // A missing parent or child reads as -1, because 0 is a real chip index. An unknown value name
    // reads as 0.
    for (const auto& r : reads) EXPECT_EQ(Eval(r.expr), r.value) << r.expr;
    EXPECT_EQ(Results("_GET(9, 'TOP')"), 0); // nil for a bad chip
    ASSERT_TRUE(Do("_SET(1, 'ANGLE', 30) _SET(1, 'USER1', 4) _SET(1, 'DUMPER', 0.25)"));
    // The angle and the damper belong to the joint that holds the chip, USER1 to the chip itself.
    EXPECT_EQ(Chip(1).m_pJoint->m_fAngle, 30);
    EXPECT_EQ(Chip(1).m_fUser1, 4);
    EXPECT_EQ(Chip(1).m_pJoint->m_fDamper, 0.25f);

    // The whole tree moves with its top chip; turned by 90 degrees about y.
    ASSERT_TRUE(Do("_WARP(1, 10, 20, 30)"));
    // The call named chip 1, yet the given position goes to chip 0, the top of its tree.
    EXPECT_EQ(Chip(0).m_vPos, CVector3(10, 20, 30));
    const CVector3 offset = Chip(1).m_vPos - Chip(0).m_vPos;
    ASSERT_TRUE(Do("_ROTATE(0, 0, 90, 0)"));
    const CVector3 turned = Chip(1).m_vPos - Chip(0).m_vPos;
    EXPECT_NEAR(turned.Length(), offset.Length(), 1e-4);
    EXPECT_NEAR(turned.y, offset.y, 1e-4); // turned about the vertical through chip 0
    // A zero dot product of the horizontal parts means a quarter turn, in either direction.
    EXPECT_NEAR(turned.x * offset.x + turned.z * offset.z, 0.0f, 1e-4);
    ASSERT_TRUE(Do("_DIRECT(0, 0, 0, 0)"));
    // _DIRECT sets the angles outright and doesn't add to them: zero angles bring back the offset
    // measured before the _ROTATE.
    EXPECT_NEAR((Chip(1).m_vPos - Chip(0).m_vPos - offset).Length(), 0.0f, 1e-4);
    EXPECT_EQ(Chip(1).m_vPrevPos, Chip(1).m_vPos);
    ASSERT_TRUE(Do("_FORCE(0, 0, 100, 0) _TORQUE(0, 0, 5, 0)"));
    EXPECT_GT(Chip(0).m_vMomentum.y, 0.0f);
    EXPECT_GT(Chip(0).m_vAngMomentum.y, 0.0f);
    // Chip 2 is named and chip 0 loses its momentum, so the call acts on the whole tree.
    ASSERT_TRUE(Do("_ENERVATE(2)"));
    EXPECT_EQ(Chip(0).m_vMomentum, CVector3());

    // OPTION 2 on a wheel: the large wheel, the variables back at their defaults.
    const int wheel = model::g_nChips - 1;
    ASSERT_EQ(Chip(wheel).m_nType, world::kTypeWheel);
    // 4 is within the maximum of 5 and differs from the default, so the 1 expected below shows
    // that the variable was reset.
    model::g_aModelVars[0].m_fValue = 4;
    ASSERT_TRUE(Do("_SET(" + std::to_string(wheel) + ", 'OPTION', 2)"));
    EXPECT_FLOAT_EQ(Chip(wheel).m_vSize.x, 1.2f);
    EXPECT_EQ(model::g_aModelVars[0].m_fValue, 1);

    // Non-finite numbers change nothing.
    const CVector3 before = Chip(0).m_vPos;
    // In Lua 0/0 is not a number and 1/0 is infinity, and neither raises an error. The refused
    // calls must not raise one either, or Do would fail here.
    ASSERT_TRUE(Do("_WARP(0, 0/0, 1, 1) _FORCE(0, 1/0, 0, 0) _ROTATE(0, 0/0, 0, 0) _SET(0, 'POWER', 0/0) "
                   "_SETWIND(1/0, 0, 0) _ADDBALL(0/0, 0, 0, 0, 1) _SETRING(0, 0/0, 0, 0, 0, 0, 0, 1)"));
    EXPECT_EQ(Chip(0).m_vPos, before);
    EXPECT_EQ(Chip(0).m_fPower, 0);
    EXPECT_EQ(world::g_vWind, CVector3());
    EXPECT_EQ(world_->m_nBalls, 0);
    EXPECT_EQ(g_aRings[0].m_vPos, CVector3());
}

TEST_F(ScenarioFunctions, AddChipMakesAChildAsTheModelReaderDoes)
{
    const int before = model::g_nChips;
    // The result is the wheel's index, not the axle's. The axle, at index before, is the child of
    // chip 0 and its joint takes the angle 15.
    EXPECT_EQ(Eval("_ADDCHIP(0, 'WHEEL', 'Q', 15)"), before + 1); // axle and wheel
    CChip& wheel = Chip(before + 1);
    EXPECT_EQ(wheel.m_nType, world::kTypeWheel);
    // The side letter 'Q' is taken as 'S'.
    EXPECT_EQ(wheel.m_nDir, model::ChipSideOf('S').code);
    EXPECT_EQ(Chip(before).m_pParent, &Chip(0));
    EXPECT_EQ(Chip(before).m_pJoint->m_fAngle, 15);
    EXPECT_EQ(Eval("_ADDCHIP(1, 'CHIP', 'E', 0)"), before + 2);
    EXPECT_EQ(Chip(before + 2).m_pParent, &Chip(1));
    // A refused type adds nothing and returns the index of the last chip, before + 2. Only a bad
    // parent or a full model gives -1.
    EXPECT_EQ(Eval("_ADDCHIP(0, 'NOSUCH', 'N', 0)"), before + 2);
    EXPECT_EQ(Eval("_ADDCHIP(0, 'CORE', 'N', 0)"), before + 2);
    EXPECT_EQ(Eval("_ADDCHIP(99, 'CHIP', 'N', 0)"), -1);
    EXPECT_EQ(model::g_nChips, before + 3);

    // A full model takes no more chips, and a wheel needs room for its axle too.
    while (model::g_nChips + 1 < model::kMaxModelChips && world_->m_nChips + 1 <= world::kMaxChips) {
        const int at = model::g_nChips - 1; // a chain, so no parent runs out of joints
        ASSERT_EQ(Eval("_ADDCHIP(" + std::to_string(at) + ", 'CHIP', 'N', 0)"), at + 1);
    }
    const int full = world_->m_nChips;
    EXPECT_EQ(Eval("_ADDCHIP(0, 'WHEEL', 'N', 0)"), -1);
    EXPECT_EQ(Eval("_ADDCHIP(0, 'CHIP', 'W', 0)"), -1);
    // The count hasn't moved, so the refused wheel didn't leave a lone axle behind.
    EXPECT_EQ(world_->m_nChips, full);
}

TEST_F(ScenarioFunctions, ViewWindKeysRegulationAndPause)
{
    ASSERT_TRUE(Do("_SETVIEW(0, 10, 0, 0, 0, 0)")); // looking straight down
    EXPECT_EQ(host.viewType, -1);
    EXPECT_TRUE(host.cameraStale);
    // The line of sight runs along y, so y can't serve as the up direction and -z takes its place.
    // The level view below gets y back.
    EXPECT_EQ(host.up, CVector3(0, 0, -1));
    ASSERT_TRUE(Do("_SETVIEW(1, 2, 3, 1, 2, 13)"));
    EXPECT_NEAR(host.up.y, 1.0f, 1e-6);
    EXPECT_EQ(Results("_GETVIEW()"), 6);
    // select(6, ...) passes on the results from the sixth, here the z of the point looked at.
    EXPECT_EQ(Eval("select(6, _GETVIEW())"), 13);
    ASSERT_TRUE(Do("_SETVIEWUP(1, 0, 0)"));
    EXPECT_EQ(host.up, CVector3(1, 0, 0));

    const struct {
        const char* call;
        int type;
        float zoom;
    } views[] = {
        {"_SETVIEWTYPE(4.7)", 4, 45}, {"_SETVIEWTYPE(10)", 4, 45}, {"_SETVIEWTYPE(-5)", -1, 45},
        {"_SETVIEWZOOM(60)", -1, 60}, {"_SETVIEWZOOM(0)", -1, 60}, {"_SETVIEWZOOM(180)", -1, 60},
        {"_SETVIEWZOOM(0/0)", -1, 60},
    };
    // The rows build on each other. 4.7 is truncated to 4, 10 is refused and leaves 4, and -5
    // becomes -1. A zoom has to lie between 0 and 180, both excluded; a refused one leaves the 60
    // set before.
    for (const auto& v : views) {
        ASSERT_TRUE(Do(v.call));
        EXPECT_EQ(Eval("_GETVIEWTYPE()"), v.type) << v.call;
        EXPECT_EQ(Eval("_GETVIEWZOOM()"), v.zoom) << v.call;
    }

    ASSERT_TRUE(Do("_SETWIND(1, 2, 3) _COMPASS(5, 6, 7)"));
    EXPECT_EQ(world::g_vWind, CVector3(1, 2, 3));
    EXPECT_EQ(Eval("select(3, _GETWIND())"), 3);
    EXPECT_EQ(host.compass, CVector3(5, 6, 7));

    // The index -1 stands for every key. Key 17 below is refused and not clamped, so key 16 stays
    // locked.
    ASSERT_TRUE(Do("_KEYLOCK(-1, 1)"));
    for (const model::CModelKey& k : model::g_aModelKeys) EXPECT_EQ(k.m_nLock, 1);
    ASSERT_TRUE(Do("_KEYLOCK(3, 0) _KEYLOCK(17, 0)"));
    EXPECT_EQ(model::g_aModelKeys[3].m_nLock, 0);
    EXPECT_EQ(model::g_aModelKeys[16].m_nLock, 1);
    // Raising OnInit releases the locks by itself; no _KEYLOCK call is involved.
    CallScenarioEvent("OnInit");
    for (const model::CModelKey& k : model::g_aModelKeys) EXPECT_EQ(k.m_nLock, 0);

    ASSERT_TRUE(Do("_SETREG('S', 0) _SETREG('X', 0) _SETREG('gravity', 1)"));
    EXPECT_EQ(world::g_abRegulation[world::kRegScript], 0);
    EXPECT_EQ(world::g_abRegulation[world::kRegGravity], 1);

    // The previous position is put elsewhere to show that _PAUSE pulls it to the present one,
    // which leaves a paused chip with no move.
    Chip(0).m_vPrevPos = CVector3(9, 9, 9);
    ASSERT_TRUE(Do("_PAUSE()"));
    EXPECT_EQ(world_->m_bPaused, 1);
    EXPECT_EQ(Chip(0).m_vPrevPos, Chip(0).m_vPos);
    ASSERT_TRUE(Do("_PLAY()"));
    EXPECT_EQ(world_->m_bPaused, 0);
    EXPECT_EQ(Eval("_SKEY(0) + _SKEYDOWN(4) + _SKEYUP(-1)"), 0);
}

TEST_F(ScenarioFunctions, GetYCastsARayOnTheLandMesh)
{
    EXPECT_EQ(Eval("_GETY(0, 0)"), -100000); // no land
    auto mesh = std::make_shared<platform::MeshData>();
    mesh->vertices.resize(3);
    // The triangle rises along z from height 2 at z = -10 to 4 at z = 10, so halfway, at z = 0, it
    // is at 3. A point beyond it, such as x = 50, gives the same -100000 as no land.
    mesh->vertices[0].pos = {-10, 2, -10};
    mesh->vertices[1].pos = {10, 2, -10};
    mesh->vertices[2].pos = {0, 4, 10};
    mesh->indices = {0, 1, 2};
    mesh->attributes = {0};
    world::g_pLandMesh = mesh;
    EXPECT_NEAR(Eval("_GETY(0, -10)"), 2, 1e-2);
    EXPECT_NEAR(Eval("_GETY(0, 0)"), 3, 1e-2);
    EXPECT_EQ(Eval("_GETY(50, 0)"), -100000);
}

TEST_F(ScenarioFunctions, ModelFilesAreReloadedAndSavedByPlainNamesOnly)
{
    // _RELOAD reads the model file again, where chip 0 stood.
    WriteFile(host.modelPath, "Val {} Key {} Body { Core() { N:Chip() {} E:Chip() {} } }");
    EXPECT_EQ(Eval("_RELOAD()"), 0);
    EXPECT_EQ(model::g_nChips, 3);
    WriteFile(host.modelPath, "Val { broken");
    EXPECT_GT(Eval("_RELOAD()"), 0);
    EXPECT_EQ(model::g_nChips, 3); // the checking read failed: nothing changed

    // The four backslashes in the last name are two in the Lua text and one in the name that _SAVE
    // receives.
    const struct {
        const char* name;
        bool written;
    } saves[] = {{"saved.txt", true}, {"../up.txt", false}, {"a/b.txt", false}, {"..", false},
                 {"C:x.txt", false}, {"", false},       {"b\\\\c.txt", false}};
    std::filesystem::create_directories(dir / "work");
    // The working folder is one level below dir, so a file written through "../up.txt" would still
    // be found by the count below.
    host.workingFolder = dir / "work";
    for (const auto& s : saves) {
        // Refused names return 0 as well, so the result can't tell them apart; the files on disk
        // do.
        EXPECT_EQ(Eval(std::string("_SAVE('") + s.name + "')"), 0) << s.name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "work/saved.txt"));
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u); // the model and saved.txt
    EXPECT_NE(ReadFile(dir / "work/saved.txt").find("Body"), std::string::npos);
}

TEST_F(ScenarioFunctions, LandsLoadByPlainNamesFromTheSearchFolders)
{
    host.landName = "Land.x";
    world_->m_nFrame = 5;
    // The names are compared without regard to case: 'land.x' is the current "Land.x".
    EXPECT_EQ(Eval("_LOADLAND('land.x')"), 0); // the current land: the lists only
    EXPECT_EQ(world_->m_nFrame, -1);
    world_->m_nFrame = 5;
    for (const char* refused : {"../Land2.x", "/etc/Land2.x", "sub/Land2.x", "Missing.x"}) {
        EXPECT_EQ(Eval(std::string("_LOADLAND('") + refused + "')"), 0) << refused;
        // _LOADLAND returns 0 here too. The frame number shows the refusal: an accepted land sets
        // it to -1, a refused one leaves the 5.
        EXPECT_EQ(world_->m_nFrame, 5) << refused;
    }
    // A land in a subfolder of a search folder is found and loaded.
    std::filesystem::create_directories(dir / "lands/deep");
    std::filesystem::copy_file(std::string(SANDBOX_RESOURCES_DIR) + "/Land.x", dir / "lands/deep/Hill.x");
    // The first folder doesn't exist; the search has to pass over it and go on to the next.
    host.folders = {dir / "none", dir / "lands"};
    EXPECT_EQ(Eval("_LOADLAND('Hill.x')"), 0);
    EXPECT_EQ(host.landName, "Hill.x");
    EXPECT_NE(world_->m_pLand, nullptr);
    EXPECT_EQ(world_->m_nFrame, -1);
    EXPECT_GT(Chip(0).m_vPos.y, world::LandHeightAt(world_->m_pLand, 0, 0));
}

namespace {

// Raises the reset events as the application does: the model state is looked up at each call.
class EventsToStates : public model::ModelResetHost {
public:
    // The script:: is needed: without it the name would find this method and call itself without
    // end.
    void CallScenarioEvent(const char* name) override { script::CallScenarioEvent(name); }
    void CallModelEvent(const char* name) override { CallModelLuaEvent(g_pModelLua, name); }
};

} // namespace

TEST_F(ScenarioFunctions, AReloadDuringTheScenariosOnInitLeavesTheNewModelStateToRun)
{
    WriteFile(host.modelPath, "Val { V(max=9) } Key {} Body { Core() {} }\nLua {\nfunction OnInit() V = 7 end\n}");
    // The script host is in place before the load, so that the model's Lua part gets a state.
    model::SetModelScriptHost(&TheModelLuaHost());
    ASSERT_EQ(model::LoadModelFile(host.modelPath, false), 0);
    ASSERT_NE(g_pModelLua, nullptr) << g_szModelScriptError;
    g_szScenarioText = "function OnInit() RELOADED = _RELOAD() end";
    ASSERT_EQ(CreateScenarioState(), 0);
    EventsToStates events;
    model::SetModelResetHost(&events);
    // The reset raises the scenario's OnInit, which reloads the model and replaces g_pModelLua in
    // the middle of the reset. The model's own OnInit must then run in the new state, where it
    // sets V to 7.
    model::ResetModelFull(*world_, 0, true);
    EXPECT_EQ(g_nScenarioError, 0) << g_szScenarioError;
    EXPECT_EQ(Eval("RELOADED"), 0);
    EXPECT_EQ(model::g_aModelVars[0].m_fValue, 7); // the rebuilt state's OnInit ran
    // events is a local object, so the global pointer to it is cleared before the test ends.
    model::SetModelResetHost(nullptr);
    TheModelLuaHost().CloseModelLuaState();
    model::SetModelScriptHost(nullptr);
    model::g_szModelScript.clear();
    model::g_nModelScriptKind = 0;
}

TEST(SampleScenario, TheRingCourseIsDrivenThrough)
{
    world::CWorld w(1.0f / 30.0f, 10);
    world::g_pWorld = &w;
    world::CreatePools();
    const std::string resources = SANDBOX_RESOURCES_DIR;
    ASSERT_EQ(world::LoadLand(w, resources + "/Land.x"), 0);
    ASSERT_EQ(model::LoadModelFile(resources + "/Basic.txt", false), 0);
    model::ResetModelAt(w, 0, 0, 0);
    model::ResetModelFull(w, 0, true);
    ASSERT_EQ(ReadScenarioFile(resources + "/Rings.kxs"), 0);
    ASSERT_EQ(CreateScenarioState(), 0) << g_szScenarioError;
    CallScenarioEvent("OnInit");
    EXPECT_EQ(g_nScenarioError, 0) << g_szScenarioError;
    EXPECT_EQ(g_aRings[0].m_nState, 1);
    EXPECT_EQ(g_aRings[1].m_nState, 2);
    // The drive: full speed ahead, as if Up were held.
    const int speed = model::FindModelVariable("SPEED");
    ASSERT_GE(speed, 0);
    // 600 steps of 1/30 s are 20 seconds of driving. SPEED is written after OnFrame, so the
    // scenario can't change it before ApplyModelVariables passes it on to the chips and the
    // actuators use it in the step.
    for (int f = 0; f < 600; ++f) {
        CallScenarioEvent("OnFrame");
        model::g_aModelVars[speed].m_fValue = 900;
        model::ApplyModelVariables();
        model::DriveActuators(w);
        w.Step();
    }
    EXPECT_EQ(g_nScenarioError, 0) << g_szScenarioError;
    EXPECT_STREQ(g_aScenarioOutLines[0], "Rings passed 3 of 3") << "core at z " << w.m_apChips[0]->m_vPos.z;
    EXPECT_STREQ(g_aScenarioOutLines[1], "Course complete");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g_aRings[r].m_nState, 0);

    CloseScenarioState();
    g_szScenarioText.clear();
    // w is local: its chips are cleared and the global pointers to them and to w are nulled before
    // it goes out of scope.
    w.ClearChips();
    model::g_nChips = 0;
    for (CChip*& c : model::g_apChips) c = nullptr;
    model::ClearModelVariables();
    model::ClearModelKeys();
    world::g_pLandMesh.reset();
    world::FreePools();
    world::g_pWorld = nullptr;
}

TEST(SampleScenario, TheStartUpScenarioRunsItsEventsWithoutErrors)
{
    ASSERT_EQ(ReadScenarioFile(std::string(SANDBOX_RESOURCES_DIR) + "/System.kxs"), 0);
    ASSERT_EQ(CreateScenarioState(), 0) << g_szScenarioError;
    // This test makes no world and no model, so the events have to run without them. The error is
    // checked after each event, to name the one that failed.
    for (const char* e : {"OnInit", "OnReset", "OnMode", "OnFrame"}) {
        CallScenarioEvent(e);
        EXPECT_EQ(g_nScenarioError, 0) << e << ": " << g_szScenarioError;
    }
    EXPECT_STRNE(g_aScenarioOutLines[1], "");
    CloseScenarioState();
    g_szScenarioText.clear();
}
