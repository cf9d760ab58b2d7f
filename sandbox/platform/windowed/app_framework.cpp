#include "platform/windowed/app_framework.h"

#include "platform/clock.h"
#include "platform/windowed/image_file.h"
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

// The time of the last frame, shared by every loop of the process.
uint32_t g_lastFrameTime = 0;

constexpr uint32_t kModalFrameMs = 16;

void IgnoreUiError(void*, const char*, ...) {}

} // namespace

FrameTiming LimitFrame(uint32_t now, uint32_t last, unsigned int limitMs)
{
    const uint32_t since = now - last;
    if (since < limitMs) return {false, limitMs - since};
    return {true, 0};
}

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
    io.Fonts->AddFontDefault();
    io.Fonts->Build(); // the menu bar's height follows from the font's size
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

int AppFramework::Run()
{
    while (!closed_) {
        try {
            if (!RunOnce()) break;
        } catch (const std::exception& e) {
            ReportFailure(e.what());
        } catch (...) {
            ReportFailure("unknown error");
        }
    }
    return 0;
}

// One pass of the run loop; false when the loop ends.
bool AppFramework::RunOnce()
{
    {
        if (closeRequested_) {
            DoClose();
            return false;
        }
        if (resizePending_) {
            resizePending_ = false;
            HandleWindowResized();
            return true;
        }
        OnIdle();
        SDL_Event event;
        const bool got = minimized_ ? SDL_WaitEventTimeout(&event, 100) != 0 : SDL_PollEvent(&event) != 0;
        if (got) {
            HandleEvent(event);
            DispatchPending();
            return true;
        }
        const uint32_t now = TimeMs();
        const FrameTiming timing = LimitFrame(now, g_lastFrameTime, LimidFPS);
        if (!timing.due) {
            SleepMs(timing.sleepMs);
            return true;
        }
        g_lastFrameTime = now;
        if (minimized_ || !ready_) return true;
        if (pauseCount_ == 0) {
            if (Render3DEnvironment() < 0) PostClose();
        } else {
            UiFrame(nullptr);
            FinishFrame();
        }
        DispatchPending();
    }
    return true;
}

void AppFramework::DispatchPending()
{
    DeliverDrops();
    for (size_t i = 0; i < dialogs_.size(); ++i) {
        const std::shared_ptr<ModelessDialog> d = dialogs_[i];
        for (int id : d->TakePosted()) d->OnCommand(id);
    }
    dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(),
                                  [](const std::shared_ptr<ModelessDialog>& d) { return !d->IsOpen(); }),
                   dialogs_.end());
    while (!pendingCommands_.empty() && !closed_) {
        const int id = pendingCommands_.front();
        pendingCommands_.erase(pendingCommands_.begin());
        OnCommand(id);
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

void AppFramework::UpdateKeyboardFocus()
{
    // The 3D area has the keyboard unless a dialog window (not the menu bar or a menu) has it.
    bool dialogFocused = false;
    if (imguiReady_) {
        const ImGuiWindow* nav = GImGui->NavWindow;
        if (nav != nullptr) {
            const ImGuiWindow* root = nav->RootWindow != nullptr ? nav->RootWindow : nav;
            const bool isMenu = (root->Flags & (ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_Popup |
                                                ImGuiWindowFlags_ChildMenu)) != 0 ||
                                std::string_view(root->Name) == "##MainMenuBar";
            dialogFocused = !isMenu && root->Active;
        }
    }
    keyboardFocus_ = sdlFocus_ && !dialogFocused ? 1 : 0;
    if (inputDevices_ != nullptr) inputDevices_->SetKeyboardAllowed(keyboardFocus_ == 1 && !PopupHasKeyboard());
}

void AppFramework::UiEvent(const SDL_Event& event)
{
    if (!imguiReady_) return;
    // The interface reads keys as held or not once a frame: a key released in the frame it was
    // pressed is released only after the next frame has seen it down, so that a short tap is
    // never lost.
    if (event.type == SDL_KEYDOWN) {
        downThisFrame_.push_back(event.key.keysym.scancode);
    } else if (event.type == SDL_KEYUP &&
               std::find(downThisFrame_.begin(), downThisFrame_.end(), event.key.keysym.scancode) !=
                   downThisFrame_.end()) {
        heldKeyUps_.push_back(event);
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
}

void AppFramework::ReleaseHeldKeys()
{
    downThisFrame_.clear();
    std::vector<SDL_Event> ups;
    ups.swap(heldKeyUps_);
    for (const SDL_Event& e : ups) UiEvent(e);
}

bool AppFramework::PopupHasKeyboard() const
{
    return imguiReady_ &&
           (menuOpen_ || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

void AppFramework::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: sdlFocus_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: sdlFocus_ = false; break;
        case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN: minimized_ = false; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: resizePending_ = true; break;
        default: break;
        }
        UpdateKeyboardFocus();
        break;
    case SDL_KEYDOWN: {
        UpdateKeyboardFocus();
        // An open menu has the keyboard: Esc closes it and nothing else, no shortcut acts.
        if (PopupHasKeyboard()) {
            if (event.key.keysym.sym == SDLK_ESCAPE) closeMenus_ = true;
            if (inputDevices_ != nullptr) inputDevices_->HandleEvent(event, false);
            break;
        }
        if (inputDevices_ != nullptr) inputDevices_->HandleEvent(event, keyboardFocus_ == 1);
        const AcceleratorTable& table = keyboardFocus_ == 1 ? focusTable_ : dialogTable_;
        if (const std::optional<int> command = table.Translate(event)) {
            OnCommand(*command);
            return; // a translated key goes no further
        }
        break;
    }
    default: break;
    }
    if (inputDevices_ != nullptr && event.type != SDL_KEYDOWN) inputDevices_->HandleEvent(event, keyboardFocus_ == 1);
    UiEvent(event);
    if (MsgProc(event)) return;

    switch (event.type) {
    case SDL_QUIT: PostClose(); break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) PostClose();
        break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE:
        TakeDrop(event);
        DeliverDrops();
        break;
    default: break;
    }
}

void AppFramework::TakeDrop(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_DROPBEGIN:
        dropping_ = true;
        drops_.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            drops_.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        if (!dropping_) {
            droppedGroups_.push_back(std::move(drops_));
            drops_.clear();
        }
        break;
    case SDL_DROPCOMPLETE:
        dropping_ = false;
        if (!drops_.empty()) droppedGroups_.push_back(std::move(drops_));
        drops_.clear();
        break;
    default: break;
    }
}

void AppFramework::DeliverDrops()
{
    // Never from inside a modal loop: files dropped while a message box is open wait for it
    // to close.
    if (modalDepth_ > 0) return;
    while (!droppedGroups_.empty() && !closed_) {
        std::vector<std::string> paths = std::move(droppedGroups_.front());
        droppedGroups_.erase(droppedGroups_.begin());
        OnDropFiles(paths);
    }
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

void AppFramework::DisplayErrorMsg(const std::string& text, bool mustExit)
{
    if (dialogs_impl_) dialogs_impl_->MessageBox(title_, text, MessageIcon::Error);
    if (mustExit) PostClose();
}

int AppFramework::Render3DEnvironment()
{
    if (!ready_) return 0;
    if (FrameMove() < 0) return kHookFailed;
    if (closeRequested_ || !ready_) return 0;
    if (Render() < 0) return kHookFailed;
    CaptureLastFrame();
    UiFrame(nullptr);
    FinishFrame();

    const uint32_t now = TimeMs();
    if (fpsStart_ == 0) { // the frames shown after this one are counted
        fpsStart_ = now;
        return 0;
    }
    ++fpsFrames_;
    if (now - fpsStart_ >= 1000) {
        fps_ = static_cast<float>(fpsFrames_) * 1000.0f / static_cast<float>(now - fpsStart_);
        fpsStart_ = now;
        fpsFrames_ = 0;
    }
    return 0;
}

void AppFramework::CaptureLastFrame()
{
    // Kept so that modal loops and paused frames can show the picture behind their dialogs.
    const int w = device_->Width(), h = device_->Height();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (lastFrameTexture_ == 0) {
        GLuint t = 0;
        glGenTextures(1, &t);
        lastFrameTexture_ = t;
    }
    glBindTexture(GL_TEXTURE_2D, lastFrameTexture_);
    if (w != lastFrameW_ || h != lastFrameH_) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        lastFrameW_ = w;
        lastFrameH_ = h;
    }
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

bool AppFramework::UiFrame(const std::function<bool()>* modal)
{
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    inUiFrame_ = true;
    const float menuHeight = static_cast<float>(MenuBarHeight());
    const bool showLastFrame = modal != nullptr || pauseCount_ > 0;
    if (showLastFrame && lastFrameTexture_ != 0) {
        ImGui::GetBackgroundDrawList()->AddImage(
            reinterpret_cast<ImTextureID>(static_cast<intptr_t>(lastFrameTexture_)), ImVec2(0, menuHeight),
            ImVec2(static_cast<float>(lastFrameW_), menuHeight + static_cast<float>(lastFrameH_)), ImVec2(0, 1),
            ImVec2(1, 0));
    }
    if (closeMenus_) {
        closeMenus_ = false;
        if (!GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, true);
    }
    bool anyMenuOpen = false;
    if (menuHeight > 0) {
        ImGui::BeginDisabled(modal != nullptr);
        if (ImGui::BeginMainMenuBar()) {
            const int chosen = menu_.Draw(&anyMenuOpen);
            if (chosen != 0) pendingCommands_.push_back(chosen);
            ImGui::EndMainMenuBar();
        }
        ImGui::EndDisabled();
    }
    ImGui::BeginDisabled(modal != nullptr);
    for (const std::shared_ptr<ModelessDialog>& d : dialogs_) {
        if (!d->IsOpen()) continue;
        if (d->TakeFocusRequest()) ImGui::SetNextWindowFocus();
        ImGui::SetNextWindowPos(ImVec2(40, menuHeight + 24), ImGuiCond_FirstUseEver);
        bool open = true;
        const std::string id = d->Caption() + "##dialog" + std::to_string(reinterpret_cast<uintptr_t>(d.get()));
        if (ImGui::Begin(id.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
            d->Draw();
        }
        d->SetFocused(ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows));
        const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        d->SetBounds({at.x, at.y, at.x + size.x, at.y + size.y});
        ImGui::End();
        if (!open) d->OnClose();
    }
    ImGui::EndDisabled();
    bool keep = true;
    if (modal != nullptr) keep = (*modal)();
    ImGui::Render();

    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (menuHeight > 0) { // the menu bar's strip lies outside the device's back buffer
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h - static_cast<int>(menuHeight), w, static_cast<int>(menuHeight));
        glClearColor(0.9f, 0.9f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    if (showLastFrame && lastFrameTexture_ == 0) { // nothing drawn yet: a black 3D area
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, w, h - static_cast<int>(menuHeight));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    inUiFrame_ = false;
    ReleaseHeldKeys(); // this frame has seen them down
    // Text input (and the input method) only while a text field wants it.
    const bool wantText = ImGui::GetIO().WantTextInput;
    if (wantText != (SDL_IsTextInputActive() == SDL_TRUE)) {
        if (wantText) SDL_StartTextInput();
        else SDL_StopTextInput();
    }

    // The simulation holds still while a menu is open.
    if (anyMenuOpen != menuOpen_) {
        menuOpen_ = anyMenuOpen;
        Pause(menuOpen_);
    }
    UpdateKeyboardFocus();
    if (device_) device_->Reapply();
    return keep;
}

void AppFramework::FinishFrame()
{
    if (!screenshotPath_.empty()) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        gfx::Image image;
        image.width = w;
        image.height = h;
        std::vector<gfx::Color> raw(static_cast<size_t>(w) * h);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
        image.pixels.resize(raw.size());
        for (int y = 0; y < h; ++y)
            std::copy_n(&raw[static_cast<size_t>(h - 1 - y) * w], w, &image.pixels[static_cast<size_t>(y) * w]);
        for (gfx::Color& c : image.pixels) c |= 0xFF000000u;
        if (!gfx::WritePng(screenshotPath_, image))
            std::fprintf(stderr, "cannot write the screenshot %s\n", screenshotPath_.c_str());
        screenshotPath_.clear();
    }
    SDL_GL_SwapWindow(window_);
}

void AppFramework::Present()
{
    if (window_ != nullptr) SDL_GL_SwapWindow(window_);
}

bool AppFramework::RunModal(const std::function<bool()>& frame)
{
    if (inUiFrame_ || window_ == nullptr || closed_) return false;
    ++modalDepth_;
    Pause(true);
    bool finished = true;
    for (bool keep = true; keep;) {
        OnIdle();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                closeRequested_ = true;
            } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                resizePending_ = true;
            }
            if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) sdlFocus_ = true;
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sdlFocus_ = false;
            }
            if (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPCOMPLETE)
                TakeDrop(event); // handled once the dialog has closed
            UiEvent(event);
        }
        if (closeRequested_) {
            finished = false;
            break;
        }
        keep = UiFrame(&frame);
        FinishFrame();
        if (keep) SleepMs(kModalFrameMs);
    }
    Pause(false);
    --modalDepth_;
    return finished;
}

void AppFramework::OpenDialog(std::shared_ptr<ModelessDialog> dialog)
{
    if (dialog) dialogs_.push_back(std::move(dialog));
}

void AppFramework::UserSelectNewDevice()
{
    int choice = windowed_ ? 0 : 1;
    bool ok = false;
    bool first = true;
    RunModal([&] {
        if (first) ImGui::OpenPopup("Select Device");
        first = false;
        bool keep = true;
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (ImGui::BeginPopupModal("Select Device", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::RadioButton("Windowed", &choice, 0);
            ImGui::RadioButton("Full-screen", &choice, 1);
            if (ImGui::Button("OK", ImVec2(80, 0))) {
                ok = true;
                keep = false;
            }
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(80, 0))) keep = false;
            if (!keep) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            keep = false;
        }
        return keep;
    });
    if (ok && (choice == 0) != windowed_ && !ToggleFullscreen())
        DisplayErrorMsg("Switching the display mode failed.", true);
}

MouseState AppFramework::Mouse() const
{
    MouseState m;
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetMouseState(&x, &y);
    m.x = x;
    m.y = y - MenuBarHeight();
    m.left = (buttons & SDL_BUTTON_LMASK) != 0;
    m.right = (buttons & SDL_BUTTON_RMASK) != 0;
    m.middle = (buttons & SDL_BUTTON_MMASK) != 0;
    return m;
}

bool AppFramework::CtrlHeld() const { return (SDL_GetModState() & KMOD_CTRL) != 0; }

} // namespace platform
