// Snapshots, resets and respawn of a model on a land.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drive_wheels.h"
#include "model/actuators.h"
#include "model/chip_factory.h"
#include "model/log.h"
#include "model/model_keys.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/snapshots.h"
#include "platform/random.h"
#include "script/chip_queries.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/particle_pool.h"
#include "world/world.h"

using namespace model;
using world::CChip;
using world::CVector3;
using world::CWorld;

namespace {

// The west wheels get -SPEED and the east ones SPEED, as they face opposite ways. STEER's default
// of 40 lies above its maximum of 30 on purpose: a reset has to bring it down to 30. Chip 1 is the
// north chip and chip 2 the axle of its west wheel.
const char* kCar = R"(Val { SPEED(default=0, step=0, max=2000, min=-2000) STEER(default=40, step=1, max=30, min=-30) }
Key { 0:SPEED(step=100) }
Body {
	Core() {
		N:Chip() { W:Wheel(power=-SPEED, angle=STEER) {} E:Wheel(power=SPEED) {} N:Frame() {} }
		S:Chip() { W:Wheel(power=-SPEED) {} E:Wheel(power=SPEED) {} S:Weight() {} }
		E:Chip() { E:Chip() {} }
		W:Chip() { W:Cowl() {} }
	}
}
)";

// Puts every call of the reset code into one list as text, so that a test can compare the calls,
// their arguments and their order at once.
class Events : public ModelResetHost {
public:
    std::vector<std::string> calls;
    void ClearLogAndCountdown() override { calls.push_back("log"); }
    void SetTargetChip(int chip) override { calls.push_back("target " + std::to_string(chip)); }
    void ResetRingsAndCompass() override { calls.push_back("rings"); }
    void CallScenarioEvent(const char* name) override { calls.push_back(std::string("scenario ") + name); }
    void CallModelEvent(const char* name) override { calls.push_back(std::string("model ") + name); }
};

class ModelReset : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_world = std::make_unique<CWorld>(1.0f / 30.0f, 10);
        world::g_pWorld = m_world.get();
        world::CreatePools();
        SetModelResetHost(&m_events);
    }
    // The tables are emptied and the pools freed while the global pointer still names the world;
    // the world goes afterwards, with the fixture.
    void TearDown() override
    {
        ClearModelVariables();
        ClearModelKeys();
        g_nChips = 0;
        SetModelResetHost(nullptr);
        world::FreePools();
        world::g_pWorld = nullptr;
    }
    // A failed ASSERT in here leaves only this helper, and the test that called it carries on.
    void LoadCar(const char* text = kCar)
    {
        ModelLexer lex(text);
        ASSERT_EQ(ReadModel(lex, false), 0);
    }
    // Position, orientation and momenta of every chip, bit for bit.
    std::vector<float> State() const
    {
        std::vector<float> s;
        for (int i = 0; i < m_world->m_nChips; ++i) {
            const CChip& c = *m_world->m_apChips[i];
            // Nine numbers from the three vectors and four from the quaternion make 13 for each
            // chip, so chip i starts at 13 * i.
            for (const CVector3& v : {c.m_vPos, c.m_vMomentum, c.m_vAngMomentum}) s.insert(s.end(), {v.x, v.y, v.z});
            s.insert(s.end(), {c.m_qRot.x, c.m_qRot.y, c.m_qRot.z, c.m_qRot.w});
        }
        return s;
    }
    std::unique_ptr<CWorld> m_world;
    Events m_events;
};

} // namespace

TEST_F(ModelReset, SnapshotRunRestoreRunRepeatsBitForBit)
{
    MakePlane(*m_world, 0.1f);
    LoadCar();
    ResetModelAt(*m_world, 0, 0, 0);
    ResetModelFull(*m_world, 0, true);
    ASSERT_NE(m_world->AddBall(world::kShapeEllipsoid, false, 0.5f, 0.5f, 0.5f, 1.0f), nullptr);
    g_aModelVars[0].m_fValue = 900; // drive, and steer
    g_aModelVars[1].m_bChanged = 1;
    // Twenty frames under way before the snapshot, so that it catches a moving car with
    // half-settled variables and not a state of rest.
    for (int f = 0; f < 20; ++f) {
        RelaxModelVariables();
        m_world->Step();
    }
    // Record start: the sequence restarts, the world and variables are copied.
    m_world->RestartRandom();
    m_world->m_nFrame = 0;
    // The target comes before the source, for chips and balls alike. Playback below makes the same
    // calls with the two swapped.
    CopyChips(*m_world, m_world->m_apChipSnapshots, m_world->m_apChips);
    RestoreBalls(*m_world, m_world->m_apBallSnapshots, m_world->m_apBalls);
    CLogStart start;
    // Holds what the chip and ball copies do not, the variables among them.
    SaveLogStart(*m_world, 0, start);
    // Both runs use this same loop, so a difference in the result can only come from the starting
    // state.
    auto run = [&] {
        for (int f = 0; f < 100; ++f) {
            RelaxModelVariables();
            m_world->Step();
        }
        return State();
    };
    const std::vector<float> first = run();
    const CVector3 moved = m_world->m_apChips[0]->m_vPos;
    // Playback start.
    CopyChips(*m_world, m_world->m_apChips, m_world->m_apChipSnapshots);
    RestoreBalls(*m_world, m_world->m_apBalls, m_world->m_apBallSnapshots);
    RestoreLogStart(*m_world, start);
    m_world->RestartRandom();
    m_world->m_nFrame = 0;
    // Particles left by the first run must not still be about when the second one starts.
    world::g_pDustPool->Clear();
    world::g_pSplashPool->Clear();
    world::g_pJetPool->Clear();
    // Shows that the copy back did move the core. Without it, two runs that never moved would pass
    // as equal.
    EXPECT_NE(m_world->m_apChips[0]->m_vPos, moved);
    const std::vector<float> second = run();
    ASSERT_EQ(first.size(), second.size());
    // Compared as bytes: 0 and -0 count as different, and equal NaN bits as the same, which ==
    // would judge the other way round.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST_F(ModelReset, CopiesLinkIntoTheirOwnTable)
{
    LoadCar();
    m_world->DetachChip(*m_world->m_apChips[2]); // a broken-off part keeps its place in the record
    CopyChips(*m_world, m_world->m_apChipSnapshots, m_world->m_apChips);
    CChip* const* live = m_world->m_apChips;
    CChip* const* snap = m_world->m_apChipSnapshots;
    const int n = m_world->m_nChips;
    // True for a chip of the snapshot table and for null, as a link may be empty. A pointer into
    // the live table would follow the running model and spoil the record.
    auto inSnap = [&](const CChip* p) {
        for (int i = 0; i < n; ++i)
            if (snap[i] == p) return true;
        return p == nullptr;
    };
    const CChip* first = snap[0];
    for (int i = 0; i < n; ++i) {
        const CChip& s = *snap[i];
        EXPECT_TRUE(inSnap(s.m_pTop) && inSnap(s.m_pParent)) << i;
        for (int k = 0; k < s.m_nJoints; ++k) {
            EXPECT_TRUE(inSnap(s.m_aJoints[k].m_pChild)) << i;
            EXPECT_TRUE(inSnap(s.m_aJoints[k].m_pDetached)) << i;
        }
        // The link must hold both ways: the joint that carries a chip has that same chip as its
        // child.
        if (s.m_pParent != nullptr) {
            ASSERT_NE(s.m_pJoint, nullptr);
            EXPECT_EQ(s.m_pJoint->m_pChild, &s) << i;
        }
        EXPECT_EQ(s.m_pParent == nullptr, live[i]->m_pParent == nullptr) << i;
    }
    EXPECT_EQ(snap[2]->m_pParent, nullptr);
    // The axle taken off above has lost its parent, but the joint it sat on still remembers it,
    // and in the copy that memory must point at the copied axle.
    EXPECT_EQ(snap[1]->m_aJoints[0].m_pDetached, snap[2]);
    // Copying again reuses the chips already there.
    CopyChips(*m_world, m_world->m_apChipSnapshots, m_world->m_apChips);
    // The same address as after the first copy, so the chip was filled anew and not replaced.
    EXPECT_EQ(snap[0], first);
}

TEST_F(ModelReset, ResetOnASlopePutsTheModelAtTheLandHeightPlusItsRadius)
{
    // The land rises by 0.5 per unit of x, so at x = 4 it is 2 high; that is the 2.0 in the
    // expected height.
    MakePlane(*m_world, 0.5f);
    LoadCar(R"(Val {} Key {} Body { Core() { N:Chip() {} } Core() { S:Chip() {} } })");
    ResetModelVariables();
    g_aModelVars[0].m_bChanged = 0;
    // Moves the random sequence on, so that the number expected at the end shows a restart and not
    // a sequence that was never used.
    platform::Rand();
    ResetModelAt(*m_world, 4, -2, 0.5f);
    for (int i : {0, 2}) { // both cores, at the same place
        const CChip& core = *m_world->m_apChips[i];
        EXPECT_FLOAT_EQ(core.m_vPos.x, 4.0f);
        EXPECT_FLOAT_EQ(core.m_vPos.z, -2.0f);
        // Land height, then the radius of the whole tree so that no part is in the ground, then a
        // gap of 0.5.
        EXPECT_NEAR(core.m_vPos.y, 2.0f + core.m_fTreeRadius + 0.5f, 1e-5f);
        EXPECT_NEAR(core.m_mRot.m[0][0], std::cos(0.5f), 1e-6f);
        EXPECT_EQ(core.m_fPower, 0.0f);
    }
    EXPECT_EQ(m_world->m_apChips[1]->m_pParent, m_world->m_apChips[0]);
    EXPECT_NEAR(m_world->m_apChips[1]->m_vPos.y, m_world->m_apChips[0]->m_vPos.y, 1e-5f); // the child followed
    EXPECT_EQ(m_world->m_nFrame, 0);
    EXPECT_EQ(m_world->m_bBreaking, 0);
    EXPECT_EQ(g_nNoBreakFrames, 90);
    EXPECT_EQ(platform::Rand(), 38); // the sequence starts again
    // This reset clears the log and calls nothing else; the target, the rings and the scripts
    // belong to the larger resets.
    EXPECT_EQ(m_events.calls, std::vector<std::string>{"log"});
}

TEST_F(ModelReset, WithoutLandOnlyAFallenModelIsRaised)
{
    LoadCar(R"(Val { A(default=5, max=2) } Key {} Body { Core() {} })");
    CChip& core = *m_world->m_apChips[0];
    // There is no land in this world. The x and z given to the reset are then ignored and the core
    // stays at x = 3; only its height is put right, measured from 0.
    core.m_vPos = CVector3(3, -200000, 7);
    ResetModelAt(*m_world, 50, 50, 0);
    EXPECT_EQ(core.m_vPos.x, 3.0f);
    EXPECT_NEAR(core.m_vPos.y, core.m_fTreeRadius + 0.5f, 1e-6f);
    EXPECT_EQ(g_aModelVars[0].m_fValue, 2.0f); // default above the maximum
}

// The heading the application hands a reset (R, reload, scenario changes) must give the model its
// heading back, whichever way it points and however it is tilted; the line script's `_AY` reads
// the same heading turned the other way.
TEST_F(ModelReset, AResetGivenTheModelsHeadingKeepsIt)
{
    MakePlane(*m_world, 0.0f);
    LoadCar();
    CChip& core = *m_world->m_apChips[0];
    // A fixed seed, so the same forty headings are tried on every run.
    std::mt19937 rng(46);
    // Turns stay just inside half a circle of about 3.14 either way, where a heading does not jump
    // from one sign to the other. Tilts stay well below a right angle, so the nose keeps a level
    // part to measure.
    std::uniform_real_distribution<float> turn(-3.1f, 3.1f), tilt(-0.6f, 0.6f);
    for (int k = 0; k < 40; ++k) {
        const float a = k == 0 ? 0.0f : turn(rng);
        ResetChipOnLand(*m_world, 0, a);
        // A tilt about the level x axis leaves the heading as it is.
        core.m_mRot = world::CMatrix4().RotateX(tilt(rng)) * core.m_mRot;
        // Kept before the second reset, which puts the tilted rotation aside.
        const CVector3 z = core.Rotation().Row(2);
        const float h = ChipResetHeading(core);
        EXPECT_NEAR(h, a, 1e-5f) << "turned by " << a;
        EXPECT_NEAR(script::ChipHeading(core), -a, 1e-5) << "turned by " << a;
        ResetChipOnLand(*m_world, 0, h);
        // Flattened to the ground and brought back to length 1, this is the direction the level
        // model must have once it is given its heading again.
        const CVector3 level = CVector3(z.x, 0.0f, z.z).Normalized();
        EXPECT_NEAR(core.Rotation().Row(2).x, level.x, 1e-5f) << "turned by " << a;
        EXPECT_NEAR(core.Rotation().Row(2).z, level.z, 1e-5f) << "turned by " << a;
    }
}

TEST_F(ModelReset, RespawnAndFullReset)
{
    MakePlane(*m_world, 0.0f);
    LoadCar();
    // Marks the model as having a Lua script, which is why its own events are among the calls
    // expected below.
    g_nModelScriptKind = 1;
    CChip& core = *m_world->m_apChips[0];
    core.m_vPos = CVector3(10, 0, 10);
    RespawnModel(*m_world, 7, 0);
    // The 7 is added to the height where the core stood, without the radius and the gap that a
    // placing reset adds.
    EXPECT_EQ(core.m_vPos, CVector3(10, 7, 10)); // no lift
    EXPECT_EQ(m_events.calls, (std::vector<std::string>{"log", "target 0", "scenario OnReset", "model OnReset"}));
    // The default of 40 is cut to the maximum, and the next line finds 30 already on the joint of
    // the steered wheel: the respawn writes the variables out itself.
    EXPECT_EQ(g_aModelVars[1].m_fValue, 30.0f); // reset and written out
    EXPECT_EQ(m_world->m_apChips[1]->m_aJoints[0].m_fAngle, 30.0f);

    // Keeping the place: balls, wind and rings go, "OnInit" is raised.
    m_events.calls.clear();
    ASSERT_NE(m_world->AddBall(world::kShapeEllipsoid, false, 0.5f, 0.5f, 0.5f, 1.0f), nullptr);
    world::g_vWind = CVector3(1, 0, 0);
    m_world->m_nFrame = 12;
    ResetModelFull(*m_world, 0, true);
    EXPECT_EQ(core.m_vPos, CVector3(10, 7, 10));
    EXPECT_EQ(m_world->m_nBalls, 0);
    EXPECT_EQ(world::g_vWind, CVector3());
    EXPECT_EQ(m_world->m_nFrame, 0);
    // Compared with a respawn the rings are reset too, and the scripts are told "OnInit" instead
    // of "OnReset".
    EXPECT_EQ(m_events.calls, (std::vector<std::string>{"log", "target 0", "rings", "scenario OnInit", "model OnInit"}));
    // Not keeping it: the model goes to the origin on the land.
    g_nModelScriptKind = 0;
    ResetModelFull(*m_world, 0, false);
    EXPECT_FLOAT_EQ(core.m_vPos.x, 0.0f);
    EXPECT_NEAR(core.m_vPos.y, core.m_fTreeRadius + 0.5f, 1e-5f);
    // The script kind is a global that TearDown does not touch, so the test leaves it at 0 for
    // those that follow.
    g_nModelScriptKind = 0;
}

TEST_F(ModelReset, TheDefaultCarStandsOnItsWheelsAndDrivesAlongItsNose)
{
    MakePlane(*m_world, 0.0f);
    ASSERT_EQ(LoadModelFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt", false), 0);
    ResetModelAt(*m_world, 0, 0, 0);
    ResetModelFull(*m_world, 0, true);
    const CChip& core = *m_world->m_apChips[0];
    // 90 frames of 1/30 second are three seconds, for the car to drop from its starting gap and
    // settle.
    for (int f = 0; f < 90; ++f) m_world->Step();
    const CVector3 rest = core.m_vPos;

    // Standing: every wheel upright with its axle level, the core level, nothing creeping.
    for (int i = 0; i < m_world->m_nChips; ++i) {
        const CChip& c = *m_world->m_apChips[i];
        if (c.m_nType == world::kTypeWheel) {
            // A wheel's shape axis is its axle, so a small y means that the axle is level and the
            // wheel stands upright.
            EXPECT_LT(std::fabs(c.ShapeAxis().y), 0.1f) << "wheel " << i;
        }
    }
    EXPECT_GT(core.ShapeAxis().y, 0.99f);
    for (int f = 0; f < 90; ++f) m_world->Step();
    EXPECT_LT((core.m_vPos - rest).Length(), 0.05f);

    // Driving: positive SPEED takes the car towards its nose (its north side, -z), negative backwards.
    const int speed = FindModelVariable("SPEED");
    ASSERT_GE(speed, 0);
    // Each direction starts from a fresh reset and has a second to settle, so the first drive
    // cannot help or hinder the other.
    for (float value : {900.0f, -900.0f}) {
        ResetModelAt(*m_world, 0, 0, 0);
        ResetModelFull(*m_world, 0, true);
        for (int f = 0; f < 30; ++f) m_world->Step();
        const CVector3 start = core.m_vPos;
        g_aModelVars[speed].m_fValue = value;
        // Setting the value alone changes no chip; this carries it to the powers bound to SPEED,
        // with the sign of each binding.
        g_aModelVars[speed].WriteTargets();
        for (int f = 0; f < 90; ++f) {
            DriveActuators(*m_world);
            m_world->Step();
        }
        const CVector3 moved = core.m_vPos - start;
        // Turns both drives into a positive distance: 900 should give a negative z and -900 a
        // positive one, and the factor undoes the second sign. At least 2 units must be covered.
        EXPECT_GT(-moved.z * (value > 0 ? 1.0f : -1.0f), 2.0f) << "speed " << value;
        // Sideways drift is held below a quarter of the way driven, so a car that circles fails
        // although it moves far enough.
        EXPECT_LT(std::fabs(moved.x), 0.25f * std::fabs(moved.z)) << "speed " << value;
        EXPECT_GT(core.ShapeAxis().y, 0.95f);
        g_aModelVars[speed].m_fValue = 0.0f;
        g_aModelVars[speed].WriteTargets();
    }

    // Steering: the front rudders turn the car off its straight line.
    const int steer = FindModelVariable("STEER");
    ASSERT_GE(steer, 0);
    ResetModelAt(*m_world, 0, 0, 0);
    ResetModelFull(*m_world, 0, true);
    const CVector3 start = core.m_vPos;
    g_aModelVars[speed].m_fValue = 900.0f;
    g_aModelVars[steer].m_fValue = 20.0f;
    for (int v : {speed, steer}) g_aModelVars[v].WriteTargets();
    for (int f = 0; f < 90; ++f) {
        DriveActuators(*m_world);
        m_world->Step();
    }
    // Only the amount sideways is tested, not the side, so the sign of STEER is left open here.
    EXPECT_GT(std::fabs((core.m_vPos - start).x), 0.5f);
}
