/*
 * Defines the application's shared state with the values it has before any set-up: a light factor
 * of 1, null pointers, no pending dialog requests and empty paths.
 */
#include "app/app_globals.h"

namespace app {

CSandboxApp* g_pSandboxApp = nullptr;
Settings g_Settings;
platform::MidiOut* g_pMidiOut = nullptr;
world::CVector3 g_vLightTint(1.0f, 1.0f, 1.0f);
world::CVector3 g_vFogColor(200.0f, 230.0f, 255.0f);
bool g_bRequestModelDataDlg = false;
bool g_bRequestSettingDlg = false;
bool g_bRequestNetworkDlg = false;
std::string g_szProgramFolder, g_szResourceFolder, g_szDataFolder;
std::string g_szModelPath, g_szModelName;
std::string g_szLandPath, g_szLandName;
std::string g_szScenarioPath, g_szScenarioName;

} // namespace app
