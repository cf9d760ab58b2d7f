#pragma once
// Modal dialogs: message boxes, the file chooser and the colour chooser. Each call returns
// when the user has answered; the window stays alive meanwhile (the framework runs a nested
// loop that keeps drawing). Tests put a ScriptedDialogs in the framework's place.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class MessageIcon { None, Error, Warning, Exclamation, Information };

struct FileDialogSpec {
    std::string title;
    // (description, patterns) pairs such as ("Text(*.txt)", "*.txt;*.kxd"); the first is chosen.
    std::vector<std::pair<std::string, std::string>> filters;
    // Added to a name typed without an extension; only the part before a ';' counts.
    std::string defaultExtension;
    std::string startFolder;
    bool fileMustExist = false;
    bool pathMustExist = false;
};

// Colours are 0x00BBGGRR (red in the low byte).
using CustomColors = std::array<uint32_t, 16>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // caption may be empty (then "Error" is shown for the error icon, nothing otherwise).
    virtual void MessageBox(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
    // The chosen file's full path, none when cancelled.
    virtual std::optional<std::string> OpenFile(const FileDialogSpec& spec) = 0;
    virtual std::optional<std::string> SaveFile(const FileDialogSpec& spec) = 0;
    // colour is preset and keeps its value when cancelled; true when a colour was chosen.
    virtual bool ChooseColor(uint32_t& colour, CustomColors& custom) = 0;
};

// Answers from a script, and a record of every call, for tests.
class ScriptedDialogs : public Dialogs {
public:
    struct Call {
        std::string kind; // "message", "open", "save", "colour"
        std::string caption, text; // caption / title, text
        MessageIcon icon = MessageIcon::None;
        FileDialogSpec spec;
    };

    // Answers for the next file dialogs, in order; without one a dialog is cancelled.
    void QueueFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
    void QueueColor(std::optional<uint32_t> colour) { colours_.push_back(colour); }
    const std::vector<Call>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    void MessageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
    std::optional<std::string> OpenFile(const FileDialogSpec& spec) override;
    std::optional<std::string> SaveFile(const FileDialogSpec& spec) override;
    bool ChooseColor(uint32_t& colour, CustomColors& custom) override;

private:
    std::optional<std::string> NextFile();
    std::vector<Call> calls_;
    std::vector<std::optional<std::string>> files_;
    std::vector<std::optional<uint32_t>> colours_;
};

} // namespace platform
