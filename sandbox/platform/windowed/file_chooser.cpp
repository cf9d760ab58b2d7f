/*
 * Keeps a folder listing in step with the current folder and filter, and turns a typed name into a
 * path, an error or a change of folder. SetFolder, Up and SetFilterIndex end in Refresh, which
 * rebuilds the entries; Accept uses the same SetFolder when the name is a folder.
 */
#include "platform/windowed/file_chooser.h"

#include "platform/windowed/ui_fonts.h"

#include <algorithm>

namespace platform {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchGlob(std::string_view name, std::string_view pattern)
{
    // Iterative matcher with one back-track point for the last '*'.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts behind it.
            // For "a.txt.txt" against "*.txt" the first ".txt" leaves text over, so the star grows
            // until it covers "a.txt".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so whatever is left of the pattern must have been stars standing for
    // nothing.
    return p == pattern.size();
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

} // namespace

bool MatchesFilter(std::string_view name, std::string_view patterns)
{
    while (true) {
        const auto semi = patterns.find(';');
        // The last pattern has no ';': semi is then npos and substr takes the rest. Empty pieces
        // match nothing.
        const std::string_view one = Trim(patterns.substr(0, semi));
        // "*.*" means every file, with or without a dot.
        if (one == "*.*" || one == "*" || (!one.empty() && MatchGlob(name, one))) return true;
        if (semi == std::string_view::npos) return false;
        patterns.remove_prefix(semi + 1);
    }
}

FileChooser::FileChooser(const FileDialogSpec& spec, bool save) : spec_(spec), save_(save)
{
    folder_ = FolderExists(spec.startFolder) ? spec.startFolder : CurrentFolder();
    Refresh();
}

bool FileChooser::SetFolder(const std::string& path)
{
    if (!FolderExists(path)) return false;
    folder_ = path;
    Refresh();
    return true;
}

void FileChooser::Up()
{
    std::string f = folder_;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // "/home/x/" has become "/home/x" here, and the slash at 5 gives "/home". For "/home" the
    // slash is at 0, and the root itself is the parent.
    const auto slash = f.rfind('/');
    if (slash == std::string::npos) return;
    SetFolder(slash == 0 ? "/" : f.substr(0, slash));
}

void FileChooser::SetFilterIndex(size_t index)
{
    // Refresh indexes filters with filter_ unchecked, so an index out of range must not be stored.
    if (index < spec_.filters.size()) filter_ = index;
    Refresh();
}

void FileChooser::Refresh()
{
    entries_.clear();
    std::vector<FolderEntry> files;
    for (FolderEntry& e : ListFolder(folder_)) {
        if (e.isFolder) {
            entries_.push_back(std::move(e));
        } else if (spec_.filters.empty() || MatchesFilter(e.name, spec_.filters[filter_].second)) {
            files.push_back(std::move(e));
        }
    }
    // Files were gathered apart so that they follow the folders, which no filter hides.
    entries_.insert(entries_.end(), files.begin(), files.end());
    // Names in other scripts are drawn with the fallback font's letters.
    WantUiGlyphs(folder_);
    for (const FolderEntry& e : entries_) WantUiGlyphs(e.name);
}

FileChooser::Answer FileChooser::Accept(const std::string& typed)
{
    Answer answer;
    if (typed.empty()) return answer;
    std::string path = typed.front() == '/' ? typed : JoinPath(folder_, typed);
    // Tested before the default extension is added, so that typing "docs" enters that folder
    // instead of naming "docs.txt".
    if (FolderExists(path)) {
        SetFolder(path);
        return answer;
    }
    SplitPathParts parts = SplitPath(path);
    if (parts.name.empty()) {
        answer.error = "\"" + typed + "\" is not a file name.";
        return answer;
    }
    // "txt;kxd" gives "txt"; without a ';' the whole string is taken.
    const std::string ext = spec_.defaultExtension.substr(0, spec_.defaultExtension.find(';'));
    if (parts.extension.empty() && !ext.empty()) path += "." + ext;
    if (spec_.pathMustExist && !parts.folder.empty() && !FolderExists(parts.folder)) {
        answer.error = "The folder \"" + parts.folder + "\" does not exist.";
        return answer;
    }
    if (!save_ && spec_.fileMustExist && !FileExists(path)) {
        answer.error = "\"" + path + "\": file not found. Check the name and try again.";
        return answer;
    }
    if (save_ && PathExists(path)) {
        // Something other than a file has this name, perhaps only since the extension was added,
        // so replacing it is not offered.
        if (!FileExists(path)) {
            answer.error = "\"" + path + "\" cannot be written.";
            return answer;
        }
        // The path is returned along with the question; asking it is left to the caller.
        answer.replace = "\"" + path + "\" already exists.\nDo you want to replace it?";
    }
    answer.path = path;
    return answer;
}

} // namespace platform
