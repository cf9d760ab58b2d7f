#pragma once
// Paths, folders and file search. Paths use '/'; a '\' that stored files or scripts carry is
// taken as a separator too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder holding the running program, without a trailing separator.
std::string ProgramFolder();
std::string CurrentFolder();
// Makes path the current folder; false when it cannot be entered.
bool ChangeFolder(const std::string& path);

bool PathExists(const std::string& path);
bool FolderExists(const std::string& path);
bool FileExists(const std::string& path); // a regular file

// Folder with its trailing separator ("" when there is none), name and extension (with its
// dot, "" when there is none): "a/b/c.txt" -> "a/b/", "c", ".txt".
struct SplitPathParts {
    std::string folder, name, extension;
};
SplitPathParts SplitPath(std::string_view path);

// The user's folder of an XDG kind: the variable's value when it is an absolute path (a relative
// one is ignored, as the XDG rules say), else fallback below the home folder ("$HOME", else the
// password entry's, else "/tmp"). XdgFolder("XDG_CONFIG_HOME", ".config").
std::string XdgFolder(const char* variable, std::string_view fallback);

// '\' becomes '/'.
std::string NativePath(std::string_view path);
// folder + '/' + name, without doubling a separator; an empty folder gives name.
std::string JoinPath(std::string_view folder, std::string_view name);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};
// The entries of a folder other than "." and "..", sorted by name (byte order) so that every
// listing is in the same order; empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// folder/name when it exists; otherwise the one entry of folder whose name equals name ignoring
// ASCII case (stored files name "Core.X" for "core.x"); none when there is neither.
std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name);

// The existing file or folder that path names, each name matched as FindNoCase does; none
// when there is none.
std::optional<std::string> ResolvePath(const std::string& path);

// The first file called name (any case) in folder or below it: the folder itself first, then
// its subfolders depth first in name order. Linked folders are not entered and the depth is
// bounded, so a loop of links ends. Returns false and clears *out when nothing is found.
bool FindFileRecursive(const std::string& folder, const std::string& name, std::string* out);

// Case-insensitive ASCII comparison.
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace platform
