#pragma once
// What the script functions ask of the application: input devices, the counters and sizes the
// render copies each frame, the camera, the onboard-camera image and line drawing. The
// defaults answer as an application without devices, window or camera would.

#include "world/vector3.h"

namespace script {

// The onboard camera's field-of-view angle at start, degrees.
constexpr float kDefaultOnboardZoom = 17.188734f;
constexpr int kCcdSize = 64; // the onboard-camera image is 64 x 64 pixels

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // Mouse in client pixels (may lie outside the window) and the buttons held.
    virtual int MouseX() { return 0; }
    virtual int MouseY() { return 0; }
    enum MouseButtonId { kLeft = 0, kRight = 1, kMiddle = 2 };
    virtual bool MouseButton(MouseButtonId button)
    {
        (void)button;
        return false;
    }
    // Joystick axis 0..5 in -1000..1000 and the hat value.
    virtual int AnalogInput(int axis)
    {
        (void)axis;
        return 0;
    }
    virtual int HatValue() { return 0; }

    virtual double FramesPerSecond() { return 0.0; }
    virtual int BackBufferWidth() { return 0; }
    virtual int BackBufferHeight() { return 0; }
    // The frame counter that model resets do not clear.
    virtual int SecondTicks() { return 0; }

    virtual float OnboardZoom() { return kDefaultOnboardZoom; }
    virtual void SetOnboardZoom(float degrees) { (void)degrees; }
    virtual int ViewType() { return 0; }
    virtual void SetTargetChip(int chip) { (void)chip; }

    // Pixel (x, y) of the onboard-camera image, x and y in 0..63: R << 10 | G << 5 | B.
    virtual int CcdPixel(int x, int y)
    {
        (void)x;
        (void)y;
        return 0;
    }

    // Lines drawn at once into the frame being rendered; colour 0xRRGGBB.
    virtual void DrawLine3D(const world::CVector3& from, const world::CVector3& to, int colour)
    {
        (void)from;
        (void)to;
        (void)colour;
    }
    virtual void DrawLine2D(float x1, float y1, float x2, float y2, int colour)
    {
        (void)x1;
        (void)y1;
        (void)x2;
        (void)y2;
        (void)colour;
    }

    // Either Ctrl key held.
    virtual bool CtrlHeld() { return false; }
    // Brings the camera up to date when it is marked stale, and clears the mark.
    virtual void RefreshStaleCamera() {}
};

// Sets the host (null: the defaults).
void SetScriptHost(ScriptHost* host);
ScriptHost& CurrentScriptHost();

} // namespace script
