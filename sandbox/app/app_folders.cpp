/*
 * Picks the program folder by probing it for "Resources" and derives the other two paths from the
 * choice; the currentFolder fallback is not probed.
 */
#include "app/app_folders.h"

#include "platform/paths.h"

namespace app {

AppFolders FindAppFolders(const std::string& programFolder, const std::string& currentFolder)
{
    AppFolders f;
    f.program = platform::FolderExists(platform::JoinPath(programFolder, "Resources")) ? programFolder : currentFolder;
    f.resources = platform::JoinPath(f.program, "Resources");
    f.data = platform::JoinPath(f.program, "Data");
    return f;
}

} // namespace app
