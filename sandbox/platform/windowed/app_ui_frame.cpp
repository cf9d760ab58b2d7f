// The application framework's interface frame: the last 3D frame behind paused frames and
// modal dialogs, the menu bar in its strip above the back buffer, the modeless dialogs and a
// modal dialog's frame, text input while a field wants it, and the frame shown (with the
// screenshot asked for).
#include "platform/windowed/app_framework.h"

#include "platform/windowed/ui_fonts.h"
#include "platform/windowed/window_picture.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace platform {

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
    if (UiFontsStale()) { // a text asked for glyphs the atlas lacks
        BuildUiFonts();
        ImGui_ImplOpenGL2_DestroyFontsTexture();
        ImGui_ImplOpenGL2_CreateFontsTexture();
    }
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
        // The title under the resting pointer would look as if its menu were still chosen.
        hoverHeld_ = true;
        hoverHeldX_ = ImGui::GetIO().MousePos.x;
        hoverHeldY_ = ImGui::GetIO().MousePos.y;
    }
    if (hoverHeld_) {
        const ImGuiIO& io = ImGui::GetIO();
        hoverHeld_ = io.MousePos.x == hoverHeldX_ && io.MousePos.y == hoverHeldY_ && !ImGui::IsAnyMouseDown();
        // ImGui's own switch for hiding hover; its new frame clears it while keyboard
        // navigation is off, so it is set again each frame.
        if (hoverHeld_) GImGui->NavDisableMouseHover = true;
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
        if (d->HasFocus() && d->ClosesOnEscape() && modal == nullptr &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            open = false;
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
        WriteWindowPicture(window_, screenshotPath_);
        screenshotPath_.clear();
    }
    SDL_GL_SwapWindow(window_);
}

} // namespace platform
