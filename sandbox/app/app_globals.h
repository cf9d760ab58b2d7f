#pragma once
// Process-wide state of the sandbox application that the frame move, the commands, the
// dialogs and the drawing share.

#include "app/settings.h"
#include "world/vector3.h"

#include <cstdint>
#include <string>

namespace platform {
class MidiOut;
}

namespace app {

class CSandboxApp;
extern CSandboxApp* g_pSandboxApp;

extern Settings g_Settings;

// Light colour factor and fog colour (red, green, blue in 0..255).
extern world::CVector3 g_vLightTint;
extern world::CVector3 g_vFogColor;

// MIDI output; null when the sound is off or no synthesiser could be opened.
extern platform::MidiOut* g_pMidiOut;

// Dialog requests that menu commands flip and the next frame move carries out.
extern bool g_bRequestModelDataDlg;
extern bool g_bRequestSettingDlg;
extern bool g_bRequestNetworkDlg;

// Folders: the program's, its "Resources" and "Data" folders. The working folder of the file
// dialogs is g_Settings.CurrWorkDir.
extern std::string g_szProgramFolder;
extern std::string g_szResourceFolder;
extern std::string g_szDataFolder;

// The current model, land and scenario: full path and file name.
extern std::string g_szModelPath, g_szModelName;
extern std::string g_szLandPath, g_szLandName;
extern std::string g_szScenarioPath, g_szScenarioName;

} // namespace app
