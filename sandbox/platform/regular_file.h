#pragma once
// Reading files that must be regular files: a folder, a pipe or a device given as a file name is
// refused at once (a pipe is never waited on), and a read error is a failure, never an exception.

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

namespace platform {

// The whole file (at most maxBytes; the rest is left unread) into text. False, with the reason
// in *why, when path is not a regular file, cannot be opened or a read fails.
bool ReadRegularFile(const std::string& path, std::string& text, std::string* why = nullptr,
                     size_t maxBytes = std::numeric_limits<size_t>::max());

// The file opened for reading ("rb"), or null (errno set) when it is not a regular file or
// cannot be opened. Readers of the stream check ferror as well as EOF.
FILE* OpenRegularFile(const std::string& path);

} // namespace platform
