#pragma once
// File names as the program's files write them: '\' or '/' between folders, letters in any
// case. Lookups match each name case-insensitively (an exact match wins).

#include <string>

namespace platform {

// The path with every '\' turned into '/'.
std::string NormaliseSeparators(const std::string& path);

// The existing file or folder that path names, with its names as they are on disk; empty when
// there is none.
std::string ResolvePath(const std::string& path);

// The path of the first file called name in folder or below it: the folder itself first, then
// its subfolders depth first in name order. Linked folders are not entered and the depth is
// bounded, so a loop of links ends. Returns false and clears *out when nothing is found.
bool FindFileRecursive(const std::string& folder, const std::string& name, std::string* out);

} // namespace platform
