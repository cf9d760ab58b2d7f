#include "tests/app/frame_fixture.h"

#include "app/device_objects.h"
#include "model/chip_factory.h"
#include "model/game_data.h"
#include "model/log_file.h"
#include "script/chip_queries.h"
#include "script/lua_host.h"
#include "state_hash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>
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

// The whole log, 5,400 frames, takes over a minute in the sanitizer build: there the drive stops
// after its first 900 frames, which hold every key of it; the plain build that ./run test also
// makes drives the whole log.
#ifdef SANITIZER_BUILD
constexpr int kDriveFrames = 900;
#else
constexpr int kDriveFrames = model::kLogFrames;
#endif

} // namespace

class LogTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        world::g_abRegulation[world::kRegUnbreakable] = 0; // parts may break off
    }
    // Frames with the scripted keys until the recording stops by itself, or is stopped after
    // kDriveFrames; the hash of each.
    std::vector<uint64_t> RecordDrive()
    {
        std::vector<uint64_t> hashes;
        model::g_Log.m_nRequest = model::kLogRequestRecord;
        bool held[std::size(kDrive)] = {};
        for (int f = 0; f < kDriveFrames; ++f) {
            for (size_t d = 0; d < std::size(kDrive); ++d) {
                const bool on = f % kDrive[d].period >= kDrive[d].from && f % kDrive[d].period < kDrive[d].to;
                if (on != held[d]) Key(kDrive[d].key, on);
                held[d] = on;
            }
            Frame();
            hashes.push_back(WorldHash(W()));
        }
        if (model::g_Log.m_nMode == model::kLogRecording) {
            model::g_Log.m_nRequest = model::kLogRequestStop;
            Frame(); // stops before its step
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
    // A full log ends one frame short of its room.
    ASSERT_EQ(model::g_Log.m_nLength, std::min(kDriveFrames, model::kLogFrames - 1));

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

// The mesh number a log keeps of each chip is for drawing: edited by hand to a wheel's, a cowl's,
// an axle's or the core's, it leaves the played motion as recorded (a wheel is driven by its
// type, a cowl is never moved by its type).
TEST_F(LogTest, AHandEditedMeshNumberLeavesThePlayedMotionAsRecorded)
{
    LoadDefaultCar();
    Frames(20);
    model::g_Log.m_nRequest = model::kLogRequestRecord;
    std::vector<uint64_t> recorded;
    for (int f = 0; f < 40; ++f) {
        if (f == 5) Key(SDL_SCANCODE_UP, true);
        if (f == 25) Key(SDL_SCANCODE_LEFT, true);
        Frame();
        recorded.push_back(WorldHash(W()));
    }
    Key(SDL_SCANCODE_UP, false);
    Key(SDL_SCANCODE_LEFT, false);
    model::g_Log.m_nRequest = model::kLogRequestStop;
    Frame();
    const std::string log = dir / "drive.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), log, app::g_szModelPath, app::g_szModelName, "Land.x"), 0);
    const std::string text = ReadFile(log);

    for (const int mesh : {app::kMeshWheel, app::kMeshRlw, app::kMeshCowl0, app::kMeshAxle, app::kMeshCore}) {
        SCOPED_TRACE(mesh);
        // A chip's record has one line of three whole numbers: its mesh, no-shadow flag and root
        // flag. The chips' records come first after the log's head.
        std::string edited;
        int chips = 0;
        size_t at = 0;
        const size_t head = text.find("\nLog 1.3 {\n");
        ASSERT_NE(head, std::string::npos);
        while (at < text.size()) {
            const size_t end = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, end - at);
            int m = 0, shadow = 0, root = 0, used = 0;
            if (at > head && chips < W().m_nChips && std::sscanf(line.c_str(), "%d %d %d%n", &m, &shadow, &root, &used) == 3 &&
                used == static_cast<int>(line.size()) && line.find('.') == std::string::npos) {
                line = std::to_string(mesh) + " " + std::to_string(shadow) + " " + std::to_string(root);
                ++chips;
            }
            edited += line + (end < text.size() ? "\n" : "");
            at = end + 1;
        }
        ASSERT_EQ(chips, W().m_nChips);
        ASSERT_NE(edited, text);
        const std::string path = dir / "edited.kxl";
        WriteFile(path, edited);
        model::LoadedLog loaded;
        ASSERT_EQ(model::LoadLogFile(W(), path, dir.Path(), nullptr, &loaded), 0);
        EXPECT_EQ(W().m_apChips[0]->m_nMesh, mesh);
        EXPECT_TRUE(Replays(recorded));
    }
}

TEST_F(LogTest, AModelWithALuaScriptReplaysBitForBit)
{
    // The script sets up its own counter in OnInit and steers with the shared random sequence.
    std::string text = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    text += "Lua {\nfunction OnInit()\n  frames = 0\nend\nfunction OnFrame()\n  frames = frames + 1\n"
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
    EXPECT_EQ(script::g_nModelScriptError, 0) << script::g_szModelScriptError;
    model::g_Log.m_nRequest = model::kLogRequestStop;
    ASSERT_EQ(model::g_Log.m_nMode, model::kLogRecording);
    Frame(); // stops before its step: 900 frames recorded
    ASSERT_EQ(model::g_Log.m_nLength, 900);
    EXPECT_TRUE(Replays(recorded)) << "in the session";
    EXPECT_EQ(script::g_nModelScriptError, 0) << script::g_szModelScriptError;
    const std::string log = dir / "lua.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), log, app::g_szModelPath, "lua.txt", "Land.x"), 0);
    ASSERT_EQ(model::LoadLogFile(W(), log, dir.Path(), nullptr, nullptr), 0);
    EXPECT_TRUE(Replays(recorded)) << "from the file";
    EXPECT_EQ(script::g_nModelScriptError, 0) << script::g_szModelScriptError;
}

TEST_F(LogTest, PlayPlaysOrIsRefusedWithAMessageInEveryOrderOfRecordReloadGrowAndLoad)
{
    // Random runs of the operations that change the model or its log; a chip is added the way
    // the scenario's _ADDCHIP adds it, a reload builds the model file again as _RELOAD does.
    // Resets empty the log as in the program.
    struct DroppingHost : model::ModelResetHost {
        DroppingHost() { model::SetModelResetHost(this); }
        ~DroppingHost() override { model::SetModelResetHost(nullptr); }
        void ClearLogAndCountdown() override { model::DropLog(); }
    } dropping;
    enum Op { kRecord, kStop, kPlay, kGrow, kReload, kReloadOnLand, kSaveAndLoad, kRun, kOps };
    const char* const kNames[] = {"record", "stop", "play", "grow", "reload", "reload on land", "save and load", "run"};
    std::mt19937 rng(48);
    for (int run = 0; run < 24; ++run) {
        LoadDefaultCar();
        model::g_Log = model::CLogState();
        std::string trace = "run " + std::to_string(run) + ":";
        for (int step = 0; step < 10; ++step) {
            const int op = static_cast<int>(rng() % kOps);
            trace += std::string(" ") + kNames[op];
            SCOPED_TRACE(trace);
            model::CLogState& log = model::g_Log;
            switch (op) {
            case kRecord:
                log.m_nRequest = model::kLogRequestRecord;
                Frames(1 + static_cast<int>(rng() % 4));
                break;
            case kStop:
                log.m_nRequest = model::kLogRequestStop;
                Frame();
                break;
            case kPlay: {
                const int length = log.m_nMode == model::kLogRecording ? log.m_nFrame : log.m_nLength;
                const bool fits = model::LogFitsWorld(W());
                const size_t messages = host.dialogs.Calls().size();
                log.m_nRequest = model::kLogRequestPlay;
                Frame();
                if (length > 0 && fits) {
                    EXPECT_TRUE(log.m_nMode == model::kLogPlaying || length == 1) << "plays";
                } else if (length > 0 || log.m_bDropped) {
                    EXPECT_NE(log.m_nMode, model::kLogPlaying);
                    ASSERT_EQ(host.dialogs.Calls().size(), messages + 1) << "refused with a message";
                    EXPECT_EQ(host.dialogs.Calls().back().text, length > 0 ? app::kLogMisfit : app::kLogDropped);
                }
                break;
            }
            case kGrow: {
                const int chips = W().m_nChips;
                const model::MadeChild made =
                    model::MakeChildChip(W(), Core(), model::FindChipType("CHIP")->code, model::ChipSideOf('N'));
                ASSERT_NE(made.chip, nullptr);
                EXPECT_EQ(W().m_nChips, chips + 1);
                W().ResetTree(Core(), Core());
                Core().ComputeTreeCentre();
                break;
            }
            case kReload:
            case kReloadOnLand: {
                const CVector3 at = Core().m_vPos;
                ASSERT_EQ(model::LoadModelFile(app::g_szModelPath, false), 0);
                if (op == kReloadOnLand) model::ResetModelAt(W(), at.x, at.z, 0.0f);
                break;
            }
            case kSaveAndLoad: {
                const std::string path = dir / "order.kxl";
                ASSERT_EQ(model::SaveLogFile(W(), path, app::g_szModelPath, app::g_szModelName, "Land.x"), 0);
                if (model::LoadLogFile(W(), path, dir.Path(), nullptr, nullptr) == 0) {
                    app::g_szModelPath = dir / "temp.txt";
                    app::g_szModelName = "temp.txt";
                }
                break;
            }
            default: Frames(static_cast<int>(rng() % 8)); break; // playback may end and start again
            }
        }
    }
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
        {"a model without chips", "Val { }\nKey { }\nBody {\n}\nMODELEND\nLog 1.3 {\n1 1 1 1 0 1 1 0\nempty.txt\nLand.x\n0\n0 -1 0\n"
                                  "0 0 0\n0 0 0\n0 0 0\n0 0 0\n-1\n}\n", true},
        {"a cut start state", text.substr(0, text.find("\n", text.find("My Car.txt")) + 200), true},
    };
    const CVector3 where = Core().m_vPos;
    const int chips = W().m_nChips;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "bad.kxl", c.text);
        EXPECT_EQ(model::LoadLogFile(W(), dir / "bad.kxl", dir.Path(), [&](const std::string&) { return c.landFound; },
                                     nullptr),
                  model::kLogFailed);
        ASSERT_EQ(W().m_nChips, chips);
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

    // A good log padded past the bound is refused unread; padded to the bound, it loads.
    const std::string padded = dir / "padded.kxl";
    for (const auto& [size, loads] : {std::pair{model::kMaxLogBytes + 1, false}, {model::kMaxLogBytes, true}}) {
        WriteFile(padded, text);
        ASSERT_EQ(truncate(padded.c_str(), static_cast<off_t>(size)), 0); // zero bytes, sparse on disk
        EXPECT_EQ(model::LoadLogFile(W(), padded, dir.Path(), nullptr, nullptr) == 0, loads) << size;
    }
}

TEST_F(LogTest, LogsCutInTheirKeysAndModelsTheCheckingReadRefusesLoad)
{
    // A model with a cowl that holds a chip, which only a checking read refuses, and a script
    // line ending in the word that ends a log's model text.
    std::string car = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    const std::string lamp = "N:Chip(color=#8080FF) {\n";
    ASSERT_NE(car.find(lamp), std::string::npos);
    car.replace(car.find(lamp), lamp.size(), lamp + "N:Cowl() {\nN:Chip() {\n}\n}\n");
    const std::string model = car + "Lua {\nfunction OnFrame()\n  SPEED = 600 --MODELEND\nend\n}\n";
    Load("odd.txt", model);
    ASSERT_EQ(model::LoadModelFile(app::g_szModelPath, true), model::kModelCowlOnCowl);
    Frames(5);
    model::g_Log.m_nRequest = model::kLogRequestRecord;
    Key(SDL_SCANCODE_UP, true);
    Frames(10);
    Key(SDL_SCANCODE_LEFT, true);
    Frames(10);
    Key(SDL_SCANCODE_UP, false);
    Key(SDL_SCANCODE_LEFT, false);
    model::g_Log.m_nRequest = model::kLogRequestStop;
    Frame();
    ASSERT_EQ(model::g_Log.m_nLength, 20);
    const std::vector<int32_t> keys(&model::g_Log.m_anKeys[0][0], &model::g_Log.m_anKeys[20][0]);
    const std::string log = dir / "odd.kxl";
    ASSERT_EQ(model::SaveLogFile(W(), log, app::g_szModelPath, "odd.txt", "Land.x"), 0);
    const std::string text = ReadFile(log);
    ASSERT_EQ(model::LoadLogFile(W(), log, dir.Path(), nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(dir / "temp.txt"), model);
    EXPECT_EQ(model::g_Log.m_nLength, 20);
    const CVector3 start = Core().m_vPos;

    // Cut anywhere after the start state: what the file holds is taken, the keys up to the last
    // complete frame.
    const std::string zeros = "0.000000 0.000000 0.000000\n";
    const size_t keysAt = text.rfind(zeros) + zeros.size();
    // From the start of the camera line, which follows the course values.
    const size_t courseEnd = text.rfind('\n', keysAt - 3 * zeros.size() - 2) + 1;
    std::vector<size_t> cuts;
    for (size_t cut = courseEnd; cut <= text.size(); cut += 3) cuts.push_back(cut);
    for (size_t at = text.find('\n', keysAt); at != std::string::npos; at = text.find('\n', at + 1))
        cuts.push_back(at);
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(text.size()));
        const std::string part = text.substr(0, cut);
        int values = 0;
        for (size_t i = keysAt; i < part.size(); ++i) values += part[i] == '0' || part[i] == '1';
        const int frames = std::min(values / model::kModelKeys, 20);
        WriteFile(dir / "cut.kxl", part);
        Frames(2);
        ASSERT_EQ(model::LoadLogFile(W(), dir / "cut.kxl", dir.Path(), nullptr, nullptr), 0);
        EXPECT_EQ(model::g_Log.m_nLength, frames);
        EXPECT_EQ(std::memcmp(&Core().m_vPos, &start, sizeof start), 0) << "the start state is the recording's";
        for (int f = 0; f < frames; ++f)
            EXPECT_EQ(std::memcmp(model::g_Log.m_anKeys[f], &keys[static_cast<size_t>(f * model::kModelKeys)],
                                  sizeof model::g_Log.m_anKeys[f]),
                      0)
                << "frame " << f;
    }
}

TEST_F(LogTest, AScriptThatSetsAVariableNowAndThenReplaysFromAnyStart)
{
    // A variable the script set in the frame before a start is not relaxed in the start's frame;
    // the log does not hold those marks, so recording and playback must start alike whether or
    // not the script set it just before.
    const ModelLuaStatesBuilt luaStates;
    const std::string car = ReadFile(std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt");
    std::mt19937 rng(11);
    for (int run = 0; run < 12; ++run) {
        const int every = 2 + static_cast<int>(rng() % 6), before = 3 + static_cast<int>(rng() % 12);
        const int length = 10 + static_cast<int>(rng() % 30);
        SCOPED_TRACE("steered every " + std::to_string(every) + " frames, recording from frame " + std::to_string(before) +
                     " for " + std::to_string(length));
        Load("steer.txt", car + "Lua {\nfunction OnFrame()\n  frames = (frames or 0) + 1\n  if frames % " +
                              std::to_string(every) + " == 0 then STEER = 30 end\n  SPEED = 900\nend\n}\n");
        ASSERT_EQ(model::g_nModelScriptKind, 1);
        model::g_Log = model::CLogState();
        Frames(before);
        model::g_Log.m_nRequest = model::kLogRequestRecord;
        std::vector<uint64_t> recorded;
        for (int f = 0; f < length; ++f) {
            Frame();
            recorded.push_back(WorldHash(W()));
        }
        model::g_Log.m_nRequest = model::kLogRequestStop;
        EXPECT_TRUE(Replays(recorded));
    }
}

TEST_F(LogTest, RecordLeavesWhatTheUserSeesAndItsPlaybackStartsFromIt)
{
    // An arm firing at the land: its charge, the shots in flight and the dirt they raise.
    const std::string arm = "Val { SHOT(default=50000, max=100000) }\nKey { }\nBody {\n Core() {\n"
                            "  N:Chip(angle=40) {\n   N:Arm(option=50000, power=SHOT) { }\n  }\n }\n}\n";
    // Everything a user sees of the chips and the pools, bit for bit.
    const auto seen = [] {
        StateHash h;
        for (int i = 0; i < W().m_nChips; ++i) {
            const CChip& c = *W().m_apChips[i];
            h.Mix(c.m_fEnergy);
            h.Mix(c.m_fDurability);
            for (const int32_t n : c.m_anHits) h.Mix(n);
        }
        for (const world::CParticlePool* p : {world::g_pDustPool, world::g_pSplashPool, world::g_pJetPool})
            for (int i = 0; i < p->m_nCapacity; ++i) {
                h.Mix(p->m_pItems[i].m_vPos);
                h.Mix(p->m_pItems[i].m_fLife);
            }
        for (int i = 0; i < world::g_pBulletPool->m_nCapacity; ++i) {
            h.Mix(world::g_pBulletPool->m_pItems[i].m_vPos);
            h.Mix(world::g_pBulletPool->m_pItems[i].m_fRange);
        }
        return h.Value();
    };
    std::mt19937 rng(3);
    for (int run = 0; run < 3; ++run) {
        const int before = 5 + static_cast<int>(rng() % 40);
        SCOPED_TRACE("recording from frame " + std::to_string(before));
        Load("arm.txt", arm);
        model::g_Log = model::CLogState();
        Frames(before);
        W().m_apChips[1]->m_fDurability = 777.0f; // as a hit leaves it
        W().m_apChips[1]->m_anHits[world::kHitBullet] = 2;
        int shots = 0;
        for (int i = 0; i < world::g_pBulletPool->m_nCapacity; ++i) shots += world::g_pBulletPool->m_pItems[i].m_fRange > 0;
        const uint64_t was = seen();
        model::StartRecording(W(), 0);
        EXPECT_EQ(seen(), was) << "with " << shots << " shots in flight";
        EXPECT_EQ(W().m_apChips[1]->m_fDurability, 777.0f);

        std::vector<uint64_t> recorded, pools;
        for (int f = 0; f < 60; ++f) {
            Frame();
            recorded.push_back(WorldHash(W()));
            pools.push_back(seen());
        }
        model::g_Log.m_nRequest = model::kLogRequestStop;
        Frame();
        model::g_Log.m_nRequest = model::kLogRequestPlay;
        for (int f = 0; f < 60; ++f) {
            Frame();
            ASSERT_EQ(WorldHash(W()), recorded[static_cast<size_t>(f)]) << "frame " << f;
            ASSERT_EQ(seen(), pools[static_cast<size_t>(f)]) << "frame " << f;
        }
    }
}

TEST_F(LogTest, RecordLeavesAPartThatAScriptCutOffRunningAsItRan)
{
    // A jet that a script cuts off: with _BYE (state 1) its power runs down, with _SPLIT
    // (state 0) it keeps it. Record must not stop it (state 2).
    const std::string jet = "Val { }\nKey { }\nBody {\n Core() {\n"
                            "  N:Chip() {\n   N:Jet(power=20000) { }\n  }\n }\n}\n";
    for (const int state : {0, 1}) {
        std::vector<float> powers[2];
        for (const bool record : {false, true}) {
            SCOPED_TRACE("state " + std::to_string(state) + (record ? ", recorded" : ""));
            Load("jet.txt", jet);
            model::g_Log = model::CLogState();
            Frames(5);
            ASSERT_EQ(script::CutOffChip(*W().m_apChips[2], 2, state), 1.0);
            Frames(3);
            if (record) model::g_Log.m_nRequest = model::kLogRequestRecord;
            for (int f = 0; f < 20; ++f) {
                Frame();
                powers[record].push_back(W().m_apChips[2]->m_fPower);
                ASSERT_EQ(W().m_apChips[2]->m_nState, state) << "frame " << f;
            }
            EXPECT_EQ(model::g_Log.m_nMode, record ? model::kLogRecording : model::kLogIdle);
        }
        EXPECT_EQ(powers[1], powers[0]) << "state " << state;
        EXPECT_NE(powers[1].back(), 0.0f) << "state " << state;
    }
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
    ASSERT_TRUE(model::LoadGameData(dir / "c.kxg").ok());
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
