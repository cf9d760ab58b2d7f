/*
 * Asks for windowed or full-screen in a modal loop, whose callback draws the dialog and returns
 * false to end it.
 */
#include "platform/windowed/display_mode_dialog.h"

#include "platform/windowed/app_framework.h"
#include "platform/windowed/imgui_dialogs.h"

#include <imgui.h>

namespace platform {

std::optional<bool> ChooseDisplayMode(AppFramework& app, bool windowed)
{
    // These outlive the callback, so the selection carries over from one frame to the next.
    int choice = windowed ? 0 : 1;
    bool ok = false;
    bool first = true;
    app.RunModal([&] {
        bool keep = true;
        if (BeginModal("Select Device", first)) {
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
            // A popup that is no longer open ends the loop with ok still false, which counts as
            // cancelled.
            keep = false;
        }
        return keep;
    });
    if (!ok) return std::nullopt;
    return choice == 0;
}

} // namespace platform
