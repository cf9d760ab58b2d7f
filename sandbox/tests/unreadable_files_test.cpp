// Every file reader refuses a folder, a pipe, a device and a failing read with its own failure
// result: nothing waits on the pipe, nothing reads the device and nothing throws.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bad_files.h"
#include "model/game_data.h"
#include "model/log_file.h"
#include "model/model_reader.h"
#include "platform/mesh_data.h"
#include "platform/regular_file.h"
#include "platform/settings_store.h"
#include "platform/xfile_reader.h"

TEST(UnreadableFiles, EveryReaderRefusesThemWithAFailure)
{
    // Each row turns its reader's own way of reporting failure into one bool, so that the loop
    // below can treat all readers alike. Where a reader returns a message, the row checks that
    // too.
    const struct {
        const char* reader;
        const char* extension;
        std::function<bool(const std::string&)> refuses;
    } readers[] = {
        {"model", ".txt", [](const std::string& p) { return model::LoadModelFile(p, true) == model::kModelFileNotOpen; }},
        {"game data", ".kxg",
         [](const std::string& p) {
             const model::GameDataResult read = model::LoadGameData(p);
             return !read && !read.message.empty();
         }},
        {"mesh", ".x",
         [](const std::string& p) {
             platform::MeshData mesh;
             const platform::ReadResult read = platform::LoadXFile(p, &mesh);
             return !read && !read.message.empty();
         }},
        {"log", ".kxl",
         [](const std::string& p) {
             world::CWorld w(1.0f / 30, 10);
             const model::LogResult read = model::LoadLogFile(w, p, "", nullptr, nullptr);
             return read == model::kLogFailed && read.message == "Error  ";
         }},
        {"settings", ".ini", [](const std::string& p) { return !platform::SettingsStore().Open(p); }},
        {"whole file", "",
         [](const std::string& p) {
             // Filled beforehand so that a failing read has to clear it, not merely leave it
             // alone.
             std::string text = "kept?";
             const platform::ReadResult read = platform::ReadRegularFile(p, text);
             return !read && text.empty() && !read.message.empty();
         }},
        {"stream", "",
         [](const std::string& p) {
             FILE* f = platform::OpenRegularFile(p);
             if (f == nullptr) return true;
             // Opened (a file that fails later): the failure shows as a stream error.
             const bool failed = std::fgetc(f) == EOF && std::ferror(f) != 0;
             std::fclose(f);
             return failed;
         }},
    };
    for (const auto& r : readers) {
        // A new folder for each reader, so that one reader's files cannot meet the next one's.
        TempFolder dir;
        for (const BadFile& bad : MakeBadFiles(dir, r.extension)) {
            // Starts as false, so a reader that throws also fails the second check.
            bool refused = false;
            EXPECT_NO_THROW(refused = r.refuses(bad.path)) << r.reader << ", " << bad.what;
            EXPECT_TRUE(refused) << r.reader << ", " << bad.what;
        }
    }
}

TEST(UnreadableFiles, ARegularFileIsReadWholeOrUpToItsLimit)
{
    TempFolder dir;
    const std::string big(200000, 'q');
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir / "big.txt", std::ios::binary) << big;
    std::string text;
    ASSERT_TRUE(platform::ReadRegularFile(dir / "big.txt", text));
    EXPECT_EQ(text, big);
    // Reaching the limit counts as success with the text cut short. 70000 is no multiple of 4096
    // (17 blocks give 69632), so the cut must be exact to the byte. text still holds the 200000
    // bytes from before, so the new content must replace them.
    ASSERT_TRUE(platform::ReadRegularFile(dir / "big.txt", text, 70000));
    EXPECT_EQ(text.size(), 70000u);
    const platform::ReadResult missing = platform::ReadRegularFile(dir / "missing.txt", text);
    EXPECT_FALSE(missing);
    // The message has to name the file, so that a user can tell which one failed.
    EXPECT_NE(missing.message.find("missing.txt"), std::string::npos) << missing.message;
}
