/*
 * Answers the scenario functions from the application's globals and writes their camera, compass
 * and land choices back to them. Values are fetched at the call, so a script sees the current
 * state.
 */
#include "app/scenario_requests.h"

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/commands.h"
#include "app/frame_move.h"
#include "platform/paths.h"

namespace app {

// Starts at the height that means off, so there is no target until one is set.
world::CVector3 g_vCompassTarget(0.0f, -1000000.0f, 0.0f);

world::CVector3 AppScenarioHost::UserEye() { return g_vUserEye; }
world::CVector3 AppScenarioHost::UserTarget() { return g_vUserLookAt; }
void AppScenarioHost::SetUserView(const world::CVector3& eye, const world::CVector3& target)
{
    // Storing the view does not raise the dirty flag; MarkCameraStale does that separately.
    g_vUserEye = eye;
    g_vUserLookAt = target;
}
void AppScenarioHost::SetUserUp(const world::CVector3& up) { g_vUserUp = up; }
int AppScenarioHost::ViewType() { return g_nViewType; }
void AppScenarioHost::SetViewType(int t) { g_nViewType = t; }
float AppScenarioHost::ViewZoom() { return g_fViewZoom; }
void AppScenarioHost::SetViewZoom(float degrees) { g_fViewZoom = degrees; }
void AppScenarioHost::MarkCameraStale() { g_bCameraDirty = 1; }
void AppScenarioHost::SetCompass(const world::CVector3& c) { g_vCompassTarget = c; }
// The app:: prefix picks the free function; without it the method would call itself endlessly.
void AppScenarioHost::ApplyRegulation() { app::ApplyRegulation(); }
std::string AppScenarioHost::LandName() { return g_szLandName; }
std::vector<std::string> AppScenarioHost::LandFolders()
{
    return {platform::CurrentFolder(), g_szDataFolder, g_szResourceFolder};
}
void AppScenarioHost::LandLoaded(const std::string& path, const std::string& name)
{
    g_szLandPath = path;
    g_szLandName = name;
}
std::string AppScenarioHost::ModelPath() { return g_szModelPath; }
std::string AppScenarioHost::WorkingFolder() { return platform::CurrentFolder(); }

bool AppScenarioHost::SystemKey(int table, int s)
{
    if (s < 0 || s >= kInputSystemKeys) return false;
    // Tables 0, 1 and 2 are the previous, down and up keys; another number gives null and so
    // false.
    const uint8_t* keys = table == 0 ? g_abSystemKeyPrev : table == 1 ? g_abSystemKeyDown : table == 2 ? g_abSystemKeyUp : nullptr;
    return keys != nullptr && keys[s] != 0;
}

} // namespace app
