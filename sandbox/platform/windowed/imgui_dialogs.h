#pragma once
// The modal dialogs drawn with ImGui inside the framework's nested loop.

#include "platform/windowed/dialogs.h"

namespace platform {

class AppFramework;

// A modal pop-up of a nested loop's frame: opened on the first frame (first is then cleared),
// centred as it appears, sized to its content. True while it is open: draw it, then
// ImGui::EndPopup.
bool BeginModal(const char* id, bool& first);

class ImGuiDialogs : public Dialogs {
public:
    explicit ImGuiDialogs(AppFramework& app) : app_(app) {}

    void MessageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
    std::optional<std::string> OpenFile(const FileDialogSpec& spec) override;
    std::optional<std::string> SaveFile(const FileDialogSpec& spec) override;
    bool ChooseColor(uint32_t& colour, CustomColors& custom) override;

private:
    std::optional<std::string> RunFileDialog(const FileDialogSpec& spec, bool save);
    AppFramework& app_;
};

} // namespace platform
