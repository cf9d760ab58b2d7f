#pragma once
// The sandbox application in this process for the window tests: a hook into its frames,
// scripted dialogs and recorded MIDI, run from a clean program folder of its own (start-up
// files in "Resources", an empty "Data", settings and runtime folders of its own) with the
// state earlier tests changed reset.

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/commands.h"
#include "app/frame_move.h"
#include "app/sandbox_app.h"
#include "platform/windowed/midi_out.h"
#include "require_display.h"
#include "tests/temp_folder.h"
#include "world/environment.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// The application with a hook into its frames, scripted dialogs and recorded MIDI.
class TestApp : public app::CSandboxApp {
public:
    TestApp()
    {
        SetDialogs(std::make_unique<platform::ScriptedDialogs>());
        SetMidiOpener([this] {
            auto out = std::make_unique<platform::RecordingMidiOut>();
            midi = out.get();
            return std::unique_ptr<platform::MidiOut>(std::move(out));
        });
    }
    platform::ScriptedDialogs& Scripted() { return static_cast<platform::ScriptedDialogs&>(GetDialogs()); }
    // As the menu or a shortcut sends it.
    void Command(int id) { OnCommand(id); }

    std::function<void(TestApp&)> onFrame;
    int frames = 0;
    platform::RecordingMidiOut* midi = nullptr;
    std::vector<uint32_t> midiAtEnd;

protected:
    int FrameMove() override
    {
        ++frames;
        if (onFrame) onFrame(*this);
        return CSandboxApp::FrameMove();
    }
    int FinalCleanup() override
    {
        if (midi) midiAtEnd = midi->messages;
        return CSandboxApp::FinalCleanup();
    }
};

// A clean program folder (start-up files in "Resources", an empty "Data") as the current
// folder, and a settings folder of its own.
class SandboxApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        old_ = fs::current_path();
        fs::copy(SANDBOX_RESOURCES_DIR, dir_ / "Resources", fs::copy_options::recursive);
        fs::create_directory(dir_ / "Data");
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1), 0);
        fs::create_directory(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1), 0);
        fs::current_path(dir_.Path());
        // What commands of an earlier test changed.
        for (uint8_t& r : world::g_abRegulation) r = 1;
        app::g_bShowForces = 0;
        app::g_bRequestModelDataDlg = app::g_bRequestSettingDlg = app::g_bRequestNetworkDlg = false;
        app::ResetCameraState();
        app::g_bShowAbout = false;
    }
    void TearDown() override
    {
        fs::current_path(old_);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_RUNTIME_DIR");
    }
    std::string SettingsFile() const { return dir_ / "config/Quillmorax3D/Quill.ini"; }

    TempFolder dir_;
    fs::path old_;
};
