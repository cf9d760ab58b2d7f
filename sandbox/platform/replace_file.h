#pragma once
// Replacing a file the user keeps without ever losing it: the new text goes to a temporary file
// beside it, which is renamed over the old one only once it is written, flushed and closed. Any
// failure leaves the old file as it was and says which file and the system's reason.

#include "platform/file_result.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Writes text as the file path names. A link is followed to the file it names, which is the
// one replaced; a new file gets mode (less the umask), an existing one keeps its mode. A path
// naming a folder, a device or a file the user may not write is refused. Unwritable, with
// "cannot write <path>: <reason>", when the file was not replaced; the old file is then
// untouched. Temporary files that earlier runs of the program left beside the file when they
// were killed are removed.
WriteResult ReplaceFile(const std::string& path, std::string_view text, mode_t mode = 0666);

// The temporary file ReplaceFile writes for target in the process pid: target + ".tmp" + pid.
std::string TemporaryFileName(const std::string& target, long pid);

// The file path names once every link on the way (of the last name) is followed; path itself
// when it is no link. A dangling link gives the missing file it names.
std::string FollowLinks(const std::string& path);

} // namespace platform
