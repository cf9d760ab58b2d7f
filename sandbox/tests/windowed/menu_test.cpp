/*
 * Checks the menus and keyboard shortcuts, first as plain data and then in a running window. The
 * data tests take fresh menus and accelerator tables from the app functions, so a change made in
 * one test does not reach the next. A shortcut is looked up by key label, modifiers and key
 * position, and the tests turn a lookup without a result into command 0. The window tests script a
 * RecordingApp by frame number through its callbacks and judge the outcome after Run returns, from
 * the commands it recorded or the screenshot it wrote.
 */
#include "app/menu_resources.h"
#include "platform/clock.h"
#include "platform/windowed/image_file.h"
#include "require_display.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <imgui.h>

using platform::AcceleratorTable;
using platform::Menu;

// A single & is dropped and the letter after it kept, && gives one literal &, and the text after
// the tab becomes the shortcut. Text without a tab gives an empty shortcut, which the menu walk
// further down relies on to pass over such items.
TEST(Menu, LabelsLoseTheirMnemonicAndSplitAtTheTab)
{
    const struct {
        const char* text;
        const char* label;
        const char* shortcut;
    } cases[] = {
        {"&Open Chips\tCtrl+O", "Open Chips", "Ctrl+O"},
        {"E&xit\tESC", "Exit", "ESC"},
        {"Fish && Chips", "Fish & Chips", ""},
        {"Extra  ...", "Extra  ...", ""},
        {"&Stop\t:", "Stop", ":"},
        {"trailing&", "trailing", ""},
    };
    for (const auto& c : cases) {
        const Menu::Label l = Menu::SplitLabel(c.text);
        EXPECT_EQ(l.text, c.label) << c.text;
        EXPECT_EQ(l.shortcut, c.shortcut) << c.text;
    }
}

// Each switch is first checked in its starting state and then flipped to the opposite, so a Check
// or Enable that did nothing would fail here.
TEST(Menu, CheckMarksAndEnabledSwitches)
{
    Menu menu = app::MainMenu();
    EXPECT_TRUE(menu.IsChecked(app::kCmdShowShadow));
    EXPECT_FALSE(menu.IsChecked(app::kCmdShowGhost));
    EXPECT_FALSE(menu.IsEnabled(app::kCmdUserView));
    menu.Check(app::kCmdShowShadow, false);
    menu.Check(app::kCmdShowGhost, true);
    menu.Enable(app::kCmdUserView, true);
    EXPECT_FALSE(menu.IsChecked(app::kCmdShowShadow));
    EXPECT_TRUE(menu.IsChecked(app::kCmdShowGhost));
    EXPECT_TRUE(menu.IsEnabled(app::kCmdUserView));
    menu.Check(12345, true); // unknown ids change nothing
    EXPECT_FALSE(menu.IsChecked(12345));
    // Find gives null for an id the menu lacks, which also shows that the Check above did not add
    // an item.
    EXPECT_EQ(menu.Find(12345), nullptr);
}

// The same key can send different commands or none depending on the modifiers: F4 alone shows the
// shadow, Ctrl+F4 the cowl, and Ctrl+Shift+F4 nothing. Left and right modifier keys count alike.
TEST(Accelerators, ModifiersMustMatchExactly)
{
    const struct {
        SDL_Keycode key;
        Uint16 mods;
        int command; // 0: none
        SDL_Scancode at = SDL_SCANCODE_UNKNOWN; // the key's position; unknown: the US position of the label
    } cases[] = {
        {SDLK_ESCAPE, KMOD_NONE, app::kCmdExit},
        {SDLK_ESCAPE, KMOD_LSHIFT, 0},
        {SDLK_x, KMOD_LALT, app::kCmdExit},
        {SDLK_x, KMOD_NONE, 0},
        {SDLK_RETURN, KMOD_RALT, app::kCmdToggleFullscreen},
        {SDLK_KP_ENTER, KMOD_LALT, app::kCmdToggleFullscreen},
        {SDLK_F4, KMOD_NONE, app::kCmdShowShadow},
        {SDLK_F4, KMOD_RCTRL, app::kCmdShowCowl},
        {SDLK_F4, KMOD_LCTRL | KMOD_LSHIFT, 0},
        {SDLK_F7, KMOD_LCTRL, 0}, // Ctrl+F7 has no shortcut
        {SDLK_1, KMOD_NONE, app::kCmdGravity, SDL_SCANCODE_1},
        {SDLK_1, KMOD_LSHIFT, 0, SDL_SCANCODE_1},
        {SDLK_7, KMOD_NUM, app::kCmdScript, SDL_SCANCODE_7}, // lock keys do not count
        {SDLK_o, KMOD_LCTRL | KMOD_CAPS, app::kCmdOpenChips},
        // The log keys go by position, whatever the layout prints on them.
        {SDLK_RIGHTBRACKET, KMOD_NONE, app::kCmdLogRecord, SDL_SCANCODE_RIGHTBRACKET},
        {SDLK_DOLLAR, KMOD_NONE, app::kCmdLogRecord, SDL_SCANCODE_RIGHTBRACKET},
        {SDLK_SEMICOLON, KMOD_NONE, app::kCmdLogStop, SDL_SCANCODE_SEMICOLON},
        {SDLK_m, KMOD_NONE, app::kCmdLogStop, SDL_SCANCODE_SEMICOLON},
        {SDLK_SEMICOLON, KMOD_LSHIFT, 0, SDL_SCANCODE_SEMICOLON},
        {SDLK_SEMICOLON, KMOD_NONE, 0, SDL_SCANCODE_COMMA}, // a ';' label elsewhere
        {SDLK_COLON, KMOD_NONE, 0, SDL_SCANCODE_PERIOD},
        {SDLK_EQUALS, KMOD_NONE, app::kCmdLogPlay, SDL_SCANCODE_EQUALS},
        {SDLK_MINUS, KMOD_NONE, app::kCmdLogPlay, SDL_SCANCODE_EQUALS},
    };
    const AcceleratorTable table = app::MainAccelerators();
    for (const auto& c : cases) {
        // SDL looks the position up in the current keymap, so rows whose result depends on the
        // position name it themselves.
        const SDL_Scancode at = c.at != SDL_SCANCODE_UNKNOWN ? c.at : SDL_GetScancodeFromKey(c.key);
        const std::optional<int> got = table.Translate(c.key, c.mods, at);
        // No command becomes 0, so hits and misses can share one table of cases.
        EXPECT_EQ(got.value_or(0), c.command) << SDL_GetKeyName(c.key) << " mods " << c.mods;
    }
    // The Regulation keys go by position too: the top row of a layout that prints other
    // characters there (shifted digits) still sends them, a '1' elsewhere does not.
    const SDL_Keycode otherLabels[7] = {SDLK_AMPERSAND, 0xE9, SDLK_QUOTEDBL, SDLK_QUOTE, SDLK_LEFTPAREN, SDLK_MINUS, 0xE8};
    // Entry i belongs to the digit i + 1: index 0 is the position of 1 and sends Gravity, index 6
    // is the position of 7 and sends Script.
    const int regulation[7] = {app::kCmdGravity, app::kCmdAirResistance, app::kCmdWheelTorque, app::kCmdJet,
                               app::kCmdUnbreakable, app::kCmdCcd, app::kCmdScript};
    for (int i = 0; i < 7; ++i) {
        // SDL numbers the positions of 1 to 9 consecutively, so adding i walks along the top row.
        const auto at = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i);
        EXPECT_EQ(table.Translate(otherLabels[i], KMOD_NONE, at).value_or(0), regulation[i]) << i + 1;
        EXPECT_EQ(table.Translate(otherLabels[i], KMOD_LSHIFT, at).value_or(0), 0) << i + 1;
        // The digit's own label at the position of Q must send nothing, which shows that the label
        // alone is not enough.
        EXPECT_EQ(table.Translate(SDLK_1 + i, KMOD_NONE, SDL_SCANCODE_Q).value_or(0), 0) << i + 1;
    }
    // Only key presses translate.
    SDL_Event up{};
    // Escape without modifiers sends Exit in the cases above, so only the event type can keep this
    // one from translating.
    up.type = SDL_KEYUP;
    up.key.keysym.sym = SDLK_ESCAPE;
    EXPECT_FALSE(table.Translate(up).has_value());
    // The dialog table is separate from the main one: Return has a command here without Alt, and
    // Escape has none.
    EXPECT_EQ(app::DialogAccelerators().Translate(SDLK_RETURN, KMOD_NONE).value_or(0), app::kCmdDialogEnter);
    EXPECT_FALSE(app::DialogAccelerators().Translate(SDLK_ESCAPE, KMOD_NONE).has_value());
}

// Walks the menu and presses what each item shows, so a shortcut text and the table cannot drift
// apart unnoticed.
TEST(Accelerators, EveryShortcutShownInTheMenuSendsItsItem)
{
    const AcceleratorTable table = app::MainAccelerators();
    int shown = 0;
    const Menu menu = app::MainMenu();
    for (const platform::MenuPopup& popup : menu.Popups()) {
        for (const platform::MenuItem& item : popup.items) {
            std::string text = Menu::SplitLabel(item.text).shortcut;
            if (text.empty()) continue;
            ++shown;
            Uint16 mods = KMOD_NONE;
            // rfind with start 0 matches only at the beginning. "Ctrl+O" loses its five leading
            // characters and leaves "O", which SDL knows as the key name of SDLK_o.
            if (text.rfind("Ctrl+", 0) == 0) {
                mods = KMOD_LCTRL;
                text = text.substr(5);
            }
            // SDL's own name for this key is "Escape", so the menu's "ESC" would not be found by
            // name.
            const SDL_Keycode key = text == "ESC" ? SDLK_ESCAPE : SDL_GetKeyFromName(text.c_str());
            ASSERT_NE(key, SDLK_UNKNOWN) << item.text;
            // The log items show the labels of the keys at the positions that send them.
            SDL_Scancode at = SDL_GetScancodeFromKey(key);
            if (text == "]") at = SDL_SCANCODE_RIGHTBRACKET;
            // The labels differ from the US ones at these positions: ':' is shown for the US
            // semicolon key and ';' for the US equals key. Without these lines ';' would be looked
            // up by its label and could reach the wrong log command.
            if (text == ":") at = SDL_SCANCODE_SEMICOLON;
            if (text == ";") at = SDL_SCANCODE_EQUALS;
            if (key >= SDLK_1 && key <= SDLK_7) at = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (key - SDLK_1));
            // Show Backfaces shows Ctrl+F7, which has no shortcut.
            const int sent = item.id == app::kCmdBackFaces ? 0 : item.id;
            EXPECT_EQ(table.Translate(key, mods, at).value_or(0), sent) << item.text;
        }
    }
    EXPECT_EQ(shown, 37); // every item with a shortcut was looked at
}

// The same two keys are pressed twice, once with the main window holding the keyboard and once
// with a dialog holding it, and each time only one of them has a command.
TEST(AppFramework, KeysGoThroughTheTableOfWhateverHasTheKeyboard)
{
    REQUIRE_DISPLAY();
    RecordingApp a;
    a.SetAccelerators(app::MainAccelerators(), app::DialogAccelerators());
    a.LimidFPS = 0;
    struct Plain : platform::ModelessDialog {
        Plain() : ModelessDialog("Plain") {}
        void Draw() override { ImGui::TextUnformatted("dialog"); }
    };
    auto key = [](SDL_Keycode k, Uint16 mods) { PushKey(k, true, mods); };
    std::shared_ptr<Plain> dialog;
    // Other windows on the display may take the focus: the window's focus is given right
    // before each key, as the window system would on a click.
    auto focus = [](RecordingApp& app) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        e.window.windowID = SDL_GetWindowID(app.Window());
        SDL_PushEvent(&e);
    };
    // The frames between the steps let pushed events be handled and the new dialog take the focus
    // before the next keys arrive.
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames == 3) {
            // SDL delivers events in the order they were pushed, so the focus must go in ahead of
            // the keys.
            focus(app);
            key(SDLK_F4, KMOD_NONE);
            key(SDLK_RETURN, KMOD_NONE); // not in the main table
        }
        if (app.frames == 5) {
            dialog = std::make_shared<Plain>();
            // The test keeps its own shared pointer so that frame 8 can still ask the dialog about
            // its focus.
            app.OpenDialog(dialog);
        }
        if (app.frames == 8) {
            EXPECT_TRUE(dialog->HasFocus());
            focus(app);
            key(SDLK_F4, KMOD_NONE); // not in the dialog table
            key(SDLK_RETURN, KMOD_NONE);
        }
        if (app.frames == 10) app.PostClose();
    };
    ASSERT_EQ(a.Create(), 0);
    a.Run();
    // Comparing the whole list also proves that the other two presses, Return at frame 3 and F4 at
    // frame 8, sent nothing.
    EXPECT_EQ(a.commands, (std::vector<int>{app::kCmdShowShadow, app::kCmdDialogEnter}));
}

// The menu bar adds its height to the picture of the window and takes none from the 3D area, so
// the same frame is looked at both ways: through the device and through a screenshot.
TEST(AppFramework, MenuBarIsDrawnAboveTheBackBuffer)
{
    REQUIRE_DISPLAY();
    RecordingApp a;
    a.SetMenu(app::MainMenu());
    a.LimidFPS = 0;
    a.stopAfter = 3;
    std::vector<gfx::Color> strip;
    a.onRender = [&](RecordingApp& app) {
        if (app.frames != 2) return;
        // The device's read-back covers only the 3D area: all clear colour.
        const std::vector<gfx::Color> px = app.Device().ReadPixels(0, 0, 320, 240);
        EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](gfx::Color c) { return c == 0xFF204060u; }));
    };
    TempFolder dir;
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames == 2) app.RequestScreenshot(dir / "menu.png");
    };
    ASSERT_EQ(a.Create(), 0);
    const int menuHeight = a.MenuBarHeight();
    a.Run();
    gfx::Image shot;
    ASSERT_TRUE(gfx::ReadPng(dir / "menu.png", shot));
    ASSERT_EQ(shot.height, 240 + menuHeight);
    // Pixels are stored row by row from the top, 320 to a row, so a bar 20 high would be the first
    // 6400 of them.
    strip.assign(shot.pixels.begin(), shot.pixels.begin() + static_cast<long>(320) * menuHeight);
    ASSERT_FALSE(strip.empty());
    // The bar's background and the popup titles' text: more than one colour, none the 3D clear colour.
    std::sort(strip.begin(), strip.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first. The count must
    // be at least three.
    EXPECT_GT(std::unique(strip.begin(), strip.end()) - strip.begin(), 2);
    EXPECT_FALSE(std::binary_search(strip.begin(), strip.end(), 0xFF204060u));
}
