// Every file the sandbox writes over one the user keeps: a log, a saved model and the settings.
#include "tests/app/frame_fixture.h"

#include "app/settings.h"
#include "model/log_file.h"
#include "model/model_writer.h"
#include "tests/limited_writes.h"
#include "test_seed.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace {

// A writer of one kind of file: true when it reports the file written, *why its reason if not.
struct FileWriter {
    const char* kind;
    std::function<bool(const std::string& path, std::string* why)> write;
};

std::vector<FileWriter> Writers()
{
    return {
        {"log",
         [](const std::string& path, std::string* why) {
             const model::LogResult saved =
                 model::SaveLogFile(*world::g_pWorld, path, app::g_szModelPath, app::g_szModelName, "Land.x");
             if (why != nullptr) *why = saved.message;
             return saved.ok();
         }},
        {"model",
         [](const std::string& path, std::string* why) {
             const model::ModelResult saved = model::SaveModelFile(path);
             if (why != nullptr) *why = saved.message;
             return saved.ok();
         }},
        {"settings", [](const std::string& path, std::string* why) { return app::SaveSettings(path, app::Settings(), why); }},
    };
}

// The text without its date lines ("// 12/17/2026 9:05:07"): a saved model is dated with the
// time it was written, whose digits (and so length) change from one write to the next.
std::string Undated(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const bool dated = text.compare(at, 3, "// ") == 0 && at + 3 < text.size() &&
                           std::isdigit(static_cast<unsigned char>(text[at + 3]));
        if (!dated) out.append(text, at, end - at);
        at = end;
    }
    return out;
}

size_t Entries(const std::string& folder)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

class FileWriters : public FrameTest {};

TEST_F(FileWriters, AFullDiskOrAKillDuringTheWriteKeepsTheOldFileWhole)
{
    LoadDefaultCar();
    Frames(5);
    const uint32_t seed = TestSeed(1959);
    std::mt19937 dice(seed);
    const std::string old = "the user's file, whole\n";
    for (const FileWriter& w : Writers()) {
        const std::string path = dir / (std::string("kept.") + w.kind);
        WriteFile(path, old); // the settings carry the file's other lines on
        ASSERT_TRUE(w.write(path, nullptr)) << w.kind;
        const std::string whole = Undated(ReadFile(path));
        const size_t size = ReadFile(path).size();
        for (int round = 0; round < 6; ++round) {
            WriteFile(path, old);
            // Short of the end by more than the saved model's time of day may shrink by.
            const rlim_t limit = std::uniform_int_distribution<rlim_t>(0, size - 16)(dice);
            const std::string what = std::string(w.kind) + ", seed " + std::to_string(seed) + ", limit " +
                                     std::to_string(limit);
            const std::string expected = "cannot write " + path + ": " + std::strerror(EFBIG);
            EXPECT_TRUE(WriteWithFileLimit(limit, AtLimit::kWriteFails, [&] {
                std::string why;
                return !w.write(path, &why) && why == expected;
            })) << what;
            EXPECT_EQ(ReadFile(path), old) << what;
            EXPECT_TRUE(WriteWithFileLimit(limit, AtLimit::kKilled, [&] { return w.write(path, nullptr); })) << what;
            EXPECT_EQ(ReadFile(path), old) << what;
        }
        ASSERT_TRUE(w.write(path, nullptr)) << w.kind;
        EXPECT_EQ(Undated(ReadFile(path)), whole) << w.kind;
    }
    EXPECT_EQ(Entries(dir.Path()), 4u) << "the land and the three files: no temporary file is left";
}

TEST_F(FileWriters, SaveLogThatCannotWriteNamesTheFileAndTheReason)
{
    LoadDefaultCar();
    const std::string path = dir / "folder.kxl";
    ASSERT_TRUE(std::filesystem::create_directory(path));
    host.dialogs.QueueFile(path);
    input.m_bSaveLog = 1;
    Frame();
    ASSERT_EQ(host.dialogs.Calls().size(), 2u); // the file dialog, then the message
    EXPECT_EQ(host.dialogs.Calls()[1].kind, "message");
    EXPECT_EQ(host.dialogs.Calls()[1].text, "cannot write " + path + ": " + std::strerror(EISDIR));
    EXPECT_EQ(host.dialogs.Calls()[1].icon, platform::MessageIcon::Error);
}
