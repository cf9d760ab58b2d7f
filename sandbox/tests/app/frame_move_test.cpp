#include "tests/app/frame_fixture.h"

#include "model/log_file.h"
#include "platform/windowed/midi_out.h"
#include "script/lua_host.h"
#include "world/particle_pool.h"

#include <algorithm>
#include <functional>

#include <cmath>
#include <limits>

using world::CVector3;

namespace {

// The car's nose is its north side, -z at heading 0.
float Forward(const CVector3& from, const CVector3& to) { return from.z - to.z; }

} // namespace

TEST_F(FrameTest, TheDefaultCarDrivesFromTheKeyboard)
{
    LoadDefaultCar();
    // From rest at the origin, heading 0, with keys held for 60 frames.
    const auto drive = [&](std::vector<SDL_Scancode> keys) {
        StandOnLand();
        Frames(30);
        const CVector3 start = Core().m_vPos;
        for (SDL_Scancode k : keys) Key(k, true);
        Frames(60);
        for (SDL_Scancode k : keys) Key(k, false);
        return Core().m_vPos - start;
    };
    const CVector3 ahead = drive({SDL_SCANCODE_UP});
    EXPECT_LT(ahead.z, -1.0f) << "forward along the nose";
    EXPECT_LT(std::fabs(ahead.x), 0.1f * -ahead.z);
    EXPECT_GT(app::g_fPowerSum, 0.0f);
    const CVector3 back = drive({SDL_SCANCODE_DOWN});
    EXPECT_GT(back.z, 0.5f) << "backwards";
    const CVector3 left = drive({SDL_SCANCODE_UP, SDL_SCANCODE_LEFT});
    const CVector3 right = drive({SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT});
    EXPECT_LT(left.x, -0.3f);
    EXPECT_GT(right.x, 0.3f);

    // Driving, then the brake held: the car stops.
    drive({SDL_SCANCODE_UP});
    const float speed = Core().m_vVel.Length();
    ASSERT_GT(speed, 3.0f);
    Key(SDL_SCANCODE_X, true);
    Frames(60);
    EXPECT_LT(Core().m_vVel.Length(), 0.2f);
    Key(SDL_SCANCODE_X, false);
}

TEST_F(FrameTest, AJoystickAxisDrivesTheCarThroughItsScript)
{
    // The default car with a script that takes the speed from the stick's forward axis.
    std::string text = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    text += "Script {\n SPEED = _ANALOG(1)\n}\n";
    Load("stick.txt", text);
    Frames(30);
    const CVector3 start = Core().m_vPos;

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 0, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Event added{};
    added.type = SDL_JOYDEVICEADDED;
    added.jdevice.which = index;
    devices->HandleEvent(added, true);
    ASSERT_EQ(devices->Devices().size(), 2u);
    SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(stick, nullptr);

    // The stick pushed forward: SDL reports negative y; the scripts read it as +1000.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 1, -32768), 0);
    SDL_JoystickUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) devices->HandleEvent(e, true);
    Frames(60);
    EXPECT_EQ(app::g_anAnalogInput[1], 1000);
    EXPECT_GT(Forward(start, Core().m_vPos), 1.0f);

    SDL_JoystickDetachVirtual(index);
    while (SDL_PollEvent(&e)) devices->HandleEvent(e, true);
}

TEST_F(FrameTest, JetsClimbOnlyWhileJetsAreAllowed)
{
    // Four jets around the core, so that it rises level.
    const std::string model = "Val { THRUST(default=8000, max=100000) }\nKey { }\nBody {\n Core() {\n"
                              "  N:Jet(power=THRUST) { } E:Jet(power=THRUST) { } S:Jet(power=THRUST) { }\n"
                              "  W:Jet(power=THRUST) { }\n }\n}\n";
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        world::g_abRegulation[world::kRegJet] = allowed ? 1 : 0;
        Load("jet.txt", model);
        Frames(40);
        const float y = Core().m_vPos.y;
        Frames(60);
        if (allowed) {
            EXPECT_GT(Core().m_vPos.y - y, 2.0f);
        } else {
            EXPECT_NEAR(Core().m_vPos.y, y, 0.1f);
        }
    }
}

TEST_F(FrameTest, AnArmFiresAtTheLandAndTheShotRaisesDirtWhereItHits)
{
    // The arm on a chip tilted down in front of the core.
    Load("arm.txt", "Val { SHOT(default=50000, max=100000) }\nKey { }\nBody {\n Core() {\n  N:Chip(angle=40) {\n"
                    "   N:Arm(option=50000, power=SHOT) { }\n  }\n }\n}\n");
    const world::CBulletPool& bullets = *world::g_pBulletPool;
    const world::CBullet* shot = nullptr;
    for (int f = 0; f < 30 && shot == nullptr; ++f) {
        Frame();
        for (int i = 0; i < bullets.m_nCapacity; ++i)
            if (bullets.m_pItems[i].m_fRange > 0.0f) shot = &bullets.m_pItems[i];
    }
    ASSERT_NE(shot, nullptr) << "the arm never fired";
    EXPECT_EQ(shot->m_fEnergy, 50000.0f);
    ASSERT_LT(shot->m_fLandDistance, 1000.0f) << "the shot's line misses the land";
    const CVector3 at = shot->m_vLandPoint;
    EXPECT_LT(at.y, Core().m_vPos.y);

    // The dirt particles rise where the shot's line meets the land.
    bool dirt = false;
    for (int f = 0; f < 30 && !dirt; ++f) {
        Frame();
        const world::CParticlePool& jet = *world::g_pJetPool;
        for (int i = 0; i < jet.m_nCapacity; ++i) {
            const world::CParticle& p = jet.m_pItems[i];
            if (p.m_fLife > 0.0f && p.m_afColour[0] == 0.5f && (p.m_vPos - at).Length() < 1.0f) dirt = true;
        }
    }
    EXPECT_TRUE(dirt);
}

TEST_F(FrameTest, WhatOneFrameDoesWithItsFlagsAndRequests)
{
    const std::string good = dir / "good.txt";
    WriteFile(good, "Val { }\nKey { }\nBody {\n Core() { N:Chip() { } }\n}\n");
    const std::string bad = dir / "bad.txt";
    WriteFile(bad, "Body {\n Core( {\n");

    const struct Case {
        const char* name;
        bool stopped, paused, fullscreen, switchWorks;
        bool modelData, reload;
        std::string reloadPath;
        std::vector<std::string> calls;
        bool stepped;      // the world stepped and the frame counters moved
        bool keysStepped;  // a held key stepped its variable
        int result;
        int pausesLeft;
    } cases[] = {
        {"plain", false, false, false, true, false, false, "", {"status"}, true, true, 0, 0},
        {"stopped", true, false, false, true, true, false, "", {"status"}, false, false, 0, 0},
        {"paused", false, true, false, true, false, false, "", {"status"}, false, true, 0, 0},
        {"dialog", false, false, false, true, true, false, "",
         {"status", "pause", "model data", "reset display", "resume"}, true, true, 0, 0},
        {"dialog in full screen", false, false, true, true, true, false, "",
         {"status", "pause", "switch", "model data", "switch", "reset display", "resume"}, true, true, 0, 0},
        {"dialog, switch fails", false, false, true, false, true, false, "",
         {"status", "pause", "switch", "switch failed"}, false, false, 1, 1},
        // Reloading clears the input: the held key counts as released.
        {"reload", false, false, false, true, false, true, good, {"status", "pause", "resume"}, true, false, 0, 0},
        {"reload with an error", false, false, false, true, false, true, bad, {"status", "pause", "resume"}, true,
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadDefaultCar();
        Frames(2);
        host.calls.clear();
        host.pauses = 0;
        host.now += 2000; // the status refresh is due
        host.dialogs.ClearCalls();
        host.windowed = !c.fullscreen;
        host.switchWorks = c.switchWorks;
        W().m_bStopped = c.stopped;
        W().m_bPaused = c.paused;
        app::g_bRequestModelDataDlg = c.modelData;
        input.m_bReload = c.reload;
        app::g_szModelPath = c.reloadPath.empty() ? app::g_szModelPath : c.reloadPath;
        const int chips = W().m_nChips;
        const int ticks = model::g_nTicks;
        const float speed = model::g_aModelVars[model::FindModelVariable("SPEED")].m_fValue;
        Key(SDL_SCANCODE_UP, true);

        EXPECT_EQ(app::FrameMove(host, input), c.result);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(host.pauses, c.pausesLeft);
        EXPECT_EQ(model::g_nTicks != ticks, c.stepped);
        const int var = model::FindModelVariable("SPEED");
        if (c.reloadPath != good) {
            EXPECT_EQ(model::g_aModelVars[var].m_fValue != speed, c.keysStepped);
        }
        // A stopped world leaves the request for later.
        EXPECT_EQ(app::g_bRequestModelDataDlg, c.modelData && c.stopped);
        if (c.reloadPath == good) {
            EXPECT_TRUE(host.dialogs.Calls().empty());
            EXPECT_EQ(W().m_nChips, 2);
        }
        if (c.reloadPath == bad) {
            EXPECT_EQ(W().m_nChips, chips);
            ASSERT_EQ(host.dialogs.Calls().size(), 1u);
            EXPECT_EQ(host.dialogs.Calls()[0].icon, platform::MessageIcon::Error);
        }
        Key(SDL_SCANCODE_UP, false);
        W().m_bStopped = W().m_bPaused = 0;
        app::g_bRequestModelDataDlg = false;
        host.pauses = 0;
    }
}

TEST_F(FrameTest, ViewKeysZoomWithinTheirLimitsAndTurnTheUserView)
{
    LoadDefaultCar();
    const auto press = [&](SDL_Scancode key, int times) {
        for (int i = 0; i < times; ++i) {
            Key(key, true);
            Frame();
            Key(key, false);
            Frame();
        }
    };
    press(SDL_SCANCODE_I, 20);
    EXPECT_EQ(app::g_fViewZoom, 9.437184f);
    press(SDL_SCANCODE_O, 30);
    EXPECT_EQ(app::g_fViewZoom, 109.86328f);
    press(SDL_SCANCODE_K, 2);
    press(SDL_SCANCODE_COMMA, 1);
    EXPECT_FLOAT_EQ(app::g_fTurnPitch, 2 * 0.08726646f);
    EXPECT_FLOAT_EQ(app::g_fTurnYaw, 0.17453292f);
    press(SDL_SCANCODE_P, 1);
    EXPECT_EQ(app::g_fViewZoom, 45.0f);
    EXPECT_EQ(app::g_fTurnPitch, 0.0f);
    EXPECT_EQ(app::g_fTurnYaw, 0.0f);
}

TEST_F(FrameTest, HoldingInitPutsTheModelBackAtTheOriginAndSpinsItAfterSixteenFrames)
{
    LoadDefaultCar();
    Hold(SDL_SCANCODE_UP, 45);
    ASSERT_GT(std::hypot(Core().m_vPos.x, Core().m_vPos.z), 0.5f);
    Key(SDL_SCANCODE_U, true);
    Frames(16);
    EXPECT_LT(std::hypot(Core().m_vPos.x, Core().m_vPos.z), 0.01f);
    EXPECT_NEAR(app::ModelHeading(W()), 0.0f, 1e-4f);
    // The 17th frame is the 16th held one; from the next on it turns 3 degrees a frame.
    Frames(10);
    EXPECT_NEAR(std::fabs(app::ModelHeading(W())), 9 * 0.05235988f, 1e-3f);
    Key(SDL_SCANCODE_U, false);
}

TEST_F(FrameTest, SystemKeysReportTheirEdges)
{
    LoadDefaultCar();
    Key(SDL_SCANCODE_H, true);
    Frame();
    EXPECT_EQ(app::g_abSystemKeyDown[0], 1);
    Frame();
    EXPECT_EQ(app::g_abSystemKeyDown[0], 0);
    EXPECT_EQ(app::g_abSystemKeyPrev[0], 1);
    Key(SDL_SCANCODE_H, false);
    Frame();
    EXPECT_EQ(app::g_abSystemKeyUp[0], 1);
}

TEST_F(FrameTest, TheEngineNoteFollowsThePowerAndCrashesBeatTheDrum)
{
    platform::RecordingMidiOut midi;
    app::g_pMidiOut = &midi;
    app::g_Settings.Sound = 1;
    LoadDefaultCar();
    const uint32_t on = 0x1F5090u, off = 0x005090u;
    const auto count = [&](uint32_t m) { return std::count(midi.messages.begin(), midi.messages.end(), m); };

    // Falling onto the land: the crash drum (note 35, then note 42 at 2/5 of its velocity),
    // at most every other frame.
    Frames(40);
    bool drum = false;
    for (size_t i = 0; i + 1 < midi.messages.size(); ++i) {
        const uint32_t m = midi.messages[i];
        if ((m & 0xFFFFu) != 0x2399u) continue;
        drum = true;
        const uint32_t v = m >> 16;
        EXPECT_GT(v, 2u);
        EXPECT_LE(v, 127u);
        EXPECT_EQ(midi.messages[i + 1], 0x2A99u | (2 * v / 5) << 16);
    }
    EXPECT_TRUE(drum);
    // Idle: the note is switched off every frame.
    EXPECT_EQ(count(on), 0);
    midi.messages.clear();
    Frames(3);
    EXPECT_EQ(count(off), 3);

    // Driving: one note-on while the power lasts.
    midi.messages.clear();
    Key(SDL_SCANCODE_UP, true);
    Frames(10);
    EXPECT_EQ(count(on), 1);
    EXPECT_EQ(count(off), 0);
    Key(SDL_SCANCODE_UP, false);

    // Without sound nothing is sent.
    app::g_Settings.Sound = 0;
    midi.messages.clear();
    Frames(40);
    EXPECT_TRUE(midi.messages.empty());
    app::g_pMidiOut = nullptr;
}

TEST_F(FrameTest, HugeJetPowerAnEmptyWorldAndFreedDeviceBlocksAreSafe)
{
    // Exhaust of a jet at an absurd power: the count is bounded before it becomes an integer.
    Load("blast.txt", "Val { P(default=100000000000000000000000000000) }\nKey { }\nBody {\n Core() {\n"
                      "  N:Jet(power=P, effect=2) { }\n }\n}\n");
    Frames(2);
    EXPECT_TRUE(std::isfinite(app::g_fPowerSum));

    // Configuring the input frees the devices' blocks for a while; keys work again afterwards.
    input.m_bConfigureInput = 1;
    host.calls.clear();
    Frame();
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "configure input"), host.calls.end());
    EXPECT_EQ(devices->Devices().front()->state.size(), app::kDeviceStateSize);
    Key(SDL_SCANCODE_H, true);
    Frame();
    EXPECT_EQ(input.m_abSystemHeld[0], 1);
    Key(SDL_SCANCODE_H, false);

    // A world without chips: the frame runs its requests and keys but touches no chip.
    W().ClearChips();
    input.m_bReload = 1;
    app::g_szModelPath = dir / "missing.txt";
    Key(SDL_SCANCODE_U, true);
    EXPECT_EQ(Frame(), 0);
    Key(SDL_SCANCODE_U, false);
    EXPECT_EQ(W().m_nChips, 0);
}

TEST_F(FrameTest, AScriptErrorGoesWithItsModelAndWithEveryReloadAndReset)
{
    const ModelLuaStatesBuilt luaStates;
    const std::string car = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    const struct {
        const char* name;
        std::string script;
    } bad[] = {
        {"a missing label", "Script {\n GOTO NOWHERE\n}\n"},
        {"a Lua runtime error", "Lua {\nfunction OnFrame()\n  t = t + 1\nend\n}\n"},
    };
    const auto press = [&](SDL_Scancode key) {
        Key(key, true);
        app::FrameMove(host, input); // the frame's script has not run again yet
        Key(key, false);
    };
    const struct {
        const char* name;
        std::function<void()> clear;
    } clearers[] = {
        {"a good model", [&] { Load("good.txt", car); }},
        {"U", [&] { press(SDL_SCANCODE_U); }},
        {"R", [&] { press(SDL_SCANCODE_R); }},
        {"Ctrl+U", [&] {
             input.m_bReload = 1;
             app::FrameMove(host, input);
         }},
    };
    for (const auto& b : bad) {
        for (const auto& c : clearers) {
            SCOPED_TRACE(std::string(b.name) + ", then " + c.name);
            Load("bad.txt", car + b.script);
            Frames(2);
            ASSERT_NE(script::g_nModelScriptError, 0);
            c.clear();
            EXPECT_EQ(script::g_nModelScriptError, 0) << script::g_szModelScriptError;
            EXPECT_STREQ(script::g_szModelScriptError, "");
            Frames(2);
        }
    }

    // A model whose Lua does not compile names its own file, also when it comes from a log.
    Load("first.txt", car + "Lua {\nfunction OnFrame(\n}\n");
    ASSERT_EQ(script::g_nModelScriptError, script::kLuaCompileError);
    EXPECT_NE(std::string(script::g_szModelScriptError).find("first.txt"), std::string::npos)
        << script::g_szModelScriptError;
    ASSERT_EQ(model::SaveLogFile(W(), dir / "first.kxl", app::g_szModelPath, "first.txt", "Land.x"), 0);
    ASSERT_EQ(model::LoadLogFile(W(), dir / "first.kxl", dir.Path(), nullptr, nullptr), 0);
    ASSERT_EQ(script::g_nModelScriptError, script::kLuaCompileError);
    const std::string message = script::g_szModelScriptError;
    EXPECT_NE(message.find("temp.txt"), std::string::npos) << message;
    EXPECT_EQ(message.find("first.txt"), std::string::npos) << message;
}

TEST_F(FrameTest, AChipThatStopsBeingANumberPutsTheModelBackAndEveryResetRecovers)
{
    // A value that is not a number, in a field the step reads, reaches every chip of the model.
    auto poison = [](world::CChip& c, int how) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        if (how == 0) c.m_vMomentum.x = nan;
        if (how == 1) c.m_vPos.y = std::numeric_limits<float>::infinity();
        if (how == 2) c.m_mRot.m[0][1] = nan;
        if (how == 3) c.m_vAngMomentum.z = nan;
    };
    auto allFinite = [] {
        for (int i = 0; i < W().m_nChips; ++i)
            if (!W().m_apChips[i]->IsFinite() || !std::isfinite(W().m_apChips[i]->m_fStress)) return false;
        return true;
    };
    auto cameraFinite = [] {
        for (const CVector3& v : {app::g_vEye, app::g_vLookAt, app::g_vUp})
            if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) return false;
        return true;
    };
    // The step: the model goes back to its start, with a message, and the camera follows it.
    for (int how = 0; how < 4; ++how) {
        LoadDefaultCar();
        Hold(SDL_SCANCODE_UP, 30);
        ASSERT_GT(std::hypot(Core().m_vPos.x, Core().m_vPos.z), 0.5f);
        host.dialogs.ClearCalls();
        poison(*W().m_apChips[how + 1], how);
        Frame();
        app::ComputeViewPose(W());
        EXPECT_TRUE(allFinite()) << how;
        EXPECT_TRUE(cameraFinite()) << how;
        EXPECT_LT(std::hypot(Core().m_vPos.x, Core().m_vPos.z), 0.01f) << how;
        ASSERT_EQ(host.dialogs.Calls().size(), 1u) << how;
        EXPECT_EQ(host.dialogs.Calls()[0].kind, "message");
        Frames(30);
        EXPECT_TRUE(allFinite()) << how;
    }
    // Resets in place (R) and at the start (U) of a model whose state is not a number.
    for (SDL_Scancode key : {SDL_SCANCODE_R, SDL_SCANCODE_U}) {
        LoadDefaultCar();
        Frames(5);
        for (int i = 0; i < W().m_nChips; ++i) poison(*W().m_apChips[i], i % 4);
        W().m_apChips[2]->m_fStress = std::numeric_limits<float>::quiet_NaN();
        model::ResetModelVariables();
        if (key == SDL_SCANCODE_R) {
            for (int i = 0; i < W().m_nChips; ++i)
                if (W().m_apChips[i]->m_nType == world::kTypeCore) model::ResetChipOnLand(W(), i, app::ModelHeading(W()));
        } else {
            model::ResetModelAt(W(), 0.0f, 0.0f, 0.0f);
            model::ResetModelFull(W(), 0.0f, false);
        }
        EXPECT_TRUE(allFinite()) << key;
        host.dialogs.ClearCalls();
        Frames(30);
        EXPECT_TRUE(allFinite()) << key;
        EXPECT_TRUE(host.dialogs.Calls().empty()) << key;
    }
    // A camera that was left without numbers starts again at its target.
    app::g_vEye.x = std::numeric_limits<float>::quiet_NaN();
    app::ComputeViewPose(W());
    EXPECT_TRUE(cameraFinite());
}

TEST_F(FrameTest, AModelThatCannotBeComputedFromItsStartIsToldOfOnce)
{
    // Powers at the top of a float's range: the forces overflow in the model's first frame.
    for (const char* body : {"  N:Jet(power=P) { }\n", "  W:Wheel(power=P) { }\n  E:Wheel(power=P) { }\n"}) {
        SCOPED_TRACE(body);
        Load("absurd.txt", std::string("Val { P(default=340000000000000000000000000000000000000) }\nKey { }\n"
                                       "Body {\n Core() {\n") + body + " }\n}\n");
        host.dialogs.ClearCalls();
        Frames(20);
        EXPECT_EQ(host.dialogs.Calls().size(), 1u) << "one message, not one a frame";
        for (int i = 0; i < W().m_nChips; ++i) EXPECT_TRUE(W().m_apChips[i]->IsFinite()) << i;
        // Another model that runs and then stops being numbers is told of again.
        LoadDefaultCar();
        Frames(2);
        host.dialogs.ClearCalls();
        W().m_apChips[1]->m_vMomentum.x = std::numeric_limits<float>::quiet_NaN();
        Frame();
        EXPECT_EQ(host.dialogs.Calls().size(), 1u);
    }
}
