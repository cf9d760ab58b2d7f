#pragma once
// The sandbox's frame: the per-frame script events, the camera, the scene's passes in their
// fixed order with the states each needs, the two onboard views (attitude compass and onboard
// camera, whose pixels the scripts read) and the heads-up passes. RunFrame holds the order
// and the conditions over FrameSteps, so that a recording stand-in can check them.

#include "platform/windowed/gfx_types.h"
#include "world/vector3.h"

#include <cstdint>

namespace gfx {
class Device;
}
namespace platform {
class Menu;
}
namespace world {
class CWorld;
}

namespace app {

// Latch of the View menu's user-view mark; the "OnMode" request; the force overlay.
extern int g_bUserViewMarked;
extern int g_bOnModeRequest;
extern int g_bShowForces;
// Frames left of the course's count-down (the model script waits while it is above 0): the
// course state's.
extern int& g_nCourseCountdown;

// What the frame asks and what it does, step by step.
class FrameSteps {
public:
    virtual ~FrameSteps() = default;

    virtual bool Stopped() = 0;
    virtual bool Paused() = 0;
    virtual bool ScriptRegulation() = 0;
    virtual bool CameraRegulation() = 0;
    virtual bool HasScenarioState() = 0;
    virtual int ModelScriptKind() = 0; // 1 Lua, 0 line script, -1 none
    virtual int RemotePlayers() = 0;
    virtual bool ShowDust() = 0;
    virtual bool ShowMeter() = 0;
    virtual int Width() = 0;
    virtual int Height() = 0;

    virtual void FirstFrame() = 0;
    virtual void ClearAll() = 0;
    virtual bool BeginScene() = 0;
    virtual void CopyFrameValues() = 0;
    virtual void ScenarioEvent(const char* name) = 0;
    virtual void ClearVariableMarks() = 0;
    virtual void UpdateCamera() = 0;
    virtual void ClearModelLines() = 0;
    virtual void ModelLuaFrame() = 0;
    virtual void RunLineScript() = 0;
    virtual void MarkUserView() = 0;
    virtual void BaseStates() = 0;
    virtual void World() = 0;
    virtual void RemoteModels() = 0;
    virtual void TransparentPass() = 0;
    virtual void OpaqueStates() = 0;
    virtual void Particles() = 0;
    virtual void Bullets() = 0;
    virtual void Compass() = 0;
    virtual void IdentityWorld() = 0; // after the compass's place, whether or not it was drawn
    virtual void OnboardCamera() = 0;
    virtual void ClearOnboardImage() = 0;
    virtual void FullViewport() = 0;
    virtual void HudImages() = 0;
    virtual void Hud() = 0;
    virtual void EndScene() = 0;
};

// One frame in its order.
void RunFrame(FrameSteps& steps);
// The next frame counts as the first again (its meters start from zero, the water from its
// first sway).
void ResetFrameState();

// The onboard views' places: 64 x 64 at (W - 395, H - 71) and (W - 489, H - 71). They are
// drawn only when the compass fits (W - 395 > 0) and the back buffer is at least 71 high.
constexpr int kOnboardSize = 64;
struct OnboardViews {
    bool drawn = false;
    gfx::Viewport compass, camera;
    bool cameraFits = false; // W - 489 > 0
};
OnboardViews PlaceOnboardViews(int width, int height);

// Onboard image values (red << 10 | green << 5 | blue, 5 bits each) of back-buffer pixels.
int CcdFrom565(uint16_t v);
int CcdFromArgb(gfx::Color c);

// Fog colour: each channel the integer part of fog x tint, modulo 256, opaque.
gfx::Color FogColour(const world::CVector3& fog, const world::CVector3& tint);

// The frame of the running application: the device, the world and the settings.
void RenderScene(gfx::Device& device, world::CWorld& world, float framesPerSecond, platform::Menu* menu);

} // namespace app
