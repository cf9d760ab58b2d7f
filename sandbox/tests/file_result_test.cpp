// The one answer of the readers and writers: its code, the number callers and scripts see, and
// the message the user is shown.

#include "model/game_data.h"
#include "model/log_file.h"
#include "model/model_reader.h"
#include "platform/file_result.h"
#include "platform/regular_file.h"
#include "platform/xfile_reader.h"
#include "script/lua_host.h"
#include "temp_folder.h"
#include "world/land_loader.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <utility>

namespace {

// The number and the message of an answer.
using Answer = std::pair<long long, std::string>;
// The readers return different result types. Turning each into one pair of number and message lets
// a single table hold them all.
template <typename Result>
Answer AnswerOf(const Result& r)
{
    return {r.number(), r.message};
}
// The failure number the log and land readers give.
constexpr long long kFailed = static_cast<int32_t>(0x80004005u);

TEST(FileResult, AResultIsGoodOnlyWithTheZeroCodeAndComparesWithItsNumber)
{
    const world::LandResult good;
    EXPECT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(good, 0);
    EXPECT_EQ(good, world::kLandLoaded);
    EXPECT_TRUE(good.message.empty());

    // The code is 0x80004005 read as a signed 32-bit number: 2147500037 - 4294967296 =
    // -2147467259. That negative value is what number() gives and what the stream prints below.
    const world::LandResult failed(world::kLoadLandFailed, "cannot open x");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.number(), static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(failed, static_cast<int32_t>(0x80004005u));
    EXPECT_NE(failed, 0);

    std::ostringstream text;
    // A message follows its number in brackets. The other two results carry none, so they print as
    // a bare 109 and 0.
    text << failed << "; " << model::ModelResult(model::kModelNeedCore) << "; " << good;
    EXPECT_EQ(text.str(), "-2147467259 (cannot open x); 109; 0");
}

TEST(FileResult, EveryReaderTellsAMissingFileByItsCodeAndAMessage)
{
    TempFolder dir;
    // Nothing creates this name in the folder, so every reader below fails on the missing file.
    const std::string missing = dir / "missing";
    world::CWorld w(1.0f / 30.0f, 10);
    platform::MeshData mesh;
    std::string text;
    // The lambdas capture by reference and run only in the loop below, so the world, mesh and text
    // they fill must be declared before the table and outlive it.
    const struct {
        const char* reader;
        std::function<Answer()> read;
        long long code;
        const char* message; // empty: any reason, but one
    } readers[] = {
        {"model", [&] { return AnswerOf(model::LoadModelFile(missing, true)); }, 1, "The file doesn't open it.     "},
        {"log", [&] { return AnswerOf(model::LoadLogFile(w, missing, dir.Path(), nullptr, nullptr)); }, kFailed,
         "Error  "},
        {"land", [&] { return AnswerOf(world::LoadLand(w, missing)); }, kFailed, ""},
        {"scenario", [&] { return AnswerOf(script::ReadScenarioFile(missing)); }, 1, ""},
        {"game data", [&] { return AnswerOf(model::LoadGameData(missing)); }, 1, ""},
        {"mesh", [&] { return AnswerOf(platform::LoadXFile(missing, &mesh)); }, 1, ""},
        {"whole file", [&] { return AnswerOf(platform::ReadRegularFile(missing, text)); }, 1, ""},
    };
    for (const auto& r : readers) {
        const auto [code, message] = r.read();
        EXPECT_EQ(code, r.code) << r.reader;
        // A given message is compared exactly, trailing spaces included. An empty one in the table
        // only demands that the reader gives some reason.
        if (*r.message != '\0') EXPECT_EQ(message, r.message) << r.reader;
        else EXPECT_FALSE(message.empty()) << r.reader;
    }
}

TEST(FileResult, AReaderThatHandsBackWhatItReadKeepsItOnlyWhenItWorked)
{
    // The quoted END closes the data, and the land name before it comes back as the value.
    const model::GameDataResult read = model::ReadGameData("GAME 1.0 Land.x \"END\"");
    EXPECT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(read.value, "Land.x");
    // The same text without its END. Land.x was already there to read, yet the value must be
    // empty, so a caller can't take a land name from a failed read.
    const model::GameDataResult cut = model::ReadGameData("GAME 1.0 Land.x");
    EXPECT_EQ(cut.code, platform::ReadError::Malformed);
    EXPECT_TRUE(cut.value.empty());
    EXPECT_FALSE(cut.message.empty());
}

} // namespace
