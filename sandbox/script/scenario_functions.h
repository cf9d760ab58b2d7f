#pragma once
// The functions only the scenario's Lua state has: balls, chips and rings placed and tested,
// models warped and pushed, the view, wind, land, key locks and regulation, the model
// reloaded and saved. Calls whose numbers are not finite change nothing.

#include <span>
#include <string>
#include <vector>

#include "script/lua_functions.h"
#include "world/vector3.h"

namespace script {

constexpr int kScenarioOnlyLuaFunctions = 53;

std::span<const CLuaFunction> ScenarioOnlyLuaFunctions();

// What these functions ask of the application beyond ScriptHost. The defaults keep the view,
// compass and land name in members, as an application without a camera would.
class ScenarioHost {
public:
    virtual ~ScenarioHost() = default;

    // The user view; the view type (-1 the user view, 0..9 the fixed ones); the camera's field
    // of view in degrees; the camera marked for an update before its next use.
    virtual world::CVector3 UserEye() { return eye; }
    virtual world::CVector3 UserTarget() { return target; }
    virtual void SetUserView(const world::CVector3& e, const world::CVector3& t)
    {
        eye = e;
        target = t;
    }
    virtual void SetUserUp(const world::CVector3& u) { up = u; }
    virtual int ViewType() { return viewType; }
    virtual void SetViewType(int t) { viewType = t; }
    virtual float ViewZoom() { return zoom; }
    virtual void SetViewZoom(float degrees) { zoom = degrees; }
    virtual void MarkCameraStale() { cameraStale = true; }
    // The compass target (y at -1000000: off).
    virtual void SetCompass(const world::CVector3& c) { compass = c; }
    // After a regulation flag changed: what the application shows and does with the flags.
    virtual void ApplyRegulation() {}
    // System key s (0..3): 0 held as of the last frame move, 1 went down, 2 went up.
    virtual bool SystemKey(int table, int s)
    {
        (void)table;
        (void)s;
        return false;
    }
    // The land's file name; the folders a land is searched in (working, data, resources);
    // called after a land loaded.
    virtual std::string LandName() { return landName; }
    virtual std::vector<std::string> LandFolders() { return folders; }
    virtual void LandLoaded(const std::string& path, const std::string& name)
    {
        (void)path;
        landName = name;
    }
    // The current model file, and the folder _SAVE writes to.
    virtual std::string ModelPath() { return modelPath; }
    virtual std::string WorkingFolder() { return workingFolder; }

    world::CVector3 eye, target, up{0.0f, 1.0f, 0.0f};
    int viewType = 0;
    float zoom = 45.0f;
    bool cameraStale = false;
    world::CVector3 compass{0.0f, -1000000.0f, 0.0f};
    std::string landName, modelPath, workingFolder = ".";
    std::vector<std::string> folders{"."};
};

// Sets the host (null: the defaults).
void SetScenarioHost(ScenarioHost* host);
ScenarioHost& CurrentScenarioHost();

// A name _SAVE accepts: not empty, not "." or "..", without '/', '\\' or ':'.
bool IsPlainFileName(const std::string& name);

} // namespace script
