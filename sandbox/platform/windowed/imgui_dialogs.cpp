/*
 * Shows message, file and colour dialogs as ImGui popups, each drawn by a callback handed to
 * RunModal that returns true while the dialog is to stay. What must last from frame to frame lies
 * in locals around the callback, captured by reference. BeginModal opens and begins the popup for
 * all of them, and a callback that gets true from it must finish with EndPopup. Answers are read
 * after RunModal returns, so it has to block until the dialog is over.
 */
#include "platform/windowed/imgui_dialogs.h"

#include "platform/windowed/app_framework.h"
#include "platform/windowed/file_chooser.h"
#include "platform/windowed/ui_fonts.h"

#include <cstdio>
#include <cstring>
#include <imgui.h>

namespace platform {

// first must start true and outlive the frames: OpenPopup is called once, as a call in every frame
// would open the popup again after it closed. On false the popup is not showing, and the callers
// end their dialog without EndPopup, which ImGui allows only after a true.
bool BeginModal(const char* id, bool& first)
{
    if (first) ImGui::OpenPopup(id);
    first = false;
    // The pivot of one half puts the window's own middle on the viewport's centre, and only when
    // it appears, so the user can drag it afterwards.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

namespace {

const char* IconText(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return "(X)";
    case MessageIcon::Warning:
    case MessageIcon::Exclamation: return "(!)";
    case MessageIcon::Information: return "(i)";
    case MessageIcon::None: return nullptr;
    }
    return nullptr;
}

ImVec4 IconColour(MessageIcon icon)
{
    return icon == MessageIcon::Error ? ImVec4(0.8f, 0.1f, 0.1f, 1) : ImVec4(0.8f, 0.6f, 0.0f, 1);
}

} // namespace

void ImGuiDialogs::MessageBox(const std::string& caption, const std::string& text, MessageIcon icon)
{
    // ImGui displays only what stands before ## but makes the popup's id from the whole string, so
    // a blank caption still gives a usable id.
    std::string title = caption.empty() ? (icon == MessageIcon::Error ? "Error" : " ") : caption;
    title += "##message";
    WantUiGlyphs(title);
    WantUiGlyphs(text); // a file named in another script, say
    bool first = true;
    app_.RunModal([&] {
        if (!BeginModal(title.c_str(), first)) return false;
        bool keep = true;
        if (const char* sign = IconText(icon)) {
            ImGui::TextColored(IconColour(icon), "%s", sign);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(text.c_str());
        ImGui::Spacing();
        if (ImGui::Button("OK", ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            keep = false;
        if (!keep) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return keep;
    });
}

std::optional<std::string> ImGuiDialogs::OpenFile(const FileDialogSpec& spec) { return RunFileDialog(spec, false); }

std::optional<std::string> ImGuiDialogs::SaveFile(const FileDialogSpec& spec) { return RunFileDialog(spec, true); }

std::optional<std::string> ImGuiDialogs::RunFileDialog(const FileDialogSpec& spec, bool save)
{
    FileChooser chooser(spec, save);
    std::optional<std::string> result;
    char name[512] = "";
    std::string error;
    FileChooser::Answer replacing; // a save that waits for the user's yes
    const std::string title = (spec.title.empty() ? std::string(save ? "Save As" : "Open") : spec.title) + "##file";
    bool first = true;
    app_.RunModal([&] {
        if (!BeginModal(title.c_str(), first)) return false;
        bool keep = true;
        // A pending replacement shows its question in place of the chooser. No clears only
        // replacing, so the next frame has the chooser again with its folder and typed name kept.
        if (replacing.path) {
            ImGui::TextUnformatted(replacing.replace.c_str());
            if (ImGui::Button("Yes", ImVec2(90, 0))) {
                result = replacing.path;
                keep = false;
            }
            ImGui::SameLine();
            if (ImGui::Button("No", ImVec2(90, 0))) replacing = {};
            if (!keep) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            return keep;
        }
        ImGui::TextUnformatted(chooser.Folder().c_str());
        if (ImGui::Button("Up")) chooser.Up();
        ImGui::BeginChild("entries", ImVec2(460, 260), true);
        // Double clicks are noted here and acted on after the list is drawn, so that the folder
        // does not change while its entries are being walked.
        std::string enter;
        for (const FolderEntry& e : chooser.Entries()) {
            const std::string label = (e.isFolder ? "[" + e.name + "]" : e.name);
            if (ImGui::Selectable(label.c_str(), !e.isFolder && e.name == name,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                if (e.isFolder) {
                    if (ImGui::IsMouseDoubleClicked(0)) enter = e.name;
                } else {
                    std::snprintf(name, sizeof name, "%s", e.name.c_str());
                    if (ImGui::IsMouseDoubleClicked(0)) enter = e.name;
                }
            }
        }
        ImGui::EndChild();
        bool accept = ImGui::InputText("File name", name, sizeof name, ImGuiInputTextFlags_EnterReturnsTrue);
        if (!spec.filters.empty()) {
            // FilterIndex must be below the number of filters; it is not checked here.
            const auto& current = spec.filters[chooser.FilterIndex()];
            if (ImGui::BeginCombo("Files of type", current.first.c_str())) {
                for (size_t i = 0; i < spec.filters.size(); ++i)
                    if (ImGui::Selectable(spec.filters[i].first.c_str(), i == chooser.FilterIndex()))
                        chooser.SetFilterIndex(i);
                ImGui::EndCombo();
            }
        }
        if (!error.empty()) ImGui::TextColored(ImVec4(0.8f, 0.1f, 0.1f, 1), "%s", error.c_str());
        // The |= draws the button even when Enter was already pressed in the field; || would skip
        // it for that frame.
        accept |= ImGui::Button(save ? "Save" : "Open", ImVec2(90, 0));
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) keep = false;
        if (!enter.empty() || accept) {
            // A double-clicked entry goes before the typed name. The answer has four forms: an
            // error, shown from the next frame on; a path with a question, which waits in
            // replacing; a path alone, which ends the dialog; or neither, after moving to a
            // folder. Assigning error each time also clears an old message.
            const FileChooser::Answer answer = chooser.Accept(enter.empty() ? std::string(name) : enter);
            error = answer.error;
            if (answer.path && !answer.replace.empty()) {
                replacing = answer;
            } else if (answer.path) {
                result = answer.path;
                keep = false;
            } else if (error.empty()) {
                name[0] = '\0'; // a folder was entered
            }
        }
        if (!keep) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return keep;
    });
    return result;
}

bool ImGuiDialogs::ChooseColor(uint32_t& colour, CustomColors& custom)
{
    // Red is the lowest byte here, unlike gfx::Color: 0x0080FF gives red 1, green 128 / 255 and
    // blue 0. The top byte is ignored, and toColour leaves it zero.
    auto toFloats = [](uint32_t c, float out[3]) {
        out[0] = static_cast<float>(c & 255u) / 255.0f;
        out[1] = static_cast<float>((c >> 8) & 255u) / 255.0f;
        out[2] = static_cast<float>((c >> 16) & 255u) / 255.0f;
    };
    auto toColour = [](const float in[3]) {
        // Adding a half rounds to the nearest byte, so an untouched channel comes back as it was:
        // 128 / 255 becomes 128.5 and is cut to 128.
        auto byte = [](float f) { return static_cast<uint32_t>(f < 0 ? 0 : f > 1 ? 255 : f * 255.0f + 0.5f); };
        return byte(in[0]) | byte(in[1]) << 8 | byte(in[2]) << 16;
    };
    float rgb[3];
    toFloats(colour, rgb);
    bool chosen = false;
    bool first = true;
    app_.RunModal([&] {
        if (!BeginModal("Color##colour", first)) return false;
        bool keep = true;
        for (size_t i = 0; i < custom.size(); ++i) {
            float c[3];
            toFloats(custom[i], c);
            const std::string id = "##custom" + std::to_string(i);
            if (ImGui::ColorButton(id.c_str(), ImVec4(c[0], c[1], c[2], 1), ImGuiColorEditFlags_NoTooltip,
                                   ImVec2(20, 20)))
                std::memcpy(rgb, c, sizeof rgb);
            if (i % 8 != 7) ImGui::SameLine();
        }
        ImGui::ColorPicker3("##picker", rgb, ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_InputRGB);
        if (ImGui::Button("Add to Custom Colors")) {
            // The first colour drops out, the others move down one place and the new one goes
            // last. This writes to the caller's array at once, so it stays even after Cancel.
            std::copy(custom.begin() + 1, custom.end(), custom.begin());
            custom.back() = toColour(rgb);
        }
        if (ImGui::Button("OK", ImVec2(90, 0))) {
            chosen = true;
            keep = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) keep = false;
        if (!keep) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return keep;
    });
    if (chosen) colour = toColour(rgb);
    return chosen;
}

} // namespace platform
