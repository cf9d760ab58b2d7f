#pragma once
// The camera: ten views (A..J) and the user view that the scenario places, the zoom and the
// user's turn around the look-at point, and UpdateCamera, which makes the frame's view and
// projection from them. The pose of a view is pure math over the world (ComputeViewPose).

#include "world/matrix.h"
#include "world/vector3.h"

namespace gfx {
class Device;
}
namespace world {
class CChip;
class CWorld;
}

namespace app {

constexpr float kDefaultViewZoom = 45.0f;
constexpr float kMinViewZoom = 9.437184f;      // 45 x 0.8^7
constexpr float kMaxViewZoom = 109.86328125f;  // 45 x 1.25^4
constexpr float kTurnPitchStep = 0.08726646f;  // 5 degrees
constexpr float kTurnYawStep = 0.17453292f;    // 10 degrees
// The view types: the ten views A..J of the View menu, and the user view that the scenario
// places (any negative number). C is the tree's centre, T the target chip.
enum EViewType : int {
    kUserView = -1,
    kChaseView = 0,         // A: behind C at a distance that grows with speed, 2 above it
    kTracksideView = 1,     // B: a trackside eye that jumps ahead of T now and then
    kBehindView = 2,        // C: behind T, smoothed
    kOrbitView = 3,         // D: on T's axes at the chase distance, its height smoothed
    kTopView = 4,           // E: straight down on C
    kChaseCutView = 5,      // F: as A; the scripts' cuts follow the part cut off in it
    kTracksideCutView = 6,  // G: as B, likewise
    kOnboardView = 7,       // H: from T, its own zoom, no turn; the user view is left alone
    kBankingView = 8,       // I: behind T, banking with it, looking at C
    kBankingAimView = 9,    // J: as I, its aim smoothed
    kViewTypes = 10,
};

extern int g_nViewType;   // an EViewType
extern int g_nTargetChip; // the chip the views follow
extern world::CVector3 g_vEye, g_vLookAt, g_vUp;
extern world::CVector3 g_vUserEye, g_vUserLookAt, g_vUserUp;
extern float g_fViewZoom;    // degrees, every view but 7
extern float g_fOnboardZoom; // degrees, view 7 and the onboard camera image
extern float g_fTurnPitch, g_fTurnYaw;
extern int g_nChaseFrames;
extern float g_fView3Height;
extern int g_bCameraDirty;
extern world::CMatrix4 g_mView;
extern world::CMatrix4 g_mBaseWorld;

// Every camera value back to its start (before a model is loaded).
void ResetCameraState();
// Look-at point at p, eye and user view at p + (-50, 50, -20), zoom 45, no turn.
void PlaceCameraAt(const world::CVector3& p);
// Reset View: zoom 45, no turn.
void ResetView();

// The chip the views follow, or null when it is not a chip of the world (the camera then keeps
// its last pose).
const world::CChip* CameraTarget(const world::CWorld& world);

// The pose of the current view from the world and the previous pose (UpdateCamera's first work);
// updates the camera values and, for every view but 7 and the user view, the user view.
void ComputeViewPose(const world::CWorld& world);

// What the frame is drawn with.
struct DrawnCamera {
    world::CVector3 eye, lookAt, up; // eye turned by the user's turn
    float fovDegrees = kDefaultViewZoom;
};
DrawnCamera ComputeDrawnCamera();

// The field of view of the current view in degrees.
float CurrentFieldOfView();

// Fog level as drawn: the far plane and fog end, limited to 300..4800.
float DrawnFogLevel();

// Pose, then projection (back-buffer aspect, far plane = the fog level), view matrix
// g_mView, base world identity; sets the three transforms and draws the sky.
void UpdateCamera(gfx::Device& device, const world::CWorld& world);

} // namespace app
