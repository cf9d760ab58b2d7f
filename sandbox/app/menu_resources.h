#pragma once
// The sandbox's menus and keyboard shortcuts: the main window's menu bar, the network
// dialog's menu bar, the shortcut table used while the 3D area has the keyboard and the one
// used while a dialog has it.

#include "platform/windowed/accelerators.h"
#include "platform/windowed/menu.h"

namespace app {

enum Command : int {
    kCmdToggleFullscreen = 40003,
    kCmdExit = 40006,
    kCmdConfigureInput = 40011,
    kCmdShowShadow = 40013,
    kCmdOpenChips = 40014,
    kCmdAbout = 40018,
    kCmdOpenLand = 40019,
    kCmdShowDust = 40021,
    kCmdUnbreakable = 40023,
    kCmdAirResistance = 40024,
    kCmdJet = 40026,
    kCmdWheelTorque = 40027,
    kCmdGravity = 40028,
    kCmdReloadChips = 40029,
    kCmdViewA = 40030,
    kCmdViewD = 40031,
    kCmdViewB = 40032,
    kCmdViewC = 40033,
    kCmdViewE = 40034,
    kCmdScript = 40036,
    kCmdDithering = 40038,
    kCmdLogRecord = 40040,
    kCmdLogStop = 40041,
    kCmdLogPlay = 40042,
    kCmdCcd = 40043,
    kCmdViewF = 40051,
    kCmdViewG = 40052,
    kCmdViewH = 40053,
    kCmdViewJ = 40054,
    kCmdViewI = 40055,
    kCmdSaveLog = 40060,
    kCmdLoadLog = 40061,
    kCmdShowMessage = 40078,
    kCmdShowVariable = 40079,
    kCmdShowRegulation = 40080,
    kCmdShowMeter = 40081,
    kCmdOpenGame = 40086,
    kCmdConfigureDisplay = 40092,
    kCmdShowModelData = 40094,
    kCmdShowForces = 40097,
    kCmdShowCowl = 40109,
    kCmdTextureAlpha = 40110,
    kCmdShowGhost = 40123,
    kCmdBackFaces = 40127,
    kCmdOpenScenario = 40129,
    kCmdCloseScenario = 40132,
    kCmdSound = 40137,
    kCmdUserView = 40142,
    kCmdResetSetting = 40143,
    kCmdOnMode = 40144,
    kCmdLimitFps = 40146,
    kCmdExtra = 40148,
    kCmdNetwork = 40151,
    kCmdLobbyRegister = 40154,
    kCmdLobbyUnregister = 40155,
    kCmdDialogEnter = 1052,
};

// Menu bar of the main window, check marks as at load.
platform::Menu MainMenu();
// Menu bar of the network dialog.
platform::Menu LobbyMenu();
// While the 3D area has the keyboard.
platform::AcceleratorTable MainAccelerators();
// While a dialog has the keyboard: Enter.
platform::AcceleratorTable DialogAccelerators();

} // namespace app
