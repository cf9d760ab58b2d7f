/*
 * Draws the action table inside one modal loop and turns fresh input into mappings for the
 * selected row. Each frame reads the labels straight from the device manager, then checks the
 * keyboard through ImGui and the joysticks through NewControl, and stores a match at once. The
 * choosing and first variables live outside the callback, so they carry the dialog's state from
 * frame to frame.
 */
#include "platform/windowed/input_config_dialog.h"

#include "platform/windowed/app_framework.h"
#include "platform/windowed/imgui_dialogs.h"

#include <imgui.h>

#include <optional>
#include <string>

namespace platform {

void ConfigureInputDevices(AppFramework& app, InputDeviceManager& input)
{
    const ActionFormat& format = input.Format();
    // Index into format.actions of the row waiting for input, or -1 when none is; it decides both
    // what a press does and whether Escape closes the dialog.
    int choosing = -1;
    bool first = true;
    input.NewControl(); // what is held now does not count
    app.RunModal([&] {
        if (!BeginModal("Configure Input", first)) return false;
        bool keep = true;
        ImGui::TextUnformatted("Choose an action, then press its key or joystick button");
        ImGui::TextUnformatted("(an axis action: move the axis).");
        ImGui::BeginChild("actions", ImVec2(420, 300), true);
        for (size_t i = 0; i < format.actions.size(); ++i) {
            const InputAction& a = format.actions[i];
            std::string what;
            if (choosing == static_cast<int>(i)) {
                what = IsKeySemantic(a.semantic) ? "(press a key or button)" : "(move an axis)";
            } else if (IsKeySemantic(a.semantic)) {
                const SDL_Scancode key = input.KeyFor(a.appValue);
                const int button = input.ButtonFor(a.appValue);
                what = key == SDL_SCANCODE_UNKNOWN ? "" : SDL_GetScancodeName(key);
                // Buttons count from 0 in the map but from 1 on screen: Space with button 0 reads
                // "Space, joystick button 1".
                if (button >= 0) what += (what.empty() ? "" : ", ") + std::string("joystick button ") + std::to_string(button + 1);
                if (what.empty()) what = "-";
            } else if (IsAxisSemantic(a.semantic)) {
                const int axis = input.AxisFor(a.appValue);
                what = axis < 0 ? "-" : "joystick axis " + std::to_string(axis + 1);
            } else {
                what = "joystick hat";
            }
            // ImGui hides what follows "##" but hashes it into the ID, so two actions with the
            // same name stay separate rows.
            const std::string label = a.name + "##action" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), choosing == static_cast<int>(i), 0, ImVec2(200, 0)) &&
                (IsKeySemantic(a.semantic) || IsAxisSemantic(a.semantic))) {
                choosing = static_cast<int>(i);
                // Discards a button or axis worked before the row was chosen, so that it is not
                // taken as the answer.
                input.NewControl();
            }
            ImGui::SameLine(220);
            ImGui::TextUnformatted(what.c_str());
        }
        ImGui::EndChild();
        // Called every frame, even with no row chosen, to keep the record of held controls
        // current.
        const std::optional<InputDeviceManager::Control> control = input.NewControl();
        if (choosing >= 0) {
            const InputAction& a = format.actions[static_cast<size_t>(choosing)];
            if (IsKeySemantic(a.semantic)) {
                for (int sc = SDL_SCANCODE_A; sc < SDL_NUM_SCANCODES; ++sc) {
                    // Escape is never mapped, and while a row waits it does not close the dialog
                    // either. Without repeat, a key held down counts once.
                    if (sc == SDL_SCANCODE_ESCAPE || !ImGui::IsKeyPressed(sc, false)) continue;
                    input.SetKey(a.appValue, static_cast<SDL_Scancode>(sc));
                    choosing = -1;
                    break;
                }
                // A key found above has already reset choosing, so it wins over a button pressed
                // in the same frame.
                if (choosing >= 0 && control && !control->axis) {
                    input.SetButton(a.appValue, control->number);
                    choosing = -1;
                }
            } else if (control && control->axis) {
                input.SetAxis(a.appValue, control->number);
                choosing = -1;
            }
        }
        if (ImGui::Button("Defaults")) input.ResetMap();
        ImGui::SameLine();
        // Mappings were stored as they were made, so closing by either way keeps them.
        if (ImGui::Button("OK", ImVec2(90, 0)) || (choosing < 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))))
            keep = false;
        if (!keep) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return keep;
    });
    // Keys held while the dialog was open count as released.
    input.DropBufferedEvents();
}

} // namespace platform
