/*
 * Checks that ReplaceFile swaps in a whole new text or leaves the old file as it was, with a
 * message giving the reason. The tests work in a TempFolder and compare both the file's text and
 * the folder's full list of names, which shows temporary files left behind. Failing and killed
 * writes are provoked with a file size limit smaller than the text. The rest covers leftovers of
 * other writers, unusable targets, symbolic links and file modes.
 */
#include "platform/replace_file.h"
#include "tests/file_text.h"
#include "tests/limited_writes.h"
#include "test_seed.h"
#include "tests/temp_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <vector>

using platform::ReplaceFile;

namespace {

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with fixed
    // lists.
    std::sort(out.begin(), out.end());
    return out;
}

const std::string kOld = "the old file, whole\n";

std::string NewText(std::mt19937& dice)
{
    // At least one character, because callers pick a limit from 0 to size() - 1, and an empty text
    // would make that unsigned subtraction wrap round.
    return std::string(std::uniform_int_distribution<size_t>(1, 20000)(dice), 'n');
}

} // namespace

TEST(ReplaceFile, WritesTheTextAndLeavesNothingElse)
{
    TempFolder dir;
    const std::string path = dir / "x.kxl";
    ASSERT_TRUE(ReplaceFile(path, "first\n"));
    ASSERT_TRUE(ReplaceFile(path, "second\n"));
    EXPECT_EQ(ReadFile(path), "second\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"x.kxl"});
}

TEST(ReplaceFile, AFullDiskKeepsTheOldFileAndSaysWhy)
{
    // The seed decides both text length and limit, so the failure messages print it to let a
    // failing round be repeated.
    const uint32_t seed = TestSeed(59);
    std::mt19937 dice(seed);
    for (int round = 0; round < 12; ++round) {
        TempFolder dir;
        const std::string path = dir / "x.kxl";
        WriteFile(path, kOld);
        const std::string text = NewText(dice);
        // The limit is below the text's length, so the write can never finish: a text of 5
        // characters gets a limit of 0 to 4.
        const rlim_t limit = std::uniform_int_distribution<rlim_t>(0, text.size() - 1)(dice);
        // EFBIG is the system's error for a write past the file size limit, which takes the place
        // of a full disk here.
        const std::string expected = "cannot write " + path + ": " + std::strerror(EFBIG);
        EXPECT_TRUE(WriteWithFileLimit(limit, AtLimit::kWriteFails, [&] {
            const platform::WriteResult written = ReplaceFile(path, text);
            return !written && written.message == expected;
        })) << "seed " << seed << " limit " << limit;
        EXPECT_EQ(ReadFile(path), kOld) << "seed " << seed << " limit " << limit;
        // After a failure that the writer survives, it has removed its temporary file itself.
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"x.kxl"}) << "seed " << seed;
    }
}

TEST(ReplaceFile, AKillDuringTheWriteKeepsTheOldFileAndTheNextWriteCleansUp)
{
    const uint32_t seed = TestSeed(5959);
    std::mt19937 dice(seed);
    for (int round = 0; round < 8; ++round) {
        TempFolder dir;
        const std::string path = dir / "Quill.ini";
        WriteFile(path, kOld);
        const std::string text = NewText(dice);
        const rlim_t limit = std::uniform_int_distribution<rlim_t>(0, text.size() - 1)(dice);
        ASSERT_TRUE(WriteWithFileLimit(limit, AtLimit::kKilled, [&] { return ReplaceFile(path, text).ok(); }))
            << "seed " << seed << " limit " << limit;
        EXPECT_EQ(ReadFile(path), kOld) << "seed " << seed << " limit " << limit;
        // A killed process cannot tidy up, so its temporary file stays beside the old file until
        // the next ReplaceFile on the same path removes it.
        EXPECT_EQ(Names(dir.Path()).size(), 2u) << "the killed writer's temporary file";
        ASSERT_TRUE(ReplaceFile(path, "new\n"));
        EXPECT_EQ(ReadFile(path), "new\n");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Quill.ini"}) << "seed " << seed;
    }
}

TEST(ReplaceFile, TemporaryFilesOfRunningWritersAndOtherFilesStay)
{
    TempFolder dir;
    const std::string path = dir / "Quill.ini";
    const std::string running = platform::TemporaryFileName(path, 1); // the first process always runs
    // None of these may be taken for a leftover of this path: the first belongs to a live process,
    // the next two do not end in a process number, and the last belongs to another file.
    for (const std::string& other : {running, dir / "Quill.ini.tmp", dir / "Quill.ini.tmpX1", dir / "Other.ini.tmp99999999"})
        WriteFile(other, "kept");
    ASSERT_TRUE(ReplaceFile(path, "v\n"));
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"Other.ini.tmp99999999", "Quill.ini", "Quill.ini.tmp", "Quill.ini.tmp1",
                                        "Quill.ini.tmpX1"}));
}

TEST(ReplaceFile, PathsThatNameNoWritableFileAreRefusedWithTheirReason)
{
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    // Renaming over a file needs write permission only on its folder, so a read-only target is
    // refused only if the file's own mode is looked at.
    WriteFile(dir / "readonly", kOld);
    ASSERT_EQ(chmod((dir / "readonly").c_str(), 0444), 0);
    // A rename would also turn a pipe into a plain file, so this kind of target has to be refused
    // before anything is replaced.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir / "folder", EISDIR},
        {dir / "readonly", EACCES},
        {dir / "pipe", EINVAL},
        {dir / "missing/x.kxl", ENOENT},
    };
    for (const auto& c : cases) {
        const platform::WriteResult written = ReplaceFile(c.path, "new\n");
        EXPECT_FALSE(written) << c.path;
        EXPECT_EQ(written, platform::WriteError::Unwritable) << c.path;
        EXPECT_EQ(written.message, "cannot write " + c.path + ": " + std::strerror(c.error));
    }
    EXPECT_EQ(ReadFile(dir / "readonly"), kOld);
    // The refusals leave no temporary file, and the missing folder is not created.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"folder", "pipe", "readonly"}));
}

TEST(ReplaceFile, ALinkKeepsBeingALinkToTheReplacedFile)
{
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
    WriteFile(dir / "real/Quill.ini", kOld);
    // A relative target is resolved from the folder of the link, not from the working directory.
    ASSERT_EQ(symlink("real/Quill.ini", (dir / "Quill.ini").c_str()), 0);
    ASSERT_EQ(symlink("Quill.ini", (dir / "again.ini").c_str()), 0); // a link to the link
    ASSERT_EQ(symlink("real/new.ini", (dir / "dangling.ini").c_str()), 0);
    // A rename onto the link's own name would replace the link, so the chain must be followed to
    // real/Quill.ini first.
    ASSERT_TRUE(ReplaceFile(dir / "again.ini", "through two links\n"));
    // The link's target does not exist yet; the write creates it in the folder the link points
    // into.
    ASSERT_TRUE(ReplaceFile(dir / "dangling.ini", "made\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Quill.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "again.ini"));
    EXPECT_EQ(ReadFile(dir / "real/Quill.ini"), "through two links\n");
    EXPECT_EQ(ReadFile(dir / "real/new.ini"), "made\n");
    EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"Quill.ini", "new.ini"}));
}

TEST(ReplaceFile, AReplacedFileKeepsItsModeAndANewOneTakesTheGivenMode)
{
    TempFolder dir;
    WriteFile(dir / "kept", kOld);
    ASSERT_EQ(chmod((dir / "kept").c_str(), 0640), 0);
    // The umask belongs to the whole process and affects the mode of new files, so it is fixed for
    // the three writes and then put back for later tests.
    const mode_t mask = umask(022);
    ASSERT_TRUE(ReplaceFile(dir / "kept", "new\n"));
    ASSERT_TRUE(ReplaceFile(dir / "private", "new\n", 0600));
    ASSERT_TRUE(ReplaceFile(dir / "shared", "new\n"));
    umask(mask);
    const std::pair<const char*, mode_t> modes[] = {{"kept", 0640}, {"private", 0600}, {"shared", 0644}};
    for (const auto& [name, mode] : modes) {
        struct stat st {};
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
        // The mask drops the file type bits from st_mode and keeps the permission, set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
}
