#pragma once
// Where the sandbox finds its files: the program folder holds "Resources" (start-up files) and
// "Data" (the user's models, lands and logs).

#include <string>

namespace app {

struct AppFolders {
    std::string program, resources, data;
};

// The program's folder when it holds a "Resources" folder, else the current folder.
AppFolders FindAppFolders(const std::string& programFolder, const std::string& currentFolder);

} // namespace app
