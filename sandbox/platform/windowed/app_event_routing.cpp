// The application framework's event routing: who has the keyboard (the 3D area, a dialog or an
// open menu), accelerators of the table that goes with it, the input devices, the interface
// (a key released in the frame it was pressed waits for the next frame), the application's
// own handler, closing, and dropped files, which wait while a modal dialog is open.
#include "platform/windowed/app_framework.h"

#include "platform/windowed/ui_fonts.h"

#include <algorithm>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <string_view>

namespace platform {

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
    if (event.type == SDL_TEXTINPUT) WantUiGlyphs(event.text.text);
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
