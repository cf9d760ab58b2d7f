#include "tests/app/frame_fixture.h"

#include "model/game_data.h"
#include "model/log_file.h"
#include "state_hash.h"

#include <cstring>
#include <vector>

using world::CChip;
using world::CVector3;

namespace {

// Every chip's position, orientation and velocities, bit for bit.
uint64_t WorldHash(const world::CWorld& w)
{
    StateHash h;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        h.Mix(c.m_vPos);
        h.Mix(c.m_mRot);
        h.Mix(c.m_qRot);
        h.Mix(c.m_vVel);
        h.Mix(c.m_vAngVel);
    }
    return h.Value();
}

// The scripted drive: which keys are held in frame f.
struct Drive {
    SDL_Scancode key;
    int period, from, to;
} const kDrive[] = {
    {SDL_SCANCODE_UP, 600, 0, 350},     {SDL_SCANCODE_DOWN, 600, 420, 520}, {SDL_SCANCODE_LEFT, 450, 100, 180},
    {SDL_SCANCODE_RIGHT, 700, 300, 420}, {SDL_SCANCODE_Z, 900, 50, 200},    {SDL_SCANCODE_X, 800, 700, 760},
};

} // namespace

class LogTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        world::g_abRegulation[world::kRegUnbreakable] = 0; // parts may break off
    }
    // Frames with the scripted keys until the recording stops by itself; the hash of each.
    std::vector<uint64_t> RecordDrive()
    {
        std::vector<uint64_t> hashes;
        model::g_Log.m_nRequest = model::kLogRequestRecord;
        bool held[std::size(kDrive)] = {};
        for (int f = 0; f < model::kLogFrames; ++f) {
            for (size_t d = 0; d < std::size(kDrive); ++d) {
                const bool on = f % kDrive[d].period >= kDrive[d].from && f % kDrive[d].period < kDrive[d].to;
                if (on != held[d]) Key(kDrive[d].key, on);
                held[d] = on;
            }
            Frame();
            hashes.push_back(WorldHash(W()));
        }
        for (size_t d = 0; d < std::size(kDrive); ++d)
            if (held[d]) Key(kDrive[d].key, false);
        return hashes;
    }
    // Plays from the start; true when every played frame hashes as recorded.
    ::testing::AssertionResult Replays(const std::vector<uint64_t>& recorded)
    {
        Frame(); // the released keys are read
        model::g_Log.m_nRequest = model::kLogRequestPlay;
        const int length = model::g_Log.m_nLength;
        for (int f = 0; f < length; ++f) {
            Frame();
            if (model::g_Log.m_nMode != model::kLogPlaying && f + 1 < length)
                return ::testing::AssertionFailure() << "playback ended at frame " << f;
            if (WorldHash(W()) != recorded[static_cast<size_t>(f)])
                return ::testing::AssertionFailure() << "frame " << f << " differs";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LogTest, ARecordedDriveReplaysBitForBitInTheSessionAndFromItsFile)
{
    LoadDefaultCar();
    Frames(20);
    const std::vector<uint64_t> recorded = RecordDrive();
    EXPECT_EQ(model::g_Log.m_nMode, model::kLogIdle);
    ASSERT_EQ(model::g_Log.m_nLength, model::kLogFrames - 1);

    EXPECT_TRUE(Replays(recorded)) << "in the session";

    const std::string log = dir / "drive.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), log, app::g_szModelPath, app::g_szModelName, "Land.x"), 0);
    Frames(30); // the world moves on
    model::LoadedLog loaded;
    ASSERT_EQ(model::LoadLogFile(W(), log, dir.Path(), nullptr, &loaded), 0);
    EXPECT_EQ(loaded.modelName, "Basic.txt");
    EXPECT_EQ(loaded.landName, "Land.x");
    EXPECT_TRUE(Replays(recorded)) << "from the file";

    // Saved again after loading, the file is the same.
    const std::string again = dir / "again.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), again, dir / "temp.txt", "Basic.txt", "Land.x"), 0);
    EXPECT_EQ(ReadFile(again), ReadFile(log));
}

TEST_F(LogTest, AModelWithALuaScriptReplaysBitForBit)
{
    // The script keeps its own counter and steers with the shared random sequence.
    std::string text = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    text += "Lua {\nframes = 0\nfunction OnFrame()\n  frames = frames + 1\n"
            "  if frames % 40 == 0 then STEER = math.random(-30, 30) end\n  SPEED = 900\nend\n}\n";
    Load("lua.txt", text);
    ASSERT_EQ(model::g_nModelScriptKind, 1);
    Frames(20);
    model::g_Log.m_nRequest = model::kLogRequestRecord;
    std::vector<uint64_t> recorded;
    for (int f = 0; f < 900; ++f) {
        Frame();
        recorded.push_back(WorldHash(W()));
    }
    model::g_Log.m_nRequest = model::kLogRequestStop;
    ASSERT_EQ(model::g_Log.m_nMode, model::kLogRecording);
    Frame(); // stops before its step: 900 frames recorded
    ASSERT_EQ(model::g_Log.m_nLength, 900);
    EXPECT_TRUE(Replays(recorded)) << "in the session";
    const std::string log = dir / "lua.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), log, app::g_szModelPath, "lua.txt", "Land.x"), 0);
    ASSERT_EQ(model::LoadLogFile(W(), log, dir.Path(), nullptr, nullptr), 0);
    EXPECT_TRUE(Replays(recorded)) << "from the file";
}

TEST_F(LogTest, BadLogsAreRefusedWithTheWorldUnchanged)
{
    LoadDefaultCar();
    Frames(5);
    model::g_Log.m_nRequest = model::kLogRequestRecord;
    Key(SDL_SCANCODE_UP, true);
    Frames(20);
    Key(SDL_SCANCODE_UP, false);
    model::g_Log.m_nRequest = model::kLogRequestStop;
    Frame();
    ASSERT_EQ(model::g_Log.m_nLength, 20);
    // Names with blanks and an empty land name read back whole.
    const std::string good = dir / "good.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), good, app::g_szModelPath, "My Car.txt", ""), 0);
    const std::string text = ReadFile(good);
    const size_t header = text.find("Log 1.3 {");
    ASSERT_NE(header, std::string::npos);
    const size_t number = text.find("0.", text.find("My Car.txt"));

    const struct {
        const char* name;
        std::string text;
        bool landFound;
    } cases[] = {
        {"truncated", text.substr(0, text.size() / 2), true},
        {"no header", text.substr(0, header) + "Lag" + text.substr(header + 3), true},
        {"wrong version", text.substr(0, header) + "Log 7.0 {" + text.substr(header + 9), true},
        {"garbage number", text.substr(0, number) + "x" + text.substr(number + 1), true},
        {"bad model", "Body { Core( \nMODELEND\n" + text.substr(header), true},
        {"no land", text, false},
    };
    const CVector3 where = Core().m_vPos;
    const int chips = W().m_nChips;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "bad.kxl", c.text);
        EXPECT_EQ(model::LoadLogFile(W(), dir / "bad.kxl", dir.Path(), [&](const std::string&) { return c.landFound; },
                                     nullptr),
                  model::kLogFailed);
        EXPECT_EQ(W().m_nChips, chips);
        EXPECT_EQ(std::memcmp(&Core().m_vPos, &where, sizeof where), 0);
        EXPECT_EQ(model::g_Log.m_nLength, 20);
    }
    EXPECT_EQ(model::LoadLogFile(W(), dir / "missing.kxl", dir.Path(), nullptr, nullptr), model::kLogFailed);

    model::LoadedLog loaded;
    ASSERT_EQ(model::LoadLogFile(W(), good, dir.Path(), nullptr, &loaded), 0);
    EXPECT_EQ(loaded.modelName, "My Car.txt");
    EXPECT_EQ(loaded.landName, "");
    EXPECT_EQ(model::g_Log.m_nLength, 20);
    // A second MODELEND line before the header is passed over.
    const std::string twice = text.substr(0, header) + "MODELEND\n" + text.substr(header);
    WriteFile(dir / "twice.kxl", twice);
    EXPECT_EQ(model::LoadLogFile(W(), dir / "twice.kxl", dir.Path(), nullptr, nullptr), 0);
}

TEST_F(LogTest, NumbersTheFixedFormatWouldLoseAreWrittenSoTheyReadBack)
{
    for (const float v : {0.0f, -0.0f, 1.5f, 1e-25f, -3.4e38f, 1e30f, 1.17549435e-38f, 0.1f}) {
        const std::string text = model::LogNumber(v);
        const float back = std::strtof(text.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
        EXPECT_GE(text.size(), 50u) << text; // a field of at least 50
    }
}

TEST_F(LogTest, ACourseIsTimedFromItsFirstCheckPointToItsLast)
{
    // Check points ahead of the car's nose (-z); the closing entry counts.
    WriteFile(dir / "c.kxg", "GAME 1.0\nflat.x\n"
                              "\"Sprint\"\n0,0.5,0,0\n1,1,1,1,0,1,0,0\n0\n"
                              "0,0.5,-1, 0,0,0, 3\n0,0.5,-8, 0,0,0, 3\n0,0.5,-16, 0,0,0, 3\n-9999,0,0, 0,0,0, 0\n"
                              "\"Short\"\n0,0.5,0,0\n1,1,1,1,0,1,0,0\n0\n"
                              "0,0.5,-1, 0,0,0, 3\n-9999,0,0, 0,0,0, 0\n\"END\"\n");
    ASSERT_TRUE(model::LoadGameData(dir / "c.kxg").has_value());
    ASSERT_EQ(model::g_aGameCourses[1].m_nCount, 4);
    ASSERT_EQ(model::g_aGameCourses[2].m_nCount, 2);
    for (const int course : {1, 2}) {
        SCOPED_TRACE(course);
        LoadDefaultCar();
        Frames(20);
        model::CCourseState& s = model::g_CourseState;
        s = model::CCourseState();
        s.m_nCourse = course;
        world::g_abRegulation[world::kRegScript] = 1;
        Frame();
        // Inside the first check point: the flags are imposed and the countdown holds the car.
        EXPECT_EQ(s.m_nNext, 1);
        EXPECT_EQ(s.m_nCountdown, model::kCourseCountdown - 1);
        EXPECT_EQ(s.m_nTimer, 0);
        EXPECT_EQ(world::g_abRegulation[world::kRegScript], 0) << "the course's S";
        Key(SDL_SCANCODE_UP, true);
        const CVector3 held = Core().m_vPos;
        Frames(model::kCourseCountdown - 2);
        EXPECT_LT((Core().m_vPos - held).Length(), 0.05f) << "held during the countdown";
        Frames(240);
        Key(SDL_SCANCODE_UP, false);
        EXPECT_EQ(s.m_nNext, s.m_nCourse == 1 ? 3 : 1);
        if (course == 1) {
            EXPECT_GT(s.m_nTimer, 10) << "counted from the end of the countdown to the third check point";
            EXPECT_LT(s.m_nTimer, 200);
        } else {
            EXPECT_EQ(s.m_nTimer, 0) << "two check points: finished at the start";
        }
        EXPECT_NE(s.m_nResultCode, 0u);
        const int32_t finished = s.m_nTimer;
        Frames(30);
        EXPECT_EQ(s.m_nTimer, finished) << "frozen after the finish";
    }
}
