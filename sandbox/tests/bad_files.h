#pragma once
// Names that a reader must refuse without waiting or throwing: a folder, a pipe with no writer,
// devices (one that reads empty, one that never ends, named through a link), a file whose read
// fails, and (when the user cannot read past permissions) a file without read permission.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

struct BadFile {
    std::string what, path;
};

inline std::vector<BadFile> MakeBadFiles(const TempFolder& dir, const std::string& extension)
{
    std::vector<BadFile> bad;
    const std::string folder = dir / ("folder" + extension);
    mkdir(folder.c_str(), 0700);
    bad.push_back({"a folder", folder});
    const std::string fifo = dir / ("fifo" + extension);
    if (mkfifo(fifo.c_str(), 0600) == 0) bad.push_back({"a pipe", fifo});
    bad.push_back({"a device", "/dev/null"});
    const std::string device = dir / ("zero" + extension);
    if (symlink("/dev/zero", device.c_str()) == 0) bad.push_back({"a link to a device", device});
    // A regular file whose first read fails (address 0 is never mapped).
    bad.push_back({"a read error", "/proc/self/mem"});
    const std::string locked = dir / ("locked" + extension);
    std::ofstream(locked) << "x";
    chmod(locked.c_str(), 0);
    if (access(locked.c_str(), R_OK) != 0) bad.push_back({"no read permission", locked});
    return bad;
}
