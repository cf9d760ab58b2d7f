/*
 * Drives app::FrameMove one frame at a time. SetUp fills the globals that the frame move works on
 * (world, pools, land, settings, script host) and TearDown empties them, because they would
 * otherwise carry over into the next test. In between, a test loads a model, sends key events to
 * the devices or sets flags in input, steps with Frame and checks the globals and the host's
 * records.
 */
#pragma once
// A sandbox without a window for the frame tests: the world with its pools on the default
// land, a model, the real input devices fed with key events, and a host that records what the
// frame move asks of the application.

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/script_requests.h"
#include "app/camera.h"
#include "app/frame_move.h"
#include "app/input_state.h"
#include "app/script_calls.h"
#include "model/course.h"
#include "model/log.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "platform/windowed/dialogs.h"
#include "script/line_script.h"
#include "script/lua_host.h"
#include "script/script_output.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/land_loader.h"
#include "world/world.h"

#include <memory>
#include <string>
#include <vector>

// While it lives, models build their Lua states as in the program.
struct ModelLuaStatesBuilt {
    ModelLuaStatesBuilt() { model::SetModelScriptHost(&script::TheModelLuaHost()); }
    ~ModelLuaStatesBuilt() { model::SetModelScriptHost(nullptr); }
    // A copy's destructor would set the host to null while the original still needs it.
    ModelLuaStatesBuilt(const ModelLuaStatesBuilt&) = delete;
    ModelLuaStatesBuilt& operator=(const ModelLuaStatesBuilt&) = delete;
};

// Questions such as Now and InWindow are answered without an entry in calls, so a test can compare
// the whole list with the actions it expects, in order.
class RecordingFrameHost : public app::FrameHost {
public:
    // Time moves by reads, not by the real clock: the first read gives 33, the second 66. Tests
    // add to now to make something due.
    uint32_t Now() override { return now += 33; }
    void PauseFrames(bool pause) override
    {
        // The balance of pauses over resumes: 0 when each pause was resumed, 1 when a frame ended
        // still paused.
        pauses += pause ? 1 : -1;
        calls.push_back(pause ? "pause" : "resume");
    }
    bool InWindow() override { return windowed; }
    bool SwitchFullscreen() override
    {
        // Recorded before the outcome is known, so a failed switch is listed too, with windowed
        // left as it was.
        calls.push_back("switch");
        if (!switchWorks) return false;
        windowed = !windowed;
        return true;
    }
    void ShowSwitchFailure() override { calls.push_back("switch failed"); }
    void ResetDisplay() override { calls.push_back("reset display"); }
    platform::Dialogs& FileDialogs() override { return dialogs; }
    platform::InputDeviceManager* InputDevices() override { return devices; }
    void ConfigureInput() override { calls.push_back("configure input"); }
    void ConfigureDisplay() override { calls.push_back("configure display"); }
    model::ModelResult OpenModel(const std::string& path) override
    {
        calls.push_back("open " + path);
        return model::LoadModelFile(path, false);
    }
    void ShowModelDataDialog() override { calls.push_back("model data"); }
    void ShowSettingDialog() override { calls.push_back("setting"); }
    void ShowNetworkDialog() override { calls.push_back("network"); }
    void RefreshNetworkStatus() override { calls.push_back("status"); }

    uint32_t now = 0;
    int pauses = 0;
    bool windowed = true;
    bool switchWorks = true;
    std::vector<std::string> calls;
    platform::ScriptedDialogs dialogs;
    // Borrowed from the fixture, which owns the devices.
    platform::InputDeviceManager* devices = nullptr;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world::g_pWorld = new world::CWorld(1.0f / 30.0f, 10);
        world::CreatePools();
        // Also undoes what an earlier test switched off. The unbreakable rule must be cleared
        // after the loop, which sets it with the rest.
        for (uint8_t& r : world::g_abRegulation) r = 1;
        world::g_abRegulation[world::kRegUnbreakable] = 0;
        world::g_vWind = world::CVector3();
        // A flat square of 400 x 400 at height 0.
        WriteFile(dir / "flat.x", "xof 0302txt 0032\nMesh Flat { 4; -200;0;-200;, -200;0;200;, 200;0;200;, 200;0;-200;;\n"
                                  " 2; 3;0,1,2;, 3;0,2,3;;\n MeshMaterialList { 1; 2; 0,0;;\n"
                                  "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }\n");
        // A failure here ends SetUp; GoogleTest then skips the test's body but still runs
        // TearDown.
        ASSERT_EQ(world::LoadLand(W(), dir / "flat.x"), 0);
        app::ResetFrameMoveState();
        model::ResetCourseState();
        model::g_Log = model::CLogState();
        app::g_bRequestModelDataDlg = app::g_bRequestSettingDlg = app::g_bRequestNetworkDlg = false;
        app::ResetCameraState();
        app::g_Settings = app::Settings();
        app::g_szDataFolder = app::g_szResourceFolder = SANDBOX_RESOURCES_DIR;
        // Set after the settings are replaced as a whole, which would wipe it.
        app::g_Settings.CurrWorkDir = dir.Path();
        script::SetScriptHost(&scriptHost);
        devices = app::InitInput();
        ASSERT_NE(devices, nullptr);
        host.devices = devices.get();
        devices->Devices().front()->Acquire();
        input = app::CInputState();
    }
    void TearDown() override
    {
        // A test may have pointed this at a recorder on its own stack, which is gone by now.
        app::g_pMidiOut = nullptr;
        script::SetScriptHost(nullptr);
        host.devices = nullptr;
        app::CleanupInput(devices);
        world::FreePools();
        delete world::g_pWorld;
        world::g_pWorld = nullptr;
        world::g_pLandMesh.reset();
        model::ClearModelVariables();
        model::ClearModelKeys();
        app::CloseModelLuaState();
        // Empty text with kind 0 makes Frame run neither kind of script.
        model::g_szModelScript.clear();
        model::g_nModelScriptKind = 0;
    }

    static world::CWorld& W() { return *world::g_pWorld; }
    // Chip 0 is dereferenced unchecked, so a model must be loaded first.
    static world::CChip& Core() { return *W().m_apChips[0]; }

    // Builds the model from text (written to the test's folder) and stands it on the land.
    void Load(const std::string& name, const std::string& text)
    {
        const std::string path = dir / name;
        WriteFile(path, text);
        app::g_szModelPath = path;
        app::g_szModelName = name;
        // A failed assertion leaves only this method: the model is not stood on the land, yet the
        // test's body goes on.
        ASSERT_EQ(model::LoadModelFile(path, false), 0);
        StandOnLand();
    }
    void LoadDefaultCar()
    {
        const std::string path = std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt";
        app::g_szModelPath = path;
        app::g_szModelName = "Basic.txt";
        ASSERT_EQ(model::LoadModelFile(path, false), 0);
        StandOnLand();
    }
    static void StandOnLand()
    {
        model::ResetModelVariables();
        model::ApplyModelVariables();
        // Every core is placed, as a model may have more than one.
        for (int i = 0; i < W().m_nChips; ++i)
            if (W().m_apChips[i]->m_nType == world::kTypeCore) model::ResetChipOnLand(W(), i, 0.0f);
        model::g_nNoBreakFrames = 90;
    }

    // A key of the keyboard pressed or released, as the window passes it on.
    void Key(SDL_Scancode key, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = key;
        devices->HandleEvent(e, true);
    }
    // Frame move, then the variables' marks cleared and the line script run, as the scene render
    // does next; the frame move's result.
    int Frame()
    {
        // The script runs after the frame move, so what it sets takes effect in the next one. A
        // test that must look before the script runs again calls app::FrameMove itself.
        const int r = app::FrameMove(host, input);
        model::ClearVariableChangedFlags();
        if (!W().m_bPaused && model::g_nModelScriptKind == 0 && !model::g_szModelScript.empty())
            script::RunLineScript();
        if (!W().m_bPaused && model::g_nModelScriptKind == 1) app::CallModelLuaEvent("OnFrame");
        return r;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Frames with a key held, then released.
    void Hold(SDL_Scancode key, int frames)
    {
        Key(key, true);
        Frames(frames);
        Key(key, false);
        // One more frame lets the release be seen, so Hold(key, 45) runs 46 frames.
        Frame();
    }

    // Declared first and so destroyed last, after the devices and the host.
    TempFolder dir;
    RecordingFrameHost host;
    app::AppScriptHost scriptHost;
    std::unique_ptr<platform::InputDeviceManager> devices;
    app::CInputState input;
};
