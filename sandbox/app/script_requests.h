#pragma once
// What every script (the line script and both Lua states) asks of the running application, the
// other way round from script_calls.h: the mouse and joysticks as the frame move published them,
// the frame counter resets leave alone, the frame's rate and size, the camera's zoom, view and
// target, the onboard-camera image, and lines drawn into the open scene (the camera is brought
// up to date first when it is stale). What only the scenario asks is in scenario_requests.h.

#include "script/script_host.h"

namespace app {

class AppScriptHost : public script::ScriptHost {
public:
    int MouseX() override;
    int MouseY() override;
    bool MouseButton(MouseButtonId button) override;
    int AnalogInput(int axis) override;
    int HatValue() override;
    int SecondTicks() override;
    bool CtrlHeld() override;
    double FramesPerSecond() override;
    int BackBufferWidth() override;
    int BackBufferHeight() override;
    float OnboardZoom() override;
    void SetOnboardZoom(float degrees) override;
    int ViewType() override;
    void SetTargetChip(int chip) override;
    int CcdPixel(int x, int y) override;
    void DrawLine3D(const world::CVector3& from, const world::CVector3& to, int colour) override;
    void DrawLine2D(float x1, float y1, float x2, float y2, int colour) override;
};

// The frame's values the scripts read (copied at the start of each frame's scene).
extern double g_dFrameRate;
extern int g_nFrameWidth, g_nFrameHeight;
// The onboard camera image: element (x, y) at x * 64 + y, red << 10 | green << 5 | blue.
extern int g_anCcdImage[script::kCcdSize * script::kCcdSize];

} // namespace app
