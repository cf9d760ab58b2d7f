#pragma once
// What only the scenario's own functions ask of the running application (what every script
// asks is in script_requests.h): the camera's user view, view type and zoom, the compass, the
// regulation flags, the system keys, the land and model files.

#include "script/scenario_functions.h"

namespace app {

class AppScenarioHost : public script::ScenarioHost {
public:
    world::CVector3 UserEye() override;
    world::CVector3 UserTarget() override;
    void SetUserView(const world::CVector3& eye, const world::CVector3& target) override;
    void SetUserUp(const world::CVector3& up) override;
    int ViewType() override;
    void SetViewType(int t) override;
    float ViewZoom() override;
    void SetViewZoom(float degrees) override;
    void MarkCameraStale() override;
    void SetCompass(const world::CVector3& c) override;
    void ApplyRegulation() override;
    bool SystemKey(int table, int s) override;
    std::string LandName() override;
    std::vector<std::string> LandFolders() override;
    void LandLoaded(const std::string& path, const std::string& name) override;
    std::string ModelPath() override;
    std::string WorkingFolder() override;
};

// The compass target the scenario sets; y at -1000000 or below: off.
extern world::CVector3 g_vCompassTarget;

} // namespace app
