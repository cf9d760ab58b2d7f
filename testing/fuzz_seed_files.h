#pragma once
// For the programs that write fuzz seeds: the folder given as their one argument, and files
// written whole.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

// The folder argument, made if missing; null (after a usage line) without exactly one argument.
inline std::optional<std::filesystem::path> SeedFolder(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return std::nullopt;
    }
    std::filesystem::create_directories(argv[1]);
    return std::filesystem::path(argv[1]);
}

inline bool WriteSeedFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}
