// The frame's order and conditions over a recording stand-in of its steps, and the onboard
// views' places and pixel decoders.
#include "app/camera.h"
#include "app/render.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Defaults describe a fully drawn frame: running, scripts and regulations on, a window big enough
// for both onboard views. A test case names just what differs, as in {.paused = true}. Designated
// initialisers must follow the declaration order, so moving a field can stop the cases from
// compiling.
struct Conditions {
    bool stopped = false, paused = false, scripts = true, camera = true, scenario = true, dust = true, meter = true;
    // As the cases show, kind 0 runs the line script, 1 the Lua script and -1 neither.
    int kind = 0, players = 0, width = 640, height = 480;
};

// Answers the condition queries from a fixed Conditions and turns each drawing step into one word
// in the log. A whole frame can then be compared as a list of strings, with no device behind it.
class RecordingSteps : public app::FrameSteps {
public:
    explicit RecordingSteps(Conditions c) : c_(c) {}
    std::vector<std::string> log;
    // Public so that a test can set it after construction; it isn't one of the Conditions because
    // it is the result of a step.
    bool beginFails = false;

    bool Stopped() override { return c_.stopped; }
    bool Paused() override { return c_.paused; }
    bool ScriptRegulation() override { return c_.scripts; }
    bool CameraRegulation() override { return c_.camera; }
    bool HasScenarioState() override { return c_.scenario; }
    int ModelScriptKind() override { return c_.kind; }
    int RemotePlayers() override { return c_.players; }
    bool ShowDust() override { return c_.dust; }
    bool ShowMeter() override { return c_.meter; }
    int Width() override { return c_.width; }
    int Height() override { return c_.height; }

    void FirstFrame() override { log.push_back("first"); }
    void ClearAll() override { log.push_back("clear"); }
    bool BeginScene() override
    {
        // Logged before the result is returned, so a failed begin still shows in the log.
        log.push_back("begin");
        return !beginFails;
    }
    void CopyFrameValues() override { log.push_back("copy"); }
    // The event name becomes part of the entry, so OnMode and OnFrame can be told apart, as in
    // "scenario OnFrame".
    void ScenarioEvent(const char* name) override { log.push_back(std::string("scenario ") + name); }
    void ClearVariableMarks() override { log.push_back("marks"); }
    void UpdateCamera() override { log.push_back("camera"); }
    void ClearModelLines() override { log.push_back("lines"); }
    void ModelLuaFrame() override { log.push_back("lua"); }
    void RunLineScript() override { log.push_back("script"); }
    void MarkUserView() override { log.push_back("user view"); }
    void BaseStates() override { log.push_back("base"); }
    void World() override { log.push_back("world"); }
    void RemoteModels() override { log.push_back("remote"); }
    void TransparentPass() override { log.push_back("transparent"); }
    void OpaqueStates() override { log.push_back("opaque"); }
    void Particles() override { log.push_back("particles"); }
    void Bullets() override { log.push_back("bullets"); }
    void Compass() override { log.push_back("compass"); }
    void IdentityWorld() override { log.push_back("identity"); }
    void OnboardCamera() override { log.push_back("onboard"); }
    void ClearOnboardImage() override { log.push_back("onboard cleared"); }
    void FullViewport() override { log.push_back("full"); }
    void HudImages() override { log.push_back("hud images"); }
    void Hud() override { log.push_back("hud"); }
    void EndScene() override { log.push_back("end"); }

private:
    Conditions c_;
};

// The frame and camera code keeps its state in globals, so the fixture resets it before and after
// each test, and nothing leaks into other tests of the same program.
class RenderFrame : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The last two globals are written directly by tests below, so they are put back to zero here
    // too. Static, because the case loop calls it between cases as well.
    static void Reset()
    {
        app::ResetFrameState();
        app::ResetCameraState();
        app::g_bOnModeRequest = 0;
        app::g_nCourseCountdown = 0;
    }
    // A frame after the first (a stopped one, which only clears), whose log starts at the clear.
    static std::vector<std::string> Frame(Conditions c)
    {
        // Uses up the one-time "first" entry in a log that is thrown away. Later calls without a
        // Reset run this extra stopped frame too, which must leave pending state alone: the OnMode
        // test relies on the request surviving it.
        RecordingSteps first({.stopped = true});
        app::RunFrame(first);
        RecordingSteps steps(c);
        app::RunFrame(steps);
        return steps.log;
    }
};

using Log = std::vector<std::string>;

// The end of a frame with both onboard views and no remote players. Cases that change something
// inside it spell their list out instead.
const Log kTail = {"base", "world", "transparent", "opaque", "particles", "bullets", "compass", "identity", "onboard", "full",
                   "hud images", "hud", "end"};

// Takes the first list by value, so the shared head and tail stay unchanged from case to case.
Log Join(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(RenderFrame, StepsFollowTheirOrderAndConditions)
{
    // The steps up to the camera update, the same for each case that draws with a scenario state.
    const Log head = {"clear", "begin", "copy", "scenario OnFrame", "marks", "camera"};
    const struct {
        const char* name;
        Conditions c;
        // Kept outside Conditions because the count-down is a global, not something asked of the
        // steps.
        int countdown;
        Log expected;
    } cases[] = {
        {"line script", {}, 0, Join(Join(head, {"lines", "script"}), kTail)},
        {"Lua script", {.kind = 1}, 0, Join(Join(head, {"lines", "lua"}), kTail)},
        {"no model script", {.kind = -1}, 0, Join(Join(head, {"lines"}), kTail)},
        {"stopped: only the clear", {.stopped = true}, 0, {"clear"}},
        {"paused: the model script and its lines rest", {.paused = true}, 0, Join(head, kTail)},
        {"scripts off: lines cleared, no script", {.scripts = false}, 0, Join(Join(head, {"lines"}), kTail)},
        {"count-down: lines cleared, no script", {}, 5, Join(Join(head, {"lines"}), kTail)},
        {"no scenario state", {.scenario = false}, 0,
         Join({"clear", "begin", "copy", "marks", "camera", "lines", "script"}, kTail)},
        {"remote players between the world and the transparent pass", {.players = 2}, 0,
         Join(Join(head, {"lines", "script", "base", "world", "remote"}),
              {"transparent", "opaque", "particles", "bullets", "compass", "identity", "onboard", "full", "hud images", "hud",
               "end"})},
        {"no dust, no meters: no particles, compass or onboard camera; the world transform reset still", {.dust = false, .meter = false}, 0,
         Join(head, {"lines", "script", "base", "world", "transparent", "opaque", "bullets", "identity", "onboard cleared", "full",
                     "hud images", "hud", "end"})},
        {"camera regulation off", {.camera = false}, 0,
         Join(head, {"lines", "script", "base", "world", "transparent", "opaque", "particles", "bullets", "compass",
                     "identity", "onboard cleared", "full", "hud images", "hud", "end"})},
        {"395 wide: no onboard views, the image kept", {.width = 395}, 0,
         Join(head, {"lines", "script", "base", "world", "transparent", "opaque", "particles", "bullets",
                     "hud images", "hud", "end"})},
        {"489 wide: compass only, the image cleared", {.width = 489}, 0,
         Join(head, {"lines", "script", "base", "world", "transparent", "opaque", "particles", "bullets", "compass",
                     "identity", "onboard cleared", "full", "hud images", "hud", "end"})},
        {"70 high: no onboard views", {.height = 70}, 0,
         Join(head, {"lines", "script", "base", "world", "transparent", "opaque", "particles", "bullets",
                     "hud images", "hud", "end"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each case needs its own reset. It must come
        // before the count-down is set, since it zeroes that value.
        Reset();
        app::g_nCourseCountdown = c.countdown;
        EXPECT_EQ(Frame(c.c), c.expected);
    }
}

TEST_F(RenderFrame, FirstFrameOnceAndAFailedSceneStillDrawsTheHeadsUpPasses)
{
    RecordingSteps first({});
    app::RunFrame(first);
    EXPECT_EQ(first.log.front(), "first");
    EXPECT_EQ(std::count(first.log.begin(), first.log.end(), "first"), 1);
    RecordingSteps failed({});
    failed.beginFails = true;
    app::RunFrame(failed);
    // Copying, scenario events, camera and world are all skipped after a failed begin, yet the end
    // step is still called.
    EXPECT_EQ(failed.log, (Log{"clear", "begin", "hud images", "hud", "end"}));
}

TEST_F(RenderFrame, OnModeWaitsForAScenarioStateAndTheCameraIsUpdatedOnce)
{
    app::g_bOnModeRequest = 1;
    // Entries 0 to 2 are clear, begin and copy: without a scenario state the pending request adds
    // nothing and isn't used up.
    EXPECT_EQ(Frame({.scenario = false})[2], "copy");
    EXPECT_EQ(app::g_bOnModeRequest, 1) << "still pending";
    const Log log = Frame({});
    // Right after the copy and ahead of OnFrame; the request is then cleared, so it fires once.
    EXPECT_EQ(log[3], "scenario OnMode");
    EXPECT_EQ(log[4], "scenario OnFrame");
    EXPECT_EQ(app::g_bOnModeRequest, 0);
    // UpdateCamera only logs here, so the cleared flag comes from the frame code and not from the
    // step.
    EXPECT_EQ(app::g_bCameraDirty, 0);

    // A scenario line that already brought the camera up to date leaves the frame's own update out.
    class LineDrawingScenario : public RecordingSteps {
    public:
        using RecordingSteps::RecordingSteps;
        // Clears the flag in the middle of the frame, between the scenario event and the point
        // where the camera step would run.
        void ScenarioEvent(const char* name) override
        {
            RecordingSteps::ScenarioEvent(name);
            app::g_bCameraDirty = 0;
        }
    } steps(Conditions{});
    app::RunFrame(steps);
    EXPECT_EQ(std::count(steps.log.begin(), steps.log.end(), "camera"), 0);
}

// View type -1 gives the mark on its first frame only. A frame with type 2 logs none but arms it
// again, so the four calls give 1, 0, 0, 1.
TEST_F(RenderFrame, UserViewMarksTheMenuOnceUntilAMenuViewIsBack)
{
    app::g_nViewType = -1;
    // Frame doesn't reset the globals, so what one call leaves behind carries over to the next.
    auto marks = [] {
        const Log log = Frame({});
        return std::count(log.begin(), log.end(), "user view");
    };
    EXPECT_EQ(marks(), 1);
    EXPECT_EQ(marks(), 0);
    app::g_nViewType = 2;
    EXPECT_EQ(marks(), 0);
    app::g_nViewType = -1;
    EXPECT_EQ(marks(), 1);
}

// At 640 by 480 both views fit; the smaller sizes, where one or both drop out, are covered by the
// frame cases above.
TEST(OnboardViews, PlacesAndPixelDecoders)
{
    const app::OnboardViews v = app::PlaceOnboardViews(640, 480);
    EXPECT_TRUE(v.drawn);
    EXPECT_TRUE(v.cameraFits);
    EXPECT_EQ(v.compass.x, 245);
    EXPECT_EQ(v.compass.y, 409);
    EXPECT_EQ(v.camera.x, 151);
    EXPECT_EQ(v.camera.width, 64);

    const struct {
        uint16_t v565;
        // Five bits per channel with red at bit 10, green at bit 5 and blue at bit 0. Green loses
        // its lowest bit on the way from six bits, so 0x0020 gives 0 while 0x07E0 gives 31 << 5.
        int ccd;
    } packed[] = {{0xFFFF, 0x7FFF}, {0xF800, 31 << 10}, {0x07E0, 31 << 5}, {0x0020, 0}, {0x001F, 31}, {0, 0}};
    for (const auto& p : packed) EXPECT_EQ(app::CcdFrom565(p.v565), p.ccd) << std::hex << p.v565;
    const struct {
        uint32_t argb;
        int ccd;
    } wide[] = {{0xFFC8E6FF, 25 * 1024 + 28 * 32 + 31}, {0x00070707, 0}, {0xFF080000, 1024}, {0x12345678, 6 * 1024 + 10 * 32 + 15}};
    for (const auto& p : wide) EXPECT_EQ(app::CcdFromArgb(p.argb), p.ccd) << std::hex << p.argb;

    EXPECT_EQ(app::FogColour({200, 230, 255}, {1, 1, 1}), 0xFFC8E6FFu);
    // Each channel is scaled by its own factor and the fraction dropped: 200 * 0.5 is 100 (0x64),
    // 230 * 0.25 is 57.5 and becomes 57 (0x39). Alpha stays 0xFF.
    EXPECT_EQ(app::FogColour({200, 230, 255}, {0.5f, 0.25f, 0}), 0xFF643900u);
    // 300 - 256 is 44, or 0x2C: the value wraps and is not clamped to 255.
    EXPECT_EQ(app::FogColour({300, 0, 0}, {1, 1, 1}), 0xFF2C0000u) << "channels taken modulo 256";
}
