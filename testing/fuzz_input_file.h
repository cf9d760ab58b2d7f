#pragma once
// Fuzz inputs for readers that open a path: each input is written to one file of the process's
// own temporary folder (under $TMPDIR, else /tmp), removed when the process ends.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::filesystem::path& FuzzFolder()
{
    static const std::filesystem::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path p = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzFolder(), ec);
        });
        return p;
    }();
    return folder;
}

// The input as the file "input<suffix>"; its path.
inline std::string FuzzInputFile(const std::uint8_t* data, std::size_t size, const std::string& suffix)
{
    const std::string path = (FuzzFolder() / ("input" + suffix)).string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
