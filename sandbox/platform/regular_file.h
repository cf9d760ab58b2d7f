#pragma once
// Reading files that must be regular files: a folder, a pipe or a device given as a file name is
// refused at once (a pipe is never waited on), and a read error is a failure, never an exception.

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/file_result.h"

namespace platform {

// The whole file (at most maxBytes; the rest is left unread) into text. Unreadable, with the
// reason, when path is not a regular file, cannot be opened or a read fails (text then empty).
ReadResult ReadRegularFile(const std::string& path, std::string& text,
                           size_t maxBytes = std::numeric_limits<size_t>::max());

// The file opened for reading ("rb"), or null (errno set) when it is not a regular file or
// cannot be opened. Readers of the stream check ferror as well as EOF.
FILE* OpenRegularFile(const std::string& path);

} // namespace platform
