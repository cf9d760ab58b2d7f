/*
 * Keeps popups of items and draws them through ImGui, handing back the id of the item chosen.
 * Changes and queries by id share the search in FindItem. Draw takes check marks and enabled
 * switches from the stored items, so a change shows at the next draw.
 */
#include "platform/windowed/menu.h"

#include <imgui.h>

namespace platform {

Menu::Label Menu::SplitLabel(std::string_view text)
{
    // "&Save && Exit\tCtrl+S" gives text "Save & Exit" and shortcut "Ctrl+S"; a lone '&' at the
    // end is dropped. Without a tab, substr takes the whole text.
    Label label;
    const auto tab = text.find('\t');
    const std::string_view shown = text.substr(0, tab);
    if (tab != std::string_view::npos) label.shortcut = std::string(text.substr(tab + 1));
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '&') {
            if (i + 1 < shown.size() && shown[i + 1] == '&') {
                label.text += '&';
                ++i;
            }
            continue;
        }
        label.text += shown[i];
    }
    return label;
}

MenuItem* Menu::FindItem(int id)
{
    // With a duplicate id the first item in popup order wins.
    for (MenuPopup& p : popups_)
        for (MenuItem& item : p.items)
            if (item.id == id) return &item;
    return nullptr;
}

const MenuItem* Menu::Find(int id) const { return const_cast<Menu*>(this)->FindItem(id); }

void Menu::Check(int id, bool checked)
{
    if (MenuItem* item = FindItem(id)) item->checked = checked;
}

void Menu::Enable(int id, bool enabled)
{
    if (MenuItem* item = FindItem(id)) item->enabled = enabled;
}

bool Menu::IsChecked(int id) const
{
    const MenuItem* item = Find(id);
    return item != nullptr && item->checked;
}

bool Menu::IsEnabled(int id) const
{
    const MenuItem* item = Find(id);
    return item != nullptr && item->enabled;
}

int Menu::Draw(bool* anyOpen) const
{
    int chosen = 0;
    if (anyOpen != nullptr) *anyOpen = false;
    for (size_t p = 0; p < popups_.size(); ++p) {
        // ImGui shows only what precedes "##" but identifies the menu by the whole string, so
        // popups with equal titles stay apart.
        const std::string title = SplitLabel(popups_[p].text).text + "##popup" + std::to_string(p);
        if (!ImGui::BeginMenu(title.c_str())) continue;
        if (anyOpen != nullptr) *anyOpen = true;
        for (const MenuItem& item : popups_[p].items) {
            const Label label = SplitLabel(item.text);
            const std::string id = label.text + "##" + std::to_string(item.id);
            if (ImGui::MenuItem(id.c_str(), label.shortcut.empty() ? nullptr : label.shortcut.c_str(), item.checked,
                                item.enabled))
                chosen = item.id;
        }
        ImGui::EndMenu();
    }
    return chosen;
}

} // namespace platform
