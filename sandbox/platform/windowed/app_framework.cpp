// The application framework's window and life: opening the window with its OpenGL context and
// the start hooks, closing through the closing hooks, pauses, errors, the framework's own
// commands, and the device resets of a resize or a switch to or from full screen. The run
// loop, the event routing, the interface frame and the modal loop are in their own files.
#include "platform/windowed/app_framework.h"

#include "platform/windowed/ui_fonts.h"

#include "platform/windowed/display_mode_dialog.h"
#include "platform/windowed/imgui_dialogs.h"

#include <GL/gl.h>
#include <algorithm>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <cstdio>
#include <exception>
#include <imgui.h>
#include <imgui_internal.h>

namespace platform {

namespace {

void IgnoreUiError(void*, const char*, ...) {}

} // namespace

AppFramework::AppFramework() : dialogs_impl_(std::make_unique<ImGuiDialogs>(*this)) {}

AppFramework::~AppFramework() { DestroyWindow(); }

int AppFramework::MenuBarHeight() const
{
    if (!windowed_ || menu_.Popups().empty() || !imguiReady_) return 0;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    const float size = font != nullptr ? font->FontSize : 13.0f;
    return static_cast<int>(size + style.FramePadding.y * 2 + 0.5f);
}

int AppFramework::BackBufferWidth() const { return device_ ? device_->Width() : 0; }

int AppFramework::BackBufferHeight() const { return device_ ? device_->Height() : 0; }

void AppFramework::SetAccelerators(AcceleratorTable focus, AcceleratorTable dialog)
{
    focusTable_ = std::move(focus);
    dialogTable_ = std::move(dialog);
}

int AppFramework::Create()
{
    static const bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!videoUp || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return kHookFailed;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, useDepthBuffer_ ? 24 : 0);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // no layout file in the working folder
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    // Text fields are as white as the dialogs around them: a border shows where they are.
    ImGui::GetStyle().FrameBorderSize = 1.0f;
    BuildUiFonts(); // the menu bar's height follows from the font's size
    imguiReady_ = true;

    const int menuHeight = MenuBarHeight();
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(1, creationWidth_), std::max(1, creationHeight_) + menuHeight,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        DestroyWindow();
        return kHookFailed;
    }
    glContext_ = SDL_GL_CreateContext(window_);
    if (glContext_ == nullptr) {
        std::fprintf(stderr, "cannot make an OpenGL context: %s\n", SDL_GetError());
        DestroyWindow();
        return kHookFailed;
    }
    SDL_GL_MakeCurrent(window_, glContext_);
    SDL_GL_SetSwapInterval(0); // frames are paced by the limiter
    ImGui_ImplSDL2_InitForOpenGL(window_, glContext_);
    ImGui_ImplOpenGL2_Init();
    SDL_StopTextInput(); // text input only while a text field wants it

    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    device_ = std::make_unique<gfx::Device>(w, std::max(1, h - menuHeight), useDepthBuffer_);
    clientWidth_ = device_->Width();
    clientHeight_ = device_->Height();
    sdlFocus_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    UpdateKeyboardFocus();

    int hr = kHookFailed;
    try {
        hr = CreateHooks();
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("unknown error");
    }
    if (hr < 0) {
        // The clean-up runs whatever part of the start-up was done, so the settings are written.
        try {
            FinalCleanup();
        } catch (...) {
            std::fprintf(stderr, "the clean-up after a failed start failed as well\n");
        }
        DestroyWindow();
        return kHookFailed;
    }
    ready_ = true;
    return 0;
}

int AppFramework::CreateHooks()
{
    if (OneTimeSceneInit() < 0) {
        DisplayErrorMsg("The application could not be initialised.", false);
        return kHookFailed;
    }
    int hr = InitDeviceObjects();
    if (hr < 0) {
        DeleteDeviceObjects();
    } else {
        hr = RestoreDeviceObjects();
        if (hr < 0) {
            InvalidateDeviceObjects();
            DeleteDeviceObjects();
        }
    }
    if (hr < 0) DisplayErrorMsg("The 3D environment could not be initialised.", false);
    return hr < 0 ? kHookFailed : 0;
}

void AppFramework::ReportFailure(const char* what)
{
    std::fprintf(stderr, "stopped by an error: %s\n", what);
    if (inUiFrame_) { // an ImGui frame left half-built is ended before the message box draws
        ImGui::ErrorCheckEndFrameRecover(IgnoreUiError, nullptr);
        ImGui::EndFrame();
        inUiFrame_ = false;
    }
    DisplayErrorMsg(std::string("The program stopped because of an error: ") + what, true);
}

void AppFramework::DestroyWindow()
{
    if (lastFrameTexture_ != 0 && glContext_ != nullptr) {
        const GLuint t = lastFrameTexture_;
        glDeleteTextures(1, &t);
    }
    lastFrameTexture_ = 0;
    device_.reset();
    if (imguiReady_) {
        if (glContext_ != nullptr) {
            ImGui_ImplOpenGL2_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui::DestroyContext();
        imguiReady_ = false;
    }
    if (glContext_ != nullptr) SDL_GL_DeleteContext(glContext_);
    glContext_ = nullptr;
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        // Video stays initialised until the process ends: the OpenGL driver is then not
        // unloaded and loaded again for every window.
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    ready_ = false;
}

void AppFramework::Pause(bool pause)
{
    if (pause) {
        ++pauseCount_;
    } else if (pauseCount_ > 0) { // a resume without a pause does not go below zero
        --pauseCount_;
    }
}

void AppFramework::PostClose() { closeRequested_ = true; }

void AppFramework::DoClose()
{
    if (closed_) return;
    closed_ = true;
    if (ready_) {
        ready_ = false;
        InvalidateDeviceObjects();
        DeleteDeviceObjects();
        FinalCleanup();
    }
    dialogs_.clear();
    DestroyWindow();
}

void AppFramework::OnCommand(int id)
{
    if (id == kCommandToggleFullscreen) {
        Pause(true);
        if (!ToggleFullscreen()) DisplayErrorMsg("Switching the display mode failed.", true);
        Pause(false);
    } else if (id == kCommandExit) {
        PostClose();
    }
}

void AppFramework::DisplayErrorMsg(const std::string& text, bool mustExit)
{
    if (dialogs_impl_) dialogs_impl_->MessageBox(title_, text, MessageIcon::Error);
    if (mustExit) PostClose();
}

void AppFramework::HandleWindowResized()
{
    if (!device_ || window_ == nullptr) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w == device_->Width() && std::max(1, h - MenuBarHeight()) == device_->Height()) return;
    Pause(true);
    if (!Resize3DEnvironment()) DisplayErrorMsg("The 3D environment could not be reset.", true);
    Pause(false);
}

bool AppFramework::Resize3DEnvironment()
{
    if (!device_ || window_ == nullptr) return false;
    if (ready_) InvalidateDeviceObjects();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    device_->Resize(w, std::max(1, h - MenuBarHeight()));
    device_->ResetState();
    if (windowed_) {
        clientWidth_ = device_->Width();
        clientHeight_ = device_->Height();
    }
    if (!ready_) return true;
    if (RestoreDeviceObjects() < 0) {
        ready_ = false;
        DeleteDeviceObjects();
        FinalCleanup();
        return false;
    }
    return true;
}

bool AppFramework::ToggleFullscreen()
{
    if (window_ == nullptr) return false;
    const bool toFull = windowed_;
    // Full screen is a borderless window over the whole display, asked of the window system
    // as plain moves and sizes: without a window manager to honour a full-screen state the
    // window would keep its size while being drawn at the display's. Leaving puts the window
    // back where and how large it was.
    if (toFull) {
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect bounds{};
        if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
        SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
    } else {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowedW_, windowedH_);
        SDL_SetWindowPosition(window_, windowedX_, windowedY_);
    }
    windowed_ = !toFull;
    SDL_PumpEvents();
    return Resize3DEnvironment();
}

void AppFramework::Present()
{
    if (window_ != nullptr) SDL_GL_SwapWindow(window_);
}

void AppFramework::OpenDialog(std::shared_ptr<ModelessDialog> dialog)
{
    if (dialog) dialogs_.push_back(std::move(dialog));
}

void AppFramework::UserSelectNewDevice()
{
    const std::optional<bool> windowed = ChooseDisplayMode(*this, windowed_);
    if (windowed && *windowed != windowed_ && !ToggleFullscreen())
        DisplayErrorMsg("Switching the display mode failed.", true);
}

} // namespace platform
