/*
 * Checks that a new screenshot gets the lowest unused number in its folder, using a fresh
 * temporary folder.
 */
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/screenshot.h"

namespace fs = std::filesystem;

TEST(Screenshot, TakesTheFirstFreeNumber)
{
    // mkdtemp replaces the X's in place, so the template must be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "shots-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    EXPECT_EQ(first_free_screenshot_name(dir.string()), (dir / "sc_000.png").string());
    for (const char* n : {"sc_000.png", "sc_001.png", "sc_002.png"}) std::ofstream(dir / n) << "x";
    EXPECT_EQ(first_free_screenshot_name(dir.string()), (dir / "sc_003.png").string());
    fs::remove(dir / "sc_001.png");
    // With 000 and 002 left, the gap is filled first.
    EXPECT_EQ(first_free_screenshot_name(dir.string()), (dir / "sc_001.png").string());
    fs::remove_all(dir);
    EXPECT_EQ(first_free_screenshot_name(), "sc_000.png") << "the working folder, where the tests keep none";
}
