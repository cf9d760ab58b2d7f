#pragma once
// A small application on the framework that records its hooks, for the window tests.

#include "platform/windowed/app_framework.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Puts a key event into the window's queue as the keyboard would.
inline void PushKey(SDL_Keycode key, bool down, Uint16 mods = KMOD_NONE)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mods;
    SDL_PushEvent(&e);
}

// Puts a left click at (x, y) of the window into its queue, press and release.
inline void PushClick(SDL_Window* window, int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

class RecordingApp : public platform::AppFramework {
public:
    RecordingApp(int width = 320, int height = 240)
    {
        title_ = "framework test";
        creationWidth_ = width;
        creationHeight_ = height;
        SetMenu(platform::Menu({
            {"&File", {{40014, "&Open Chips\tCtrl+O"}, {40006, "E&xit\tESC"}}},
            {"&Setting", {{40013, "&Show Shadow\tF4", true}, {40142, "User's View (X)", false, false}}},
        }));
        SetDialogs(std::make_unique<platform::ScriptedDialogs>());
    }

    platform::ScriptedDialogs& Scripted() { return static_cast<platform::ScriptedDialogs&>(GetDialogs()); }

    std::vector<std::string> hooks;
    std::vector<int> commands;
    std::vector<std::vector<std::string>> drops; // each OnDropFiles, with the frame it came in
    std::vector<int> dropFrames;
    int frames = 0;
    int renders = 0;
    int stopAfter = 0; // 0: never
    std::function<void(RecordingApp&)> onFrame;
    std::function<void(RecordingApp&)> onRender;
    std::function<void(RecordingApp&, int)> onCommand;
    std::function<void(RecordingApp&)> onIdle; // also each frame of a modal dialog
    int failRestore = 0; // the next n restores fail
    std::string failIn, throwIn; // the hook of this name fails, or throws

protected:
    int OneTimeSceneInit() override { return Hook("OneTimeSceneInit"); }
    int InitDeviceObjects() override { return Hook("InitDeviceObjects"); }
    int RestoreDeviceObjects() override
    {
        Hook("RestoreDeviceObjects");
        if (failRestore > 0) {
            --failRestore;
            return platform::kHookFailed;
        }
        return 0;
    }
    int InvalidateDeviceObjects() override { return Hook("InvalidateDeviceObjects"); }
    int DeleteDeviceObjects() override { return Hook("DeleteDeviceObjects"); }
    int FinalCleanup() override { return Hook("FinalCleanup"); }
    int FrameMove() override
    {
        ++frames;
        if (onFrame) onFrame(*this);
        if (stopAfter > 0 && frames >= stopAfter) PostClose();
        return 0;
    }
    int Render() override
    {
        ++renders;
        Device().Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0xFF204060u, 1.0f);
        if (onRender) onRender(*this);
        return 0;
    }
    void OnCommand(int id) override
    {
        commands.push_back(id);
        if (onCommand) onCommand(*this, id);
        AppFramework::OnCommand(id);
    }

    void OnIdle() override
    {
        if (onIdle) onIdle(*this);
    }

    void OnDropFiles(const std::vector<std::string>& paths) override
    {
        drops.push_back(paths);
        dropFrames.push_back(frames);
    }

private:
    int Hook(const char* name)
    {
        hooks.emplace_back(name);
        if (throwIn == name) throw std::runtime_error(std::string(name) + " broke");
        return failIn == name ? platform::kHookFailed : 0;
    }
};
