#pragma once
// The application framework: one window with an OpenGL context, a menu bar above the 3D area,
// modeless and modal dialogs, accelerators, and the idle-time loop that moves and draws frames.
//
// An application derives from AppFramework and overrides the hooks. Create calls
// OneTimeSceneInit, InitDeviceObjects and RestoreDeviceObjects; every device reset (resize,
// switching between windowed and full-screen) calls InvalidateDeviceObjects then
// RestoreDeviceObjects; closing calls InvalidateDeviceObjects, DeleteDeviceObjects and
// FinalCleanup. Hooks return 0 on success and a negative value on failure.

#include "platform/windowed/accelerators.h"
#include "platform/windowed/device.h"
#include "platform/windowed/dialogs.h"
#include "platform/windowed/frame_limiter.h"
#include "platform/windowed/input_devices.h"
#include "platform/windowed/menu.h"
#include "platform/windowed/modeless_dialog.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Commands the framework itself handles.
constexpr int kCommandToggleFullscreen = 40003;
constexpr int kCommandExit = 40006;

constexpr int kHookFailed = -1;

struct MouseState {
    int x = 0, y = 0; // in the 3D area's pixels, from its top-left corner
    bool left = false, right = false, middle = false;
};

class AppFramework {
public:
    AppFramework();
    virtual ~AppFramework();
    AppFramework(const AppFramework&) = delete;
    AppFramework& operator=(const AppFramework&) = delete;

    // Opens the window and runs the start hooks; negative when the application cannot start
    // (its error has been shown, FinalCleanup has run and everything is closed again).
    int Create();
    // Runs until the window is closed; returns the exit code. An exception that escapes a hook
    // is shown in a message box and closes the application through its closing hooks.
    int Run();

    // Nested: frames stop while more pauses than resumes were asked (input and dialogs go on).
    virtual void Pause(bool pause);
    int PauseCount() const { return pauseCount_; }

    bool ToggleFullscreen();
    // Resets the device: InvalidateDeviceObjects, new back-buffer size, RestoreDeviceObjects.
    // False when a hook failed.
    bool Resize3DEnvironment();
    // FrameMove, Render, the menu and dialogs, then shows the frame; negative on failure.
    int Render3DEnvironment();
    // The display choice dialog (windowed or full-screen).
    void UserSelectNewDevice();
    // Shows the error and, when mustExit, closes the application.
    void DisplayErrorMsg(const std::string& text, bool mustExit);

    // Closes the window: the closing hooks run before Run returns.
    void PostClose();
    // As if the item had been chosen from the menu.
    void PostCommand(int id) { pendingCommands_.push_back(id); }

    // Runs a nested loop until frame returns false: events are handled, the last frame, the
    // menu bar and the dialogs are drawn (disabled), and frame draws the modal dialog inside
    // each ImGui frame. False when it ended because the window was being closed (or when
    // called while a frame is being drawn, which cannot nest).
    bool RunModal(const std::function<bool()>& frame);

    void OpenDialog(std::shared_ptr<ModelessDialog> dialog);
    const std::vector<std::shared_ptr<ModelessDialog>>& OpenDialogs() const { return dialogs_; }

    void SetMenu(Menu menu) { menu_ = std::move(menu); }
    Menu& MainMenu() { return menu_; }
    // focus: while the main window has the keyboard; dialog: while a dialog has it.
    void SetAccelerators(AcceleratorTable focus, AcceleratorTable dialog);

    // Keyboard and joystick events go to these devices too (the keyboard's only while the 3D
    // area has the keyboard); null stops it.
    void SetInputDevices(InputDeviceManager* devices) { inputDevices_ = devices; }

    Dialogs& GetDialogs() { return *dialogs_impl_; }
    void SetDialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_impl_ = std::move(dialogs); }

    gfx::Device& Device() { return *device_; }
    SDL_Window* Window() const { return window_; }
    bool IsWindowed() const { return windowed_; }
    bool IsActive() const { return pauseCount_ == 0 && !minimized_; }
    bool IsReady() const { return ready_; }
    // A menu of the menu bar (or another popup) is open: it has the keyboard, Esc closes it.
    bool MenuOpen() const { return menuOpen_; }
    // 1 while the 3D area (not a dialog) has the keyboard focus.
    int KeyboardFocus() const { return keyboardFocus_; }
    float Fps() const { return fps_; }
    int BackBufferWidth() const;
    int BackBufferHeight() const;
    // Size of the 3D area as last seen in windowed mode.
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    int MenuBarHeight() const;
    MouseState Mouse() const;
    bool CtrlHeld() const;

    // Shows the back buffer now (for pictures drawn outside the frame loop).
    void Present();
    // Writes the whole window, menu bar included, as a PNG when the next frame is shown.
    void RequestScreenshot(const std::string& path) { screenshotPath_ = path; }

    // Minimum milliseconds between frames; 0 renders on every idle pass.
    unsigned int LimidFPS = 33;

protected:
    virtual int OneTimeSceneInit() { return 0; }
    virtual int InitDeviceObjects() { return 0; }
    virtual int RestoreDeviceObjects() { return 0; }
    virtual int FrameMove() { return 0; }
    virtual int Render() { return 0; }
    virtual int InvalidateDeviceObjects() { return 0; }
    virtual int DeleteDeviceObjects() { return 0; }
    virtual int FinalCleanup() { return 0; }
    // Every window event first; true when handled (the framework then does nothing more).
    virtual bool MsgProc(const SDL_Event& /*event*/) { return false; }
    // Menu items, accelerators and posted commands. Overrides pass what they do not handle
    // on to this one (toggle full-screen, exit).
    virtual void OnCommand(int id);
    // Every pass of the run loop and of modal loops, before events are read (network service).
    virtual void OnIdle() {}
    // Files dropped on the window, in order.
    virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}

    int creationWidth_ = 640, creationHeight_ = 480;
    std::string title_ = "Application";
    bool useDepthBuffer_ = true;

private:
    bool RunOnce();
    int CreateHooks();
    void ReportFailure(const char* what);
    bool PopupHasKeyboard() const;
    void HandleEvent(const SDL_Event& event);
    void HandleWindowResized();
    bool UiFrame(const std::function<bool()>* modal);
    void FinishFrame();
    void CaptureLastFrame();
    void DispatchPending();
    void DoClose();
    void DestroyWindow();
    void UpdateKeyboardFocus();
    void UiEvent(const SDL_Event& event);
    void ReleaseHeldKeys();
    void TakeDrop(const SDL_Event& event);
    void DeliverDrops();

    SDL_Window* window_ = nullptr;
    void* glContext_ = nullptr;
    bool imguiReady_ = false;
    std::unique_ptr<gfx::Device> device_;
    std::unique_ptr<Dialogs> dialogs_impl_;
    std::vector<std::shared_ptr<ModelessDialog>> dialogs_;
    Menu menu_;
    InputDeviceManager* inputDevices_ = nullptr;
    AcceleratorTable focusTable_, dialogTable_;
    std::vector<int> pendingCommands_;
    std::vector<std::string> drops_;                 // the drop being made
    std::vector<std::vector<std::string>> droppedGroups_; // drops not yet handed to OnDropFiles
    int modalDepth_ = 0;
    std::vector<SDL_Scancode> downThisFrame_; // keys the interface has not yet seen down
    std::vector<SDL_Event> heldKeyUps_;
    bool dropping_ = false;

    bool windowed_ = true;
    bool ready_ = false;
    bool minimized_ = false;
    bool sdlFocus_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
    bool inUiFrame_ = false;
    bool resizePending_ = false;
    bool menuOpen_ = false;
    bool closeMenus_ = false;
    // After Esc closed the menus: no item is drawn hovered until the pointer leaves this spot
    // or a button is pressed.
    bool hoverHeld_ = false;
    float hoverHeldX_ = 0, hoverHeldY_ = 0;
    int pauseCount_ = 0;
    int keyboardFocus_ = 0;
    int clientWidth_ = 0, clientHeight_ = 0;
    int windowedX_ = 0, windowedY_ = 0, windowedW_ = 0, windowedH_ = 0; // the window before full screen

    float fps_ = 0;
    uint32_t fpsStart_ = 0;
    int fpsFrames_ = 0;

    unsigned int lastFrameTexture_ = 0;
    int lastFrameW_ = 0, lastFrameH_ = 0;
    std::string screenshotPath_;
};

} // namespace platform
