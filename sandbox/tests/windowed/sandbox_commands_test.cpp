// The sandbox application's menu commands: each changes its state and its check mark, and
// choosing the active view again follows the next loose part of the model.
#include "app/app_globals.h"
#include "app/camera.h"
#include "app/commands.h"
#include "app/device_objects.h"
#include "app/editor_handover.h"
#include "app/frame_move.h"
#include "app/menu_resources.h"
#include "app/model_data_dialog.h"
#include "app/render.h"
#include "app/sandbox_app.h"
#include "app/scenario_requests.h"
#include "app/script_calls.h"
#include "app/setting_dialog.h"
#include "app/title_picture.h"
#include "model/log.h"
#include "model/model_reader.h"
#include "platform/paths.h"
#include "platform/windowed/image_file.h"
#include "platform/windowed/midi_out.h"
#include "require_display.h"
#include "script/chunk_reader.h"
#include "script/rings.h"
#include "tests/bad_files.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/world.h"
#include "tests/windowed/sandbox_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

// Drives a running sandbox application from inside its frame callback and compares menu commands
// with the global settings, the regulation array, the world and the menu's check marks. Both tests
// follow one order: set the callback, call Create, then Run. The callback does its work on frame 2
// alone and ends by posting a close, which lets Run return 0. State is shared through globals, so
// the first test undoes toggles and clears requests as it goes, to keep one check from colouring
// the next.
TEST_F(SandboxApp, CommandsChangeTheirStateAndItsCheckMark)
{
    using world::g_abRegulation;
    // A reference, so the lambdas below read the live settings at each call and not a copy taken
    // here.
    auto& s = app::g_Settings;
    TestApp sandbox;
    // With 0 here the frame limit case starts as false whatever the stored setting is, so its
    // first command has to bring both values to 33.
    sandbox.LimidFPS = 0;
    // The state is a function because some commands have no single flag: the limit counts as on
    // only when application and settings both hold 33, and sound only when its flag is set and an
    // output exists. A new toggle command needs just one more row.
    const struct {
        int id;
        std::function<bool()> state;
        bool marked; // the item's check mark shows the state
    } cases[] = {
        {app::kCmdGravity, [] { return g_abRegulation[world::kRegGravity] != 0; }, true},
        {app::kCmdAirResistance, [] { return g_abRegulation[world::kRegAir] != 0; }, true},
        {app::kCmdWheelTorque, [] { return g_abRegulation[world::kRegTorque] != 0; }, true},
        {app::kCmdJet, [] { return g_abRegulation[world::kRegJet] != 0; }, true},
        {app::kCmdUnbreakable, [] { return g_abRegulation[world::kRegUnbreakable] != 0; }, true},
        {app::kCmdScript, [] { return g_abRegulation[world::kRegScript] != 0; }, true},
        {app::kCmdCcd, [] { return g_abRegulation[world::kRegCamera] != 0; }, true},
        {app::kCmdShowShadow, [&] { return s.ShowShadowFlag != 0; }, true},
        {app::kCmdShowDust, [&] { return s.ShowDustFlag != 0; }, true},
        {app::kCmdShowCowl, [&] { return s.ShowCowl != 0; }, true},
        {app::kCmdShowGhost, [&] { return s.ShowGhost != 0; }, true},
        {app::kCmdDithering, [&] { return s.DitherFlag != 0; }, true},
        {app::kCmdTextureAlpha, [&] { return s.TextureAlpha != 0; }, true},
        {app::kCmdBackFaces, [&] { return s.BackFaces != 0; }, true},
        {app::kCmdShowMeter, [&] { return s.ShowMeter != 0; }, true},
        {app::kCmdShowRegulation, [&] { return s.ShowRegulation != 0; }, true},
        {app::kCmdShowMessage, [&] { return s.ShowMessage != 0; }, true},
        {app::kCmdShowVariable, [&] { return s.ShowVariable != 0; }, true},
        {app::kCmdShowForces, [] { return app::g_bShowForces != 0; }, true},
        {app::kCmdLimitFps, [&] { return sandbox.LimidFPS == 33 && s.LimidFPS == 33; }, true},
        {app::kCmdSound, [&] { return s.Sound != 0 && app::g_pMidiOut != nullptr; }, true},
        {app::kCmdNetwork, [] { return app::g_bRequestNetworkDlg; }, false},
        {app::kCmdAbout, [] { return app::g_bShowAbout; }, true},
    };
    // Cleared up front because the flag is global and is later expected to be exactly 1 after one
    // command.
    app::g_bOnModeRequest = 0;
    sandbox.onFrame = [&](TestApp& a) {
        // The checks run once, on frame 2; on other frames the callback does nothing.
        if (a.frames != 2) return;
        world::CWorld& w = *world::g_pWorld;
        w.m_bPaused = 1; // the flags alone, no frame step in between
        for (const auto& c : cases) {
            // Taking the starting value first lets the loop test a flip without knowing whether
            // the command begins on or off.
            const bool before = c.state();
            a.Command(c.id);
            EXPECT_NE(c.state(), before) << c.id;
            if (c.marked) {
                EXPECT_EQ(a.MainMenu().IsChecked(c.id), c.state()) << c.id;
            }
            // The physics follows gravity and the unbreakable flag at once.
            if (c.id == app::kCmdGravity) {
                // The state is read after the first toggle: gravity just switched on must give
                // -9.807, just switched off 0.
                EXPECT_EQ(w.m_vGravity.y, c.state() ? -9.807f : 0.0f);
            }
            if (c.id == app::kCmdUnbreakable) {
                // The two flags are opposites: unbreakable on means breaking 0, unbreakable off
                // means breaking 1.
                EXPECT_EQ(w.m_bBreaking, c.state() ? 0 : 1);
            }
            a.Command(c.id);
            EXPECT_EQ(c.state(), before) << c.id << ": a second time goes back";
        }
        // Sound switched on again opens the output with its start-up messages.
        a.Command(app::kCmdSound);
        // Two toggles end with sound on only if it was on before, which relies on the loop having
        // put it back.
        a.Command(app::kCmdSound);
        ASSERT_NE(a.midi, nullptr);
        // The whole list is compared, so an extra, missing or reordered message fails.
        EXPECT_EQ(a.midi->messages, (std::vector<uint32_t>{0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}));

        // Reset Setting: sound on, the display flags at their defaults, 30 frames a second.
        a.Command(app::kCmdSound);
        // Moves the display flags away from their current values, so that the reset has something
        // to restore.
        for (int id : {app::kCmdShowShadow, app::kCmdShowDust, app::kCmdDithering, app::kCmdShowCowl,
                       app::kCmdTextureAlpha, app::kCmdShowGhost, app::kCmdBackFaces})
            a.Command(id);
        a.Command(app::kCmdResetSetting);
        EXPECT_EQ(s.Sound, 1u);
        EXPECT_NE(app::g_pMidiOut, nullptr);
        EXPECT_EQ(a.LimidFPS, 33u);
        for (int id : {app::kCmdShowShadow, app::kCmdShowDust, app::kCmdDithering, app::kCmdShowCowl,
                       app::kCmdTextureAlpha, app::kCmdSound, app::kCmdLimitFps})
            EXPECT_TRUE(a.MainMenu().IsChecked(id)) << id;
        for (int id : {app::kCmdShowGhost, app::kCmdBackFaces}) EXPECT_FALSE(a.MainMenu().IsChecked(id)) << id;
        // With flags of 0 or 1, a sum of 5 means that all five are set; a single one left off
        // would give 4.
        EXPECT_EQ(s.ShowShadowFlag + s.ShowDustFlag + s.DitherFlag + s.ShowCowl + s.TextureAlpha, 5u);
        EXPECT_EQ(s.ShowGhost + s.BackFaces, 0u);
        // Lifts the limit in the application object only; the settings are not touched here.
        a.LimidFPS = 0;

        a.Command(app::kCmdOnMode);
        EXPECT_EQ(app::g_bOnModeRequest, 1);
        app::g_bOnModeRequest = 0;

        // Commands that the next frame move carries out only ask for it.
        app::CInputState& in = a.m_InputState;
        // Each row points straight at the request field, which is set back to 0 after its check so
        // that no later frame acts on it.
        const struct {
            int id;
            int32_t* request;
        } requests[] = {
            {app::kCmdOpenChips, &in.m_bOpenChips},       {app::kCmdOpenLand, &in.m_bOpenLand},
            {app::kCmdOpenGame, &in.m_bOpenGame},         {app::kCmdOpenScenario, &in.m_bOpenScenario},
            {app::kCmdCloseScenario, &in.m_bCloseScenario}, {app::kCmdReloadChips, &in.m_bReload},
            {app::kCmdConfigureInput, &in.m_bConfigureInput}, {app::kCmdConfigureDisplay, &in.m_bConfigureDisplay},
            {app::kCmdLoadLog, &in.m_bLoadLog},
        };
        for (const auto& r : requests) {
            a.Command(r.id);
            EXPECT_EQ(*r.request, 1) << r.id;
            *r.request = 0;
        }
        // These three commands share one request field, so each is told apart by its value, and
        // the next command overwrites the last.
        const struct {
            int id;
            int32_t request;
        } logs[] = {{app::kCmdLogRecord, model::kLogRequestRecord},
                    {app::kCmdLogStop, model::kLogRequestStop},
                    {app::kCmdLogPlay, model::kLogRequestPlay}};
        for (const auto& l : logs) {
            a.Command(l.id);
            EXPECT_EQ(model::g_Log.m_nRequest, l.request) << l.id;
        }
        // Without this the play request would still be pending when the frames go on.
        model::g_Log.m_nRequest = model::kLogRequestNone;
        // Nothing recorded: Save Log says so and asks for nothing.
        a.Scripted().ClearCalls();
        a.Command(app::kCmdSaveLog);
        EXPECT_EQ(in.m_bSaveLog, 0);
        // The assertion stops the callback before an empty list could be indexed below.
        ASSERT_EQ(a.Scripted().Calls().size(), 1u);
        EXPECT_EQ(a.Scripted().Calls()[0].text, "No Log-Data!");
        EXPECT_EQ(a.Scripted().Calls()[0].icon, platform::MessageIcon::Exclamation);

        // Two dialog requests before the next frame cancel each other.
        a.Command(app::kCmdShowModelData);
        a.Command(app::kCmdShowModelData);
        // The flag goes false, true, false, which holds only if no request was pending before the
        // pair.
        EXPECT_FALSE(app::g_bRequestModelDataDlg);

        // Regulation set from outside (a course, a log, a script) and applied.
        g_abRegulation[world::kRegGravity] = 0;
        g_abRegulation[world::kRegUnbreakable] = 0;
        g_abRegulation[world::kRegScript] = 0;
        // The array was written directly, without a command, so this call has to bring the marks
        // and the physics into line.
        app::ApplyRegulation();
        EXPECT_FALSE(a.MainMenu().IsChecked(app::kCmdGravity));
        EXPECT_FALSE(a.MainMenu().IsChecked(app::kCmdScript));
        // Air resistance was not written above, so its mark must survive: applying follows the
        // array and does not clear everything.
        EXPECT_TRUE(a.MainMenu().IsChecked(app::kCmdAirResistance));
        EXPECT_EQ(w.m_vGravity.y, 0.0f);
        EXPECT_EQ(w.m_bBreaking, 1);
        w.m_bPaused = 0;
        a.PostClose();
    };
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
    // The application's own limit was set to 0 after the reset, yet the file must hold 33, so the
    // saved value comes from the settings.
    EXPECT_NE(ReadFile(SettingsFile()).find("LimidFPS=33\n"), std::string::npos);
}

// Parts 3 and 5 are both detached, and only the state value set on 5 separates them, so the test
// shows that being loose is not enough to be followed.
TEST_F(SandboxApp, ChoosingTheActiveViewAgainFollowsTheNextLooseModel)
{
    TestApp sandbox;
    sandbox.LimidFPS = 0;
    sandbox.onFrame = [&](TestApp& a) {
        if (a.frames != 2) return;
        world::CWorld& w = *world::g_pWorld;
        w.m_bPaused = 1;
        // Index 5 is used below, so the model needs at least six parts.
        ASSERT_GE(w.m_nChips, 6);
        w.DetachChip(*w.m_apChips[3]); // loose and whole: followed
        w.DetachChip(*w.m_apChips[5]);
        w.m_apChips[5]->m_nState = 2; // broken off: passed over
        a.Command(app::kCmdViewC);
        EXPECT_EQ(app::g_nViewType, 2);
        // This first choice only switches the view; the target stays at 0 until the same view is
        // chosen again.
        EXPECT_EQ(app::g_nTargetChip, 0);
        // The views exclude each other, so choosing one must leave the others unmarked.
        for (int id : {app::kCmdViewA, app::kCmdViewB, app::kCmdViewD, app::kCmdViewJ, app::kCmdUserView})
            EXPECT_FALSE(a.MainMenu().IsChecked(id)) << id;
        EXPECT_TRUE(a.MainMenu().IsChecked(app::kCmdViewC));
        // From 0 the search passes 1 and 2, still attached, and stops at 3. From 3 it passes 4 and
        // the broken 5 and comes back to 0, and the third choice finds 3 again.
        const int expected[] = {3, 0, 3};
        for (int target : expected) {
            a.Command(app::kCmdViewC);
            EXPECT_EQ(app::g_nTargetChip, target);
        }
        a.Command(app::kCmdViewJ);
        EXPECT_EQ(app::g_nViewType, 9);
        EXPECT_EQ(app::g_nTargetChip, 3) << "another view keeps the followed model";
        a.PostClose();
    };
    // Run is reached only when Create succeeded, and the callback must already be set by then.
    ASSERT_EQ(sandbox.Create(), 0);
    EXPECT_EQ(sandbox.Run(), 0);
}
