/*
 * Exercises the platform's path, folder and clock helpers. The splitting and joining cases are
 * pure string work, while the folder cases run on a small tree built in a temporary folder. The
 * current folder belongs to the whole process, so the test that changes it also goes back. The
 * clock test really sleeps, and so sets only a lower bound on the time that passes.
 */
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace platform;

// Both kinds of slash end a folder, which keeps its last slash, so the three parts joined give the
// path again. Only the last dot of the last component starts an extension, and a dot in front of
// the name does not.
TEST(Paths, SplitPath)
{
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    } cases[] = {
        {"a/b/c.txt", "a/b/", "c", ".txt"},
        {"/abs/Land.x", "/abs/", "Land", ".x"},
        {"C:\\Data\\model.txt", "C:\\Data\\", "model", ".txt"},
        {"mixed\\dir/f.tar.gz", "mixed\\dir/", "f.tar", ".gz"},
        {"noext", "", "noext", ""},
        {"dir.d/noext", "dir.d/", "noext", ""},
        {"dir/.hidden", "dir/", ".hidden", ""},
        {"dir/", "dir/", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        const SplitPathParts p = SplitPath(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
    }
}

TEST(Paths, JoinPath)
{
    EXPECT_EQ(JoinPath("a", "b"), "a/b");
    EXPECT_EQ(JoinPath("a/", "b"), "a/b");
    EXPECT_EQ(JoinPath("a", "/b"), "a/b");
    // An empty folder adds no slash, which would turn a relative path into an absolute one.
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(JoinPath("prog", "Resources\\Land.x"), "prog/Resources/Land.x");
    EXPECT_EQ(NativePath("a\\b\\c"), "a/b/c");
}

TEST(Paths, FoldersListingAndCaseInsensitiveSearch)
{
    TempFolder dir;
    std::filesystem::create_directories(dir / "Sub/Deeper");
    std::ofstream(dir / "Core.X") << "x";
    std::ofstream(dir / "b.txt") << "x";
    std::ofstream(dir / "A.txt") << "x";

    const auto entries = ListFolder(dir.Path());
    ASSERT_EQ(entries.size(), 4u);
    // Names sort by character code, capitals first, so b.txt comes after Sub. Deeper is absent
    // because the listing does not descend.
    EXPECT_EQ(entries[0].name, "A.txt");
    EXPECT_EQ(entries[1].name, "Core.X");
    EXPECT_EQ(entries[2].name, "Sub");
    EXPECT_TRUE(entries[2].isFolder);
    EXPECT_EQ(entries[3].name, "b.txt");
    EXPECT_FALSE(entries[3].isFolder);
    EXPECT_TRUE(ListFolder(dir / "missing").empty());

    EXPECT_EQ(FindNoCase(dir.Path(), "Core.X"), dir / "Core.X");
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(FindNoCase(dir.Path(), "core.x"), dir / "Core.X");
    EXPECT_EQ(FindNoCase(dir.Path(), "SUB"), dir / "Sub");
    EXPECT_EQ(FindNoCase(dir.Path(), "core.y"), std::nullopt);
    EXPECT_EQ(FindNoCase(dir.Path(), ""), std::nullopt);

    EXPECT_TRUE(FolderExists(dir / "Sub"));
    EXPECT_FALSE(FileExists(dir / "Sub"));
    EXPECT_TRUE(FileExists(dir / "b.txt"));
    EXPECT_FALSE(PathExists(dir / "none"));

    const std::string start = CurrentFolder();
    ASSERT_TRUE(ChangeFolder(dir / "Sub/Deeper"));
    // Compared with the canonical path because the temporary folder may lie behind a symbolic
    // link.
    EXPECT_EQ(std::filesystem::path(CurrentFolder()), std::filesystem::canonical(dir / "Sub/Deeper"));
    EXPECT_FALSE(ChangeFolder(dir / "missing"));
    EXPECT_FALSE(ChangeFolder(""));
    ASSERT_TRUE(ChangeFolder(start));
}

TEST(Paths, ProgramFolderHoldsTheRunningProgram)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    // Relies on the test program being built under this name.
    EXPECT_TRUE(FileExists(JoinPath(folder, "sandbox_tests")));
}

TEST(Clock, MillisecondsAdvanceAcrossSleeps)
{
    const uint32_t start = TimeMs();
    SleepMs(30);
    const uint32_t elapsed = TimeMs() - start; // unsigned difference survives the 32-bit wrap
    EXPECT_GE(elapsed, 30u);
    SleepMs(0);

    const LocalTime t = LocalNow();
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.hour, 23);
    EXPECT_FALSE(MachineName().empty());
    // Only the host's own name is wanted, without a domain after a dot.
    EXPECT_EQ(MachineName().find('.'), std::string::npos);
}
