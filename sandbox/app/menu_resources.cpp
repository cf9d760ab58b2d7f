#include "app/menu_resources.h"

namespace app {

using platform::Accelerator;
using platform::AccelAlt;
using platform::AccelCtrl;
using platform::AccelNone;
using platform::AccelShift;

platform::Menu MainMenu()
{
    return platform::Menu({
        {"&File",
         {
             {kCmdOpenChips, "&Open Chips\tCtrl+O"},
             {kCmdOpenLand, "Open &Land\tCtrl+L"},
             {kCmdOpenGame, "Open &Game\tCtrl+G"},
             {kCmdOpenScenario, "Open Scenario\tCtrl+R"},
             {kCmdCloseScenario, "Close Scenario\tCtrl+T"},
             {kCmdReloadChips, "&Reload Chips\tCtrl+U"},
             {kCmdExit, "E&xit\tESC"},
         }},
        {"&Setting",
         {
             {kCmdConfigureDisplay, "Config Dis&play...\tF2"},
             {kCmdConfigureInput, "Configure &Input...\tF3"},
             {kCmdShowShadow, "&Show Shadow\tF4", true},
             {kCmdShowDust, "Show D&ust\tF5", true},
             {kCmdShowCowl, "Show C&owl\tCtrl+F4", true},
             {kCmdShowGhost, "Show Ghost\tCtrl+F5"},
             {kCmdDithering, "Di&thring\tF6", true},
             {kCmdLimitFps, "&Limit 30FPS\tF7", true},
             {kCmdTextureAlpha, "&Texture Alpha\tCtrl+F6", true},
             {kCmdBackFaces, "Show Backfaces\tCtrl+F7"}, // shown, but Ctrl+F7 has no shortcut
             {kCmdSound, "Sound", true},
             {kCmdResetSetting, "Reset Setting"},
             {kCmdExtra, "Extra  ..."},
             {kCmdNetwork, "Network ..."},
         }},
        {"&View",
         {
             {kCmdViewA, "View &A\tF8", true},
             {kCmdViewB, "View &B\tF9"},
             {kCmdViewC, "View &C\tF10"},
             {kCmdViewD, "View &D\tF11"},
             {kCmdViewE, "View &E\tF12"},
             {kCmdViewF, "View &F\tCtrl+F8"},
             {kCmdViewG, "View &G\tCtrl+F9"},
             {kCmdViewH, "View &H\tCtrl+F10"},
             {kCmdViewI, "View &I\tCtrl+F11"},
             {kCmdViewJ, "View &J\tCtrl+F12"},
             {kCmdUserView, "User's View (X)", false, false},
         }},
        {"&Regulation",
         {
             {kCmdGravity, "&Gravity\t1", true},
             {kCmdAirResistance, "Resistance of &Air\t2", true},
             {kCmdWheelTorque, "Usable Wheel-&Torque\t3", true},
             {kCmdJet, "Usable &Jet\t4", true},
             {kCmdUnbreakable, "&Unbreakable\t5", true},
             {kCmdCcd, "Usable &CCD\t6", true},
             {kCmdScript, "Usable &Script\t7", true},
         }},
        {"&Log",
         {
             {kCmdLogRecord, "&Record\t]"},
             {kCmdLogStop, "&Stop\t:"},
             {kCmdLogPlay, "&Play\t;"},
             {kCmdSaveLog, "S&ave Log"},
             {kCmdLoadLog, "&Load Log"},
         }},
        {"&Help",
         {
             {kCmdAbout, "&About"},
             {kCmdShowMeter, "Show &Meter", true},
             {kCmdShowRegulation, "Show &Regulation", true},
             {kCmdShowMessage, "Show &Script Message", true},
             {kCmdShowVariable, "Show &Variable", true},
             {kCmdShowForces, "Show &External Force"},
             {kCmdShowModelData, "Show Model-&Data"},
         }},
    });
}

platform::Menu LobbyMenu()
{
    return platform::Menu({{"Lobby", {{kCmdLobbyRegister, "Register"}, {kCmdLobbyUnregister, "UnRegister"}}}});
}

platform::AcceleratorTable MainAccelerators()
{
    return platform::AcceleratorTable({
        {SDLK_ESCAPE, AccelNone, kCmdExit},
        {SDLK_x, AccelAlt, kCmdExit},
        {SDLK_RETURN, AccelAlt, kCmdToggleFullscreen},
        {SDLK_F1, AccelNone, kCmdOnMode},
        {SDLK_F2, AccelNone, kCmdConfigureDisplay},
        {SDLK_F3, AccelNone, kCmdConfigureInput},
        {SDLK_F4, AccelNone, kCmdShowShadow},
        {SDLK_F4, AccelCtrl, kCmdShowCowl},
        {SDLK_F5, AccelNone, kCmdShowDust},
        {SDLK_F5, AccelCtrl, kCmdShowGhost},
        {SDLK_F6, AccelNone, kCmdDithering},
        {SDLK_F6, AccelCtrl, kCmdTextureAlpha},
        {SDLK_F7, AccelNone, kCmdLimitFps},
        {SDLK_F8, AccelNone, kCmdViewA},
        {SDLK_F9, AccelNone, kCmdViewB},
        {SDLK_F10, AccelNone, kCmdViewC},
        {SDLK_F11, AccelNone, kCmdViewD},
        {SDLK_F12, AccelNone, kCmdViewE},
        {SDLK_F8, AccelCtrl, kCmdViewF},
        {SDLK_F9, AccelCtrl, kCmdViewG},
        {SDLK_F10, AccelCtrl, kCmdViewH},
        {SDLK_F11, AccelCtrl, kCmdViewI},
        {SDLK_F12, AccelCtrl, kCmdViewJ},
        {SDLK_o, AccelCtrl, kCmdOpenChips},
        {SDLK_l, AccelCtrl, kCmdOpenLand},
        {SDLK_g, AccelCtrl, kCmdOpenGame},
        {SDLK_r, AccelCtrl, kCmdOpenScenario},
        {SDLK_t, AccelCtrl, kCmdCloseScenario},
        {SDLK_u, AccelCtrl, kCmdReloadChips},
        // The Regulation keys by position: the top row's 1 to 7, whatever the layout's labels.
        {SDLK_UNKNOWN, AccelNone, kCmdGravity, SDL_SCANCODE_1},
        {SDLK_UNKNOWN, AccelNone, kCmdAirResistance, SDL_SCANCODE_2},
        {SDLK_UNKNOWN, AccelNone, kCmdWheelTorque, SDL_SCANCODE_3},
        {SDLK_UNKNOWN, AccelNone, kCmdJet, SDL_SCANCODE_4},
        {SDLK_UNKNOWN, AccelNone, kCmdUnbreakable, SDL_SCANCODE_5},
        {SDLK_UNKNOWN, AccelNone, kCmdCcd, SDL_SCANCODE_6},
        {SDLK_UNKNOWN, AccelNone, kCmdScript, SDL_SCANCODE_7},
        // The log keys by position: the keys right of 'P' (record), right of 'L' (stop) and
        // left of Backspace (play), "]", ";" and "=" on a US keyboard, whatever the layout's
        // labels.
        {SDLK_UNKNOWN, AccelNone, kCmdLogRecord, SDL_SCANCODE_RIGHTBRACKET},
        {SDLK_UNKNOWN, AccelNone, kCmdLogStop, SDL_SCANCODE_SEMICOLON},
        {SDLK_UNKNOWN, AccelNone, kCmdLogPlay, SDL_SCANCODE_EQUALS},
    });
}

platform::AcceleratorTable DialogAccelerators()
{
    return platform::AcceleratorTable({{SDLK_RETURN, AccelNone, kCmdDialogEnter}});
}

} // namespace app
