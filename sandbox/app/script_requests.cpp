/*
 * Gives scripts the input, frame and camera values held in the application's globals, and draws
 * their lines into the scene. Numbers coming from a script are checked before they index a table
 * or choose a chip. Both line methods go through PrepareLine, which refuses when there is no open
 * scene, device or world.
 */
#include "app/script_requests.h"

#include "app/camera.h"
#include "app/device_objects.h"
#include "app/frame_move.h"
#include "app/input_state.h"
#include "world/world.h"

namespace app {

double g_dFrameRate = 0.0;
int g_nFrameWidth = 0, g_nFrameHeight = 0;
int g_anCcdImage[script::kCcdSize * script::kCcdSize] = {};

namespace {

// Lines land only in an open scene; a stale camera is brought up to date first.
bool PrepareLine()
{
    if (!g_bSceneOpen || g_pDevice == nullptr || world::g_pWorld == nullptr) return false;
    if (g_bCameraDirty) {
        UpdateCamera(*g_pDevice, *world::g_pWorld);
        // Cleared once the camera is updated, so further lines in the scene do not repeat the
        // work.
        g_bCameraDirty = 0;
    }
    return true;
}

// Replaces the top byte with full alpha: 0x123456 becomes 0xFF123456, and -1 becomes 0xFFFFFFFF.
gfx::Color Opaque(int rgb) { return 0xFF000000u | (static_cast<uint32_t>(rgb) & 0x00FFFFFFu); }

} // namespace

int AppScriptHost::MouseX() { return g_nMouseX; }
int AppScriptHost::MouseY() { return g_nMouseY; }
bool AppScriptHost::MouseButton(MouseButtonId button)
{
    return button >= kLeft && button <= kMiddle && g_abMouseButtons[button] != 0;
}
int AppScriptHost::AnalogInput(int axis) { return axis >= 0 && axis < 6 ? g_anAnalogInput[axis] : 0; }
int AppScriptHost::HatValue() { return g_nHatInput; }
int AppScriptHost::SecondTicks() { return g_nSecondTicks; }
bool AppScriptHost::CtrlHeld() { return g_bCtrlHeld != 0; }

double AppScriptHost::FramesPerSecond() { return g_dFrameRate; }
int AppScriptHost::BackBufferWidth() { return g_nFrameWidth; }
int AppScriptHost::BackBufferHeight() { return g_nFrameHeight; }
float AppScriptHost::OnboardZoom() { return g_fOnboardZoom; }
void AppScriptHost::SetOnboardZoom(float degrees) { g_fOnboardZoom = degrees; }
int AppScriptHost::ViewType() { return g_nViewType; }

void AppScriptHost::SetTargetChip(int chip)
{
    // A number outside the model's chips leaves the former target in place.
    if (world::g_pWorld != nullptr && chip >= 0 && chip < world::g_pWorld->m_nChips) g_nTargetChip = chip;
}

int AppScriptHost::CcdPixel(int x, int y)
{
    if (x < 0 || x >= script::kCcdSize || y < 0 || y >= script::kCcdSize) return 0;
    // x is the major index: with a side of 64, pixel (2, 3) is element 2 * 64 + 3 = 131.
    return g_anCcdImage[x * script::kCcdSize + y];
}

void AppScriptHost::DrawLine3D(const world::CVector3& from, const world::CVector3& to, int colour)
{
    // The app:: prefix is needed because the method hides the free function of the same name.
    if (PrepareLine()) app::DrawLine3D(from.x, from.y, from.z, to.x, to.y, to.z, Opaque(colour));
}

void AppScriptHost::DrawLine2D(float x1, float y1, float x2, float y2, int colour)
{
    if (PrepareLine()) app::DrawLine2D(x1, y1, x2, y2, Opaque(colour));
}

} // namespace app
