#pragma once
// A dialog window that stays open beside the main window. Draw puts its controls (ImGui) inside
// the window each frame; controls post command ids with Post, which reach OnCommand after the
// frame, where the handler may open modal dialogs. Tests drive a dialog through OnCommand and
// OnClose without drawing it.

#include <string>
#include <vector>

namespace platform {

class ModelessDialog {
public:
    explicit ModelessDialog(std::string caption) : caption_(std::move(caption)) {}
    virtual ~ModelessDialog() = default;

    const std::string& Caption() const { return caption_; }

    virtual void Draw() = 0;
    virtual void OnCommand(int /*id*/) {}
    // The window's close box; closes unless a dialog overrides it.
    virtual void OnClose() { Close(); }
    // Whether Esc, pressed while the window has the keyboard, acts as its close box.
    virtual bool ClosesOnEscape() const { return false; }

    void Post(int id) { posted_.push_back(id); }
    std::vector<int> TakePosted()
    {
        std::vector<int> out;
        out.swap(posted_);
        return out;
    }

    void Close() { open_ = false; }
    // Opens a closed dialog again as it was (the framework must be given it again).
    void Reopen()
    {
        open_ = true;
        wantFocus_ = true;
    }
    bool IsOpen() const { return open_; }
    // Brings the window to the front with the keyboard focus at the next frame.
    void Focus() { wantFocus_ = true; }
    bool TakeFocusRequest()
    {
        const bool f = wantFocus_;
        wantFocus_ = false;
        return f;
    }
    // Where the window was last drawn, in window pixels.
    struct Bounds {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    const Bounds& LastBounds() const { return bounds_; }
    void SetBounds(const Bounds& b) { bounds_ = b; }
    // Whether the window had the keyboard focus in the last frame drawn.
    bool HasFocus() const { return focused_; }
    void SetFocused(bool focused) { focused_ = focused; }

private:
    std::string caption_;
    std::vector<int> posted_;
    bool open_ = true;
    bool wantFocus_ = true;
    bool focused_ = false;
    Bounds bounds_;
};

} // namespace platform
