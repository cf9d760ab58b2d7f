#pragma once
// What the file chooser shows and decides, apart from drawing it: the folder, the entries that
// the chosen filter lets through (their letters asked of the interface's font), and the checks on
// the name the user gives.

#include "platform/paths.h"
#include "platform/windowed/dialogs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether name matches one of the ';'-separated patterns ('*' any run, '?' one character),
// ignoring ASCII case.
bool MatchesFilter(std::string_view name, std::string_view patterns);

class FileChooser {
public:
    FileChooser(const FileDialogSpec& spec, bool save);

    const FileDialogSpec& Spec() const { return spec_; }
    bool IsSave() const { return save_; }
    const std::string& Folder() const { return folder_; }
    // False (folder kept) when path is not a folder.
    bool SetFolder(const std::string& path);
    void Up();

    size_t FilterIndex() const { return filter_; }
    void SetFilterIndex(size_t index);

    // Sub-folders, then the files that the current filter lets through, each sorted by name.
    const std::vector<FolderEntry>& Entries() const { return entries_; }
    void Refresh();

    struct Answer {
        std::optional<std::string> path; // the chosen file
        std::string error;               // shown to the user when there is no path
        std::string replace;             // with a path: the question to ask before replacing it
    };
    // The name typed or clicked (relative to the folder, or absolute). A folder is entered
    // (neither path nor error); a name without extension gets the default one. Saving never
    // needs an existing file, and asks before replacing one.
    Answer Accept(const std::string& name);

private:
    FileDialogSpec spec_;
    bool save_;
    std::string folder_;
    size_t filter_ = 0;
    std::vector<FolderEntry> entries_;
};

} // namespace platform
