#pragma once
// The window's menu bar: popups of items, each with a command id, a text ("&Open\tCtrl+O": '&'
// marks the mnemonic and is not shown, "&&" shows '&', the part after a tab is the shortcut
// shown on the right), a check mark and an enabled switch.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MenuItem {
    int id = 0;
    std::string text;
    bool checked = false;
    bool enabled = true;
};

struct MenuPopup {
    std::string text;
    std::vector<MenuItem> items;
};

class Menu {
public:
    Menu() = default;
    explicit Menu(std::vector<MenuPopup> popups) : popups_(std::move(popups)) {}

    // Do nothing for an id the menu does not hold.
    void Check(int id, bool checked);
    void Enable(int id, bool enabled);
    bool IsChecked(int id) const;
    bool IsEnabled(int id) const;
    const MenuItem* Find(int id) const;
    const std::vector<MenuPopup>& Popups() const { return popups_; }

    // Draws the items inside an ImGui menu bar; returns the id of the item chosen, else 0.
    // anyOpen tells whether one of the popups is open.
    int Draw(bool* anyOpen = nullptr) const;

    struct Label {
        std::string text, shortcut;
    };
    static Label SplitLabel(std::string_view text);

private:
    MenuItem* FindItem(int id);
    std::vector<MenuPopup> popups_;
};

} // namespace platform
