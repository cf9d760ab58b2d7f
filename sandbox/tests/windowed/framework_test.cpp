/*
 * Drives a real window through scripted scenarios and checks what the framework did: which
 * life-cycle hooks ran and in which order, which commands, dialogs, key presses and dropped files
 * arrived, and what was drawn. Apart from the table test of the frame limiter, each test needs a
 * display. It sets up a RecordingApp with callbacks first and then calls Create; except in the
 * test of failed starts, Run follows. The callbacks act as the script: they compare the frame
 * counter or a step index, push SDL events or post commands, and finally ask for the close,
 * without which Run would go on. What they note in captured locals and in the app's own records is
 * mostly checked after Run has returned.
 */
#include "app/menu_resources.h"
#include "platform/clock.h"
#include "platform/windowed/image_file.h"
#include "platform/windowed/ui_fonts.h"
#include "require_display.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"
#include "wait_until.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <imgui.h>

using platform::AppFramework;

namespace {

// Keeps the ids it receives, so a test holding the shared pointer can still read them after the
// dialog has closed. Command 1 closes it; the id is stored before Close, so the closing command is
// in the list too.
class NoteDialog : public platform::ModelessDialog {
public:
    NoteDialog() : ModelessDialog("Note") {}
    void Draw() override { ImGui::TextUnformatted("A modeless dialog"); }
    void OnCommand(int id) override
    {
        commands.push_back(id);
        if (id == 1) Close();
    }
    std::vector<int> commands;
};

} // namespace


TEST(AppFramework, RunsLimitedFramesWithMenuDialogAndScreenshotThenClosesInOrder)
{
    REQUIRE_DISPLAY();
    TempFolder dir;
    const std::string shot = dir / "window.png";
    RecordingApp app;
    app.LimidFPS = 33;
    app.stopAfter = 60;
    std::shared_ptr<NoteDialog> dialog;
    // The dialog's life is spread over frames: opened in 5, sent its command in 10, and gone from
    // the open list by 12. The picture is asked for in 30, well before the app stops at 60.
    app.onFrame = [&](RecordingApp& a) {
        if (a.frames == 5) {
            dialog = std::make_shared<NoteDialog>();
            a.OpenDialog(dialog);
        }
        if (a.frames == 10) dialog->Post(1); // its OK button
        if (a.frames == 12) {
            EXPECT_TRUE(a.OpenDialogs().empty());
        }
        if (a.frames == 30) a.RequestScreenshot(shot);
    };
    ASSERT_EQ(app.Create(), 0);
    // Create alone runs the three starting hooks; Run adds the closing ones, which is why the list
    // is compared again further down.
    EXPECT_EQ(app.hooks, (std::vector<std::string>{"OneTimeSceneInit", "InitDeviceObjects", "RestoreDeviceObjects"}));
    EXPECT_EQ(app.BackBufferWidth(), 320);
    EXPECT_EQ(app.BackBufferHeight(), 240); // the menu bar lies outside the 3D area
    // Kept now, since the height of the picture is checked against it after Run has ended.
    const int menuHeight = app.MenuBarHeight();
    EXPECT_GE(menuHeight, 13);

    const uint32_t start = platform::TimeMs();
    EXPECT_EQ(app.Run(), 0);
    const uint32_t elapsed = platform::TimeMs() - start;

    EXPECT_EQ(app.frames, 60);
    // Sixty frames have 59 gaps between them, so at 33 ms each the run takes at least 59 * 33 =
    // 1947 ms.
    EXPECT_GE(elapsed, 59u * 33u);
    EXPECT_LT(elapsed, 60000u); // bounded, however loaded the machine
    EXPECT_EQ(dialog->commands, std::vector<int>{1});
    EXPECT_EQ(app.hooks, (std::vector<std::string>{"OneTimeSceneInit", "InitDeviceObjects", "RestoreDeviceObjects",
                                                   "InvalidateDeviceObjects", "DeleteDeviceObjects", "FinalCleanup"}));
    EXPECT_GT(app.Fps(), 0.0f);
    // A limit of 33 ms allows about 30.3 frames a second; 32 leaves a little room for how the rate
    // is measured.
    EXPECT_LE(app.Fps(), 32.0f);

    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, image));
    EXPECT_EQ(image.width, 320);
    // The picture is of the whole window, so the menu bar's rows come on top of the 240 rows of
    // the 3D area.
    EXPECT_EQ(image.height, 240 + menuHeight);
    // The 3D area shows the clear colour; the menu bar above it does not.
    EXPECT_EQ(image.pixels[static_cast<size_t>(image.height - 1) * image.width], 0xFF204060u);
    // Column 200 of row 2. The bar was checked to be at least 13 rows high, so this pixel lies
    // inside it.
    EXPECT_NE(image.pixels[static_cast<size_t>(image.width) * 2 + 200], 0xFF204060u);
}

TEST(FrameLimiter, WaitsTheRestOfTheLimitAcrossTheClocksWrap)
{
    // The time passed is now - last in unsigned 32-bit arithmetic, which stays right when the
    // clock wraps: from 0xFFFFFFF0 to 5 is 21 ms, so 33 - 21 = 12 ms are left to sleep, while from
    // 0xFFFFFFF0 to 20 is 36 ms and the frame is due. Exactly 33 ms counts as due, and a limit of
    // 0 makes a frame due at once.
    const struct {
        uint32_t now, last;
        unsigned limit;
        bool due;
        uint32_t sleep;
    } cases[] = {
        {1000, 990, 33, false, 23}, {1023, 990, 33, true, 0},   {1100, 990, 33, true, 0},
        {990, 990, 0, true, 0},     {5, 0xFFFFFFF0u, 33, false, 12}, {20, 0xFFFFFFF0u, 33, true, 0},
        {33, 0, 33, true, 0},       {0, 0, 33, false, 33},
    };
    for (const auto& c : cases) {
        const platform::FrameTiming t = platform::LimitFrame(c.now, c.last, c.limit);
        EXPECT_EQ(t.due, c.due) << c.now << " " << c.last;
        EXPECT_EQ(t.sleepMs, c.sleep) << c.now << " " << c.last;
    }
}

TEST(AppFramework, PauseIsNestedAndStopsFramesWhileCommandsGoOn)
{
    REQUIRE_DISPLAY();
    RecordingApp app;
    app.LimidFPS = 0;
    int framesWhenCommandArrived = -1;
    // Two pauses and one resume leave a count of 1, so the app is still paused when this frame
    // ends. Only the command posted here can wake it, which shows that commands are handled
    // without frames.
    app.onFrame = [](RecordingApp& a) {
        if (a.frames == 2) {
            a.Pause(true);
            a.Pause(true);
            a.Pause(false);
            EXPECT_EQ(a.PauseCount(), 1);
            EXPECT_FALSE(a.IsActive());
            a.PostCommand(7);
        }
        if (a.frames == 5) a.PostClose();
    };
    app.onCommand = [&](RecordingApp& a, int id) {
        if (id != 7) return;
        // Must still be 2, the frame that paused: a higher number would mean that frames went on
        // during the pause.
        framesWhenCommandArrived = a.frames;
        a.Pause(false);
        // The first resume brings the count from 1 to 0 and this one is surplus. If the count went
        // to -1, a later single pause would not stop the frames.
        a.Pause(false); // more resumes than pauses stay at zero
        EXPECT_EQ(a.PauseCount(), 0);
        EXPECT_TRUE(a.IsActive());
    };
    ASSERT_EQ(app.Create(), 0);
    app.Run();
    EXPECT_EQ(framesWhenCommandArrived, 2);
    EXPECT_EQ(app.frames, 5);
}

TEST(AppFramework, ExitCommandAndWindowCloseRunTheClosingHooksOnce)
{
    REQUIRE_DISPLAY();
    // The same expectations hold for both ways out: the window's quit event and the Exit command.
    for (const bool byWindow : {false, true}) {
        RecordingApp app;
        app.LimidFPS = 0;
        app.onFrame = [&](RecordingApp& a) {
            if (a.frames != 3) return;
            if (byWindow) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            } else {
                a.PostCommand(platform::kCommandExit);
            }
        };
        ASSERT_EQ(app.Create(), 0);
        app.Run();
        EXPECT_EQ(app.frames, 3) << byWindow;
        // Counted as well as checked for being last, since a clean-up that ran twice would also
        // end with this hook.
        EXPECT_EQ(std::count(app.hooks.begin(), app.hooks.end(), "FinalCleanup"), 1) << byWindow;
        EXPECT_EQ(app.hooks.back(), "FinalCleanup");
    }
}

TEST(AppFramework, ResizeAndFullScreenResetTheDevice)
{
    REQUIRE_DISPLAY();
    RecordingApp app;
    app.LimidFPS = 0;
    std::vector<std::string> afterResize, afterToggle;
    // Frames go on until the window system has told of the size change.
    int seen = 0;
    std::chrono::steady_clock::time_point asked;
    app.onFrame = [&](RecordingApp& a) {
        if (a.frames == 2) {
            // Drops the hooks of the start, so that only those caused by the resize are collected.
            a.hooks.clear();
            // The window's size includes the menu bar, so its height is added to get a 3D area of
            // exactly 400 x 300.
            SDL_SetWindowSize(a.Window(), 400, 300 + a.MenuBarHeight());
            asked = std::chrono::steady_clock::now();
        }
        // Giving up after the bound also sets seen, so the size checks below then fail instead of
        // the test running on for ever.
        if (a.frames > 2 && seen == 0 &&
            (a.BackBufferWidth() == 400 || std::chrono::steady_clock::now() - asked > test_wait::Bound()))
            seen = a.frames;
        if (seen == 0) platform::SleepMs(5);
        // Runs in the same frame that set seen. The hooks are copied and cleared before the toggle
        // is posted, which keeps the two resets apart.
        if (a.frames == seen) {
            afterResize = a.hooks;
            EXPECT_EQ(a.BackBufferWidth(), 400);
            EXPECT_EQ(a.BackBufferHeight(), 300);
            EXPECT_EQ(a.ClientWidth(), 400);
            EXPECT_EQ(a.ClientHeight(), 300);
            a.hooks.clear();
            a.PostCommand(platform::kCommandToggleFullscreen);
        }
        if (seen > 0 && a.frames == seen + 1) {
            afterToggle = a.hooks;
            EXPECT_FALSE(a.IsWindowed());
            EXPECT_EQ(a.MenuBarHeight(), 0); // no menu bar in full-screen
            a.PostCommand(platform::kCommandToggleFullscreen);
        }
        if (seen > 0 && a.frames == seen + 2) {
            EXPECT_TRUE(a.IsWindowed());
            a.PostClose();
        }
    };
    ASSERT_EQ(app.Create(), 0);
    app.Run();
    const std::vector<std::string> reset{"InvalidateDeviceObjects", "RestoreDeviceObjects"};
    EXPECT_EQ(afterResize, reset);
    ASSERT_GE(afterToggle.size(), 2u);
    // Only the first two hooks are compared, so further ones after the first reset are accepted
    // here, unlike after the resize.
    EXPECT_EQ(std::vector<std::string>(afterToggle.begin(), afterToggle.begin() + 2), reset);
    EXPECT_TRUE(app.Scripted().Calls().empty()); // no error shown
}

TEST(AppFramework, FailedStartRunsTheMatchingCleanUpAndShowsAnError)
{
    REQUIRE_DISPLAY();
    using Hooks = std::vector<std::string>;
    // The expected clean-up depends on how far the start came. A failing restore undoes all three
    // stages, a device set-up that throws skips the device clean-up, and a scene start that fails
    // or throws leaves just FinalCleanup. An empty failIn or throwIn means that the case does not
    // use it.
    const struct {
        const char* how;
        int failRestore;
        std::string failIn, throwIn;
        Hooks hooks;
    } cases[] = {
        {"restore fails", 1, "", "",
         {"OneTimeSceneInit", "InitDeviceObjects", "RestoreDeviceObjects", "InvalidateDeviceObjects",
          "DeleteDeviceObjects", "FinalCleanup"}},
        {"scene start fails", 0, "OneTimeSceneInit", "", {"OneTimeSceneInit", "FinalCleanup"}},
        {"scene start throws", 0, "", "OneTimeSceneInit", {"OneTimeSceneInit", "FinalCleanup"}},
        {"device objects throw", 0, "", "InitDeviceObjects", {"OneTimeSceneInit", "InitDeviceObjects", "FinalCleanup"}},
    };
    for (const auto& c : cases) {
        RecordingApp app;
        app.failRestore = c.failRestore;
        app.failIn = c.failIn;
        app.throwIn = c.throwIn;
        EXPECT_LT(app.Create(), 0) << c.how;
        EXPECT_EQ(app.hooks, c.hooks) << c.how;
        // Exactly one message per failure. It is an ASSERT because the lines below index the first
        // call.
        ASSERT_EQ(app.Scripted().Calls().size(), 1u) << c.how;
        EXPECT_EQ(app.Scripted().Calls()[0].icon, platform::MessageIcon::Error) << c.how;
        if (!c.throwIn.empty()) {
            // The user must see the exception's own text, which names the hook that threw, such as
            // "OneTimeSceneInit broke".
            EXPECT_NE(app.Scripted().Calls()[0].text.find(c.throwIn + " broke"), std::string::npos) << c.how;
        }
    }
}

TEST(AppFramework, AnExceptionInAFrameIsShownAndClosesThroughTheCleanUp)
{
    REQUIRE_DISPLAY();
    for (const bool inRender : {false, true}) {
        RecordingApp app;
        app.LimidFPS = 0;
        // Captures nothing, so the same function can serve as either callback. The frame counter
        // is 3 in both, which lets one set of checks cover an update and a render that throw.
        const auto broke = [](RecordingApp& a) {
            if (a.frames == 3) throw std::runtime_error("frame broke");
        };
        if (inRender) app.onRender = broke;
        else app.onFrame = broke;
        ASSERT_EQ(app.Create(), 0);
        // The exception must not leave Run, and the result is still 0; the failure shows only in
        // the message.
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.frames, 3) << "no frame after the failure";
        ASSERT_FALSE(app.hooks.empty());
        EXPECT_EQ(app.hooks.back(), "FinalCleanup") << inRender;
        ASSERT_EQ(app.Scripted().Calls().size(), 1u) << inRender;
        EXPECT_NE(app.Scripted().Calls()[0].text.find("frame broke"), std::string::npos) << inRender;
    }
}

TEST(AppFramework, EscClosesAnOpenMenuAndNothingElse)
{
    REQUIRE_DISPLAY();
    RecordingApp app;
    // The real shortcut tables are installed, so that a key getting past the open menu would turn
    // up in app.commands.
    app.SetAccelerators(app::MainAccelerators(), app::DialogAccelerators());
    app.LimidFPS = 0;
    // A dialog is drawn in every frame, also while the open menu holds the frames still: it
    // presses the keys once the menu is open.
    struct Probe : platform::ModelessDialog {
        Probe() : ModelessDialog("Probe") {}
        void Draw() override
        {
            ImGui::TextUnformatted("probe");
            if (each) each();
        }
        // Called on each draw when set; an empty function is skipped, as calling it would throw.
        std::function<void()> each;
    };
    auto probe = std::make_shared<Probe>();
    int openFrames = 0, closedFrames = 0;
    bool sawMenu = false;
    // Counts the frames with the menu open and, once it has been seen, those after it closed. The
    // keys go out exactly once, in the third open frame, with F4 ahead of Esc so that the menu is
    // still open when the shortcut arrives. The five closed frames give a wrongly handled key time
    // to show its effect before the close.
    probe->each = [&] {
        if (app.MenuOpen()) {
            sawMenu = true;
            if (++openFrames == 3) {
                PushKey(SDLK_F4, true); // a shortcut: not while the menu is open
                PushKey(SDLK_ESCAPE, true);
            }
        } else if (sawMenu && ++closedFrames == 5) {
            app.PostClose();
        }
    };
    // The dialog is opened first, since it does the key presses. The pointer is moved three frames
    // ahead of the click, so the bar has drawn with it in place.
    app.onFrame = [&](RecordingApp& a) {
        if (a.frames == 2) a.OpenDialog(probe);
        if (a.frames == 4) {
            // A click on the first title of the menu bar opens its menu.
            SDL_RaiseWindow(a.Window());
            SDL_SetWindowInputFocus(a.Window());
            SDL_WarpMouseInWindow(a.Window(), 12, a.MenuBarHeight() / 2);
        }
        if (a.frames == 7) PushClick(a.Window(), 12, a.MenuBarHeight() / 2);
        if (a.frames == 400) a.PostClose(); // bounded if the menu never opened
    };
    ASSERT_EQ(app.Create(), 0);
    app.Run();
    EXPECT_TRUE(sawMenu) << "the click did not open the menu";
    EXPECT_EQ(closedFrames, 5) << "Esc left the menu open, or closed the program";
    EXPECT_TRUE(app.commands.empty()) << "no shortcut or Exit while the menu had the keyboard";
}

TEST(AppFramework, EscLeavesNoMenuTitleHighlightedAndTheDialogKeepsTheKeyboard)
{
    REQUIRE_DISPLAY();
    // Asks to be closed by Esc, so an Esc that reached past the open menu would close it and be
    // noticed.
    struct Closer : platform::ModelessDialog {
        Closer() : ModelessDialog("Closer") {}
        void Draw() override { ImGui::TextUnformatted("closes on Esc"); }
        bool ClosesOnEscape() const override { return true; }
    };
    for (const bool withDialog : {false, true}) {
        SCOPED_TRACE(withDialog ? "a dialog had the keyboard" : "no dialog");
        TempFolder dir;
        RecordingApp app;
        app.SetAccelerators(app::MainAccelerators(), app::DialogAccelerators());
        app.LimidFPS = 0;
        auto dialog = std::make_shared<Closer>();
        // Pictures of the window: the pointer away from the bar, resting on the first title after
        // Esc closed its menu, and moved a little along that title.
        const std::string away = dir / "away.png", resting = dir / "resting.png", moved = dir / "moved.png";
        // Where the pointer was last sent. pointerThere compares it with what ImGui has taken in,
        // as a warp only shows there once its event has been handled.
        int pointerX = 0, pointerY = 0;
        const auto pointerThere = [&] {
            const ImVec2 p = ImGui::GetIO().MousePos;
            return p.x == static_cast<float>(pointerX) && p.y == static_cast<float>(pointerY);
        };
        const auto movePointer = [&](RecordingApp& a, int x, int y) {
            pointerX = x;
            pointerY = y;
            SDL_WarpMouseInWindow(a.Window(), x, y);
        };
        // Each step waits for its condition, then acts; checked once a frame, also while the
        // open menu holds the frames still.
        struct Step {
            // Shown in the failure message when the script gets stuck at this step.
            const char* waitsFor;
            std::function<bool(RecordingApp&)> ready;
            std::function<void(RecordingApp&)> act;
        };
        const auto pressEsc = [](RecordingApp&) {
            PushKey(SDLK_ESCAPE, true);
            PushKey(SDLK_ESCAPE, false);
        };
        // One script for both passes: three pictures of the bar, with the menu opened and closed
        // by Esc between them. Conditions are used in place of frame numbers because focus,
        // pointer moves and writing a picture take an unknown number of frames.
        const std::vector<Step> steps = {
            {"the first frames", [](RecordingApp&) { return ImGui::GetFrameCount() >= 3; },
             [&](RecordingApp& a) {
                 SDL_RaiseWindow(a.Window());
                 SDL_SetWindowInputFocus(a.Window());
                 if (withDialog) a.OpenDialog(dialog);
                 movePointer(a, 300, 200);
             }},
            {"the pointer away, the dialog with the keyboard",
             [&](RecordingApp&) { return pointerThere() && (!withDialog || dialog->HasFocus()); },
             [&](RecordingApp& a) { a.RequestScreenshot(away); }},
            {"the first picture", [&](RecordingApp&) { return std::filesystem::exists(away); },
             [&](RecordingApp& a) { movePointer(a, 12, a.MenuBarHeight() / 2); }},
            {"the pointer on the title", [&](RecordingApp&) { return pointerThere(); },
             [&](RecordingApp& a) { PushClick(a.Window(), pointerX, pointerY); }},
            {"the menu open", [](RecordingApp& a) { return a.MenuOpen(); }, pressEsc},
            {"the menu closed", [](RecordingApp& a) { return !a.MenuOpen(); },
             [&](RecordingApp& a) { a.RequestScreenshot(resting); }},
            // A click that does not move the pointer still opens the menu.
            {"the second picture", [&](RecordingApp&) { return std::filesystem::exists(resting); },
             [&](RecordingApp& a) { PushClick(a.Window(), pointerX, pointerY); }},
            {"the menu open again", [](RecordingApp& a) { return a.MenuOpen(); }, pressEsc},
            {"the menu closed again", [](RecordingApp& a) { return !a.MenuOpen(); },
             [&](RecordingApp& a) { movePointer(a, 14, a.MenuBarHeight() / 2); }},
            {"the pointer moved", [&](RecordingApp&) { return pointerThere(); },
             [&](RecordingApp& a) { a.RequestScreenshot(moved); }},
            {"the third picture, the dialog with the keyboard again",
             [&](RecordingApp&) {
                 // A dialog that was closed by mistake also lets the step go on, so the check
                 // below can report it at once instead of the script waiting for the deadline.
                 return std::filesystem::exists(moved) && (!withDialog || dialog->HasFocus() || !dialog->IsOpen());
             },
             [&](RecordingApp& a) {
                 if (!withDialog) return;
                 EXPECT_TRUE(dialog->IsOpen()) << "the Esc that closed the menu closed the dialog too";
                 pressEsc(a); // the dialog's, not the program's Exit
             }},
            {"the dialog closed", [&](RecordingApp& a) { return a.OpenDialogs().empty(); },
             [](RecordingApp& a) { a.PostClose(); }},
        };
        size_t step = 0;
        int lastFrame = 0;
        // One deadline for the whole script, not a new one for each step.
        const auto deadline = std::chrono::steady_clock::now() + test_wait::Bound();
        app.onIdle = [&](RecordingApp& a) {
            // The idle callback may come several times for one ImGui frame, so a frame already
            // looked at is skipped. The second test keeps the index inside the list after the last
            // step.
            if (ImGui::GetFrameCount() == lastFrame || step == steps.size()) return;
            lastFrame = ImGui::GetFrameCount();
            // The index moves on before the action runs, and at most one step is done per frame,
            // so the next condition is judged on a newer frame.
            if (steps[step].ready(a)) steps[step++].act(a);
            else if (std::chrono::steady_clock::now() > deadline) a.PostClose();
        };
        ASSERT_EQ(app.Create(), 0);
        const int menuHeight = app.MenuBarHeight();
        app.Run();
        // The message is built only when the check fails, and step is then below the size, so
        // reading steps[step] is valid.
        ASSERT_EQ(step, steps.size()) << "waited in vain for " << steps[step].waitsFor;
        // Cuts out the rows of the menu bar, which come first in the picture. The minimum keeps
        // the copy within the pixels when a picture could not be read or is too small.
        const auto bar = [&](const std::string& path) {
            gfx::Image shot;
            EXPECT_TRUE(gfx::ReadPng(path, shot)) << path;
            const size_t n = std::min(shot.pixels.size(), static_cast<size_t>(shot.width) * menuHeight);
            return std::vector<gfx::Color>(shot.pixels.begin(), shot.pixels.begin() + static_cast<long>(n));
        };
        EXPECT_TRUE(bar(resting) == bar(away)) << "the title under the resting pointer is drawn highlighted";
        // The counterpart of the check above: it proves that a highlight does change these pixels,
        // so equal bars really mean that none was drawn.
        EXPECT_FALSE(bar(moved) == bar(away)) << "a title under a moving pointer is not drawn hovered";
        EXPECT_TRUE(app.commands.empty()) << "Esc was the program's Exit";
    }
}

TEST(AppFramework, LettersTheBuiltInFontLacksComeFromTheFallbackFontOnceAsked)
{
    REQUIRE_DISPLAY();
    RecordingApp app;
    app.LimidFPS = 0;
    // A model file named in Japanese, and a letter no text asks for.
    const char* name = "\xE6\xA8\xA1\xE5\x9E\x8B.txt"; // U+6A21 U+578B
    // Each starts at the value that fails its check, so the test cannot pass if frames 2 and 4
    // never run.
    bool before = true, after = false, unasked = true;
    app.onFrame = [&](RecordingApp& a) {
        if (a.frames == 2) {
            // The lookup without fallback gives null for a missing letter; the ordinary one would
            // return a replacement glyph and hide the difference.
            before = ImGui::GetFont()->FindGlyphNoFallback(0x6A21) != nullptr;
            platform::WantUiGlyphs(name);
        }
        // Two frames after the request, by when the letters must have been added to the font.
        if (a.frames == 4) {
            after = ImGui::GetFont()->FindGlyphNoFallback(0x6A21) != nullptr &&
                    ImGui::GetFont()->FindGlyphNoFallback(0x578B) != nullptr;
            unasked = ImGui::GetFont()->FindGlyphNoFallback(0x9F8D) != nullptr;
            a.PostClose();
        }
    };
    ASSERT_EQ(app.Create(), 0);
    app.Run();
    EXPECT_FALSE(before);
    EXPECT_TRUE(after) << "the fallback font's letters are drawn";
    EXPECT_FALSE(unasked) << "only the letters asked for are in the atlas";
}

TEST(AppFramework, EscClosesTheDialogThatHasTheKeyboardWhenItAsksForIt)
{
    REQUIRE_DISPLAY();
    RecordingApp app;
    app.SetAccelerators(app::MainAccelerators(), app::DialogAccelerators());
    app.LimidFPS = 0;
    struct Probe : platform::ModelessDialog {
        Probe(const char* name, bool esc) : ModelessDialog(name), esc_(esc) {}
        void Draw() override { ImGui::TextUnformatted("probe"); }
        bool ClosesOnEscape() const override { return esc_; }
        bool esc_;
    };
    auto keeper = std::make_shared<Probe>("Keeper", false), closer = std::make_shared<Probe>("Closer", true);
    // Each step waits for the frame in which its dialog has the keyboard, then presses Esc.
    int step = 0, waited = 0;
    app.onFrame = [&](RecordingApp& a) {
        if (a.frames == 2) a.OpenDialog(keeper);
        if (a.frames == 4) a.OpenDialog(closer);
        // Counting starts at frame 6, because the first half of the condition skips the increment
        // before that.
        if (a.frames < 6 || ++waited > 400) {
            if (waited > 400) a.PostClose(); // bounded if a dialog never gets the keyboard
            return;
        }
        if (step == 0 && closer->HasFocus()) {
            PushKey(SDLK_ESCAPE, true);
            PushKey(SDLK_ESCAPE, false);
            step = 1;
        } else if (step == 1 && !closer->IsOpen()) {
            // The closer was opened last and had the keyboard; the keeper is given it explicitly,
            // so that the second Esc is surely meant for this dialog.
            keeper->Focus();
            step = 2;
        } else if (step == 2 && keeper->HasFocus()) {
            PushKey(SDLK_ESCAPE, true);
            PushKey(SDLK_ESCAPE, false);
            step = 3;
            // The count goes on from 391, so ten more frames pass before 401 exceeds the limit and
            // closes the app. Within them an Esc wrongly acted on would close the keeper or post a
            // command.
            waited = 390; // ten frames more
        }
    };
    ASSERT_EQ(app.Create(), 0);
    app.Run();
    // Step 3 is reached only after both dialogs had the keyboard and were sent Esc, so the checks
    // below are not passed by a script that stalled.
    EXPECT_EQ(step, 3);
    EXPECT_FALSE(closer->IsOpen());
    EXPECT_TRUE(keeper->IsOpen()) << "a dialog that does not ask for it stays open";
    EXPECT_TRUE(app.commands.empty()) << "Esc in a dialog is not the program's Exit";
}

TEST(AppFramework, FilesDroppedWhileAModalDialogIsOpenAreHandedOverWhenItCloses)
{
    REQUIRE_DISPLAY();
    RecordingApp a;
    a.LimidFPS = 0;
    const auto drop = [](Uint32 type, const char* path) {
        SDL_Event e{};
        e.type = type;
        // SDL leaves freeing the path to whoever takes the event, so it must come from SDL's own
        // allocator and not be a literal. The begin and complete events carry no path.
        e.drop.file = path != nullptr ? SDL_strdup(path) : nullptr;
        SDL_PushEvent(&e);
    };
    int modalFrames = 0, dropsDuringModal = -1, modalEnd = 0;
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames == 2) drop(SDL_DROPFILE, "/before/one.txt"); // a drop on its own
        if (app.frames == 4) {
            // The function is run once per modal frame until it returns false, here in the sixth.
            // The drops are queued in the second, which leaves four frames for them to be taken in
            // while the dialog is still open.
            app.RunModal([&] {
                if (++modalFrames == 2) { // a single file, then a group of two
                    drop(SDL_DROPFILE, "/during/single.txt");
                    drop(SDL_DROPBEGIN, nullptr);
                    drop(SDL_DROPFILE, "/during/a.txt");
                    drop(SDL_DROPFILE, "/during/b.txt");
                    drop(SDL_DROPCOMPLETE, nullptr);
                }
                // Overwritten in each modal frame, so the value from the last one remains. It must
                // be 1, the drop made before the dialog.
                dropsDuringModal = static_cast<int>(app.drops.size());
                return modalFrames < 6;
            });
            // The frame counter at the moment the dialog ended; the held-back drop must carry the
            // same number, thus arriving before another frame began.
            modalEnd = app.frames;
        }
        if (app.frames == 8) app.PostClose();
    };
    ASSERT_EQ(a.Create(), 0);
    a.Run();
    EXPECT_EQ(dropsDuringModal, 1) << "nothing is opened under the dialog";
    // A file dropped without begin and complete events forms a group of its own, while the two
    // between them stay together, in the order dropped.
    ASSERT_EQ(a.drops, (std::vector<std::vector<std::string>>{
                           {"/before/one.txt"}, {"/during/single.txt"}, {"/during/a.txt", "/during/b.txt"}}));
    EXPECT_EQ(a.dropFrames[1], modalEnd) << "handed over right after the dialog closed";
}

TEST(AppFramework, FullScreenCoversTheDisplayAndIsLeftAsItWasEntered)
{
    REQUIRE_DISPLAY();
    RecordingApp app;
    app.SetAccelerators(app::MainAccelerators(), app::DialogAccelerators());
    app.LimidFPS = 0;
    SDL_Rect display{};
    int menu = 0;
    // Sizes noted inside the frames and compared after Run. The window, its drawable and the back
    // buffer are kept apart, since each could be wrong on its own.
    struct Size {
        int w = 0, h = 0;
    } full, fullDrawn, fullBuffer, back, backClient;
    bool windowedAgain = false;
    app.onFrame = [&](RecordingApp& a) {
        if (a.frames == 2) {
            menu = a.MenuBarHeight();
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(a.Window()), &display);
            a.PostCommand(platform::kCommandToggleFullscreen);
        }
        // Four frames after the toggle was posted, leaving time for the change; the way back gets
        // four frames as well.
        if (a.frames == 6) {
            SDL_GetWindowSize(a.Window(), &full.w, &full.h);
            SDL_GL_GetDrawableSize(a.Window(), &fullDrawn.w, &fullDrawn.h);
            fullBuffer = {a.BackBufferWidth(), a.BackBufferHeight()};
            // Alt+Enter leaves it again.
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            e.window.windowID = SDL_GetWindowID(a.Window());
            // Queued ahead of the key, so the app hears that its window has the focus before
            // Alt+Enter arrives.
            SDL_PushEvent(&e);
            PushKey(SDLK_RETURN, true, KMOD_LALT);
        }
        if (a.frames == 10) {
            windowedAgain = a.IsWindowed();
            SDL_GetWindowSize(a.Window(), &back.w, &back.h);
            backClient = {a.ClientWidth(), a.ClientHeight()};
            a.PostClose();
        }
    };
    ASSERT_EQ(app.Create(), 0);
    app.Run();
    // On a display no wider than the window, the full-screen and windowed widths could not be told
    // apart.
    ASSERT_GT(display.w, 320);
    EXPECT_EQ(full.w, display.w);
    EXPECT_EQ(full.h, display.h);
    EXPECT_EQ(fullDrawn.w, display.w) << "drawn at the size the window has";
    EXPECT_EQ(fullBuffer.h, display.h); // no menu bar in full-screen
    EXPECT_TRUE(windowedAgain);
    EXPECT_EQ(back.w, 320);
    EXPECT_EQ(back.h, 240 + menu);
    EXPECT_EQ(backClient.w, 320) << "the size kept for the settings is one the window had";
    EXPECT_EQ(backClient.h, 240);
}
