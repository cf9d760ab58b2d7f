/*
 * Stands in for a user: each dialog call is first logged, then answered from the front of a queue
 * filled beforehand. An empty queue counts as a cancel.
 */
#include "platform/windowed/dialogs.h"

namespace platform {

void ScriptedDialogs::MessageBox(const std::string& caption, const std::string& text, MessageIcon icon)
{
    calls_.push_back({"message", caption, text, icon, {}});
}

std::optional<std::string> ScriptedDialogs::NextFile()
{
    if (files_.empty()) return std::nullopt;
    // A queued none is moved out and used up like a path, so a cancel can be scripted between two
    // answers.
    std::optional<std::string> next = std::move(files_.front());
    files_.erase(files_.begin());
    return next;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const FileDialogSpec& spec)
{
    calls_.push_back({"open", spec.title, {}, MessageIcon::None, spec});
    return NextFile();
}

std::optional<std::string> ScriptedDialogs::SaveFile(const FileDialogSpec& spec)
{
    calls_.push_back({"save", spec.title, {}, MessageIcon::None, spec});
    return NextFile();
}

bool ScriptedDialogs::ChooseColor(uint32_t& colour, CustomColors&)
{
    calls_.push_back({"colour", {}, {}, MessageIcon::None, {}});
    if (colours_.empty()) return false;
    const std::optional<uint32_t> next = colours_.front();
    colours_.erase(colours_.begin());
    // A scripted cancel leaves through here after it is dequeued, with colour untouched.
    if (!next) return false;
    colour = *next;
    return true;
}

} // namespace platform
