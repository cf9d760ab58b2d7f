// Case-insensitive path lookup and the recursive file search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/paths.h"

namespace fs = std::filesystem;
using platform::FindFileRecursive;
using platform::ResolvePath;

namespace {

class FileSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's tree.
        // Clearing the folder first drops leftovers of an earlier run that had the same id.
        root = fs::temp_directory_path() / ("file_search_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "b" / "Deep");
        fs::create_directories(root / "a");
        Touch(root / "a" / "Land.x");
        Touch(root / "b" / "Deep" / "land.X");
        Touch(root / "Top.x");
    }
    // remove_all deletes a symbolic link itself without following it, so the loops made in
    // LinkLoopsEnd don't trouble it.
    void TearDown() override { fs::remove_all(root); }
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
    fs::path root;
};

} // namespace

TEST_F(FileSearch, ResolvesAnyCaseAndEitherSeparator)
{
    EXPECT_EQ(ResolvePath((root / "a" / "Land.x").string()), (root / "a" / "Land.x").string());
    // The answer carries the spelling on disk, not the one asked for.
    EXPECT_EQ(ResolvePath(root.string() + "\\A\\LAND.X"), (root / "a" / "Land.x").string());
    EXPECT_EQ(ResolvePath(root.string() + "/b/deep/LAND.x"), (root / "b" / "Deep" / "land.X").string());
    EXPECT_EQ(ResolvePath(root.string() + "/a/Missing.x"), std::nullopt);
}

TEST_F(FileSearch, FolderFirstThenSubfoldersDepthFirstInNameOrder)
{
    std::string out;
    ASSERT_TRUE(FindFileRecursive(root.string(), "top.X", &out));
    EXPECT_EQ(out, (root / "Top.x").string());
    ASSERT_TRUE(FindFileRecursive(root.string(), "LAND.x", &out));
    EXPECT_EQ(out, (root / "a" / "Land.x").string()); // "a" before "b"
    Touch(root / "land.x");                            // the folder itself before any subfolder
    ASSERT_TRUE(FindFileRecursive(root.string(), "Land.x", &out));
    EXPECT_EQ(out, (root / "land.x").string());
    // The start folder is matched in any case too: B finds b.
    ASSERT_TRUE(FindFileRecursive((root / "B").string(), "land.x", &out));
    EXPECT_EQ(out, (root / "b" / "Deep" / "land.X").string());
    // out still holds the last hit here, and a failed search must empty it.
    EXPECT_FALSE(FindFileRecursive(root.string(), "none.x", &out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(FindFileRecursive((root / "nowhere").string(), "Top.x", &out));
}

TEST_F(FileSearch, LinkLoopsEnd)
{
    fs::create_directory_symlink(root, root / "a" / "loop");
    fs::create_directory_symlink(root / "b", root / "b" / "Deep" / "up");
    std::string out;
    // A miss has to look through the whole tree, so it meets both loops: a/loop leads back to the
    // root and b/Deep/up back to b.
    EXPECT_FALSE(FindFileRecursive(root.string(), "none.x", &out));
    ASSERT_TRUE(FindFileRecursive((root / "b").string(), "land.x", &out));
}
