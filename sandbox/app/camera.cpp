/*
 * Turns the followed chip's motion into an eye, a look-at point and an up vector, and these into
 * the frame's projection and view matrices. UpdateCamera runs the chain: ComputeViewPose moves the
 * shared pose on, ComputeDrawnCamera applies the user's turn to a copy, and the device receives
 * the transforms. Several views start from the pose the previous call left in the globals, so the
 * result depends on how often the pose is computed as well as on the world.
 */
#include "app/camera.h"

#include "app/app_globals.h"
#include "app/effects_pass.h"
#include "platform/windowed/device.h"
#include "script/script_host.h"
#include "world/chip.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {

using world::CChip;
using world::CMatrix4;
using world::CVector3;

int g_nViewType = kChaseView;
int g_nTargetChip = 0;
CVector3 g_vEye, g_vLookAt, g_vUp(0, 1, 0);
CVector3 g_vUserEye, g_vUserLookAt, g_vUserUp(0, 1, 0);
float g_fViewZoom = kDefaultViewZoom;
float g_fOnboardZoom = script::kDefaultOnboardZoom;
// Radians, applied only when the drawn camera is made; the stored pose never contains them.
float g_fTurnPitch = 0.0f, g_fTurnYaw = 0.0f;
// Calls of ChasePose since the eye last jumped.
int g_nChaseFrames = 0;
float g_fView3Height = 0.0f;
int g_bCameraDirty = 0;
CMatrix4 g_mView;
CMatrix4 g_mBaseWorld;

namespace {

gfx::Vec3 ToGfx(const CVector3& v) { return {v.x, v.y, v.z}; }

CMatrix4 ToWorld(const gfx::Matrix& m)
{
    CMatrix4 r;
    r.Assign(m.Data());
    return r;
}

// (int)v % n as C computes it: truncation toward zero, remainder with the dividend's sign.
float Offset(float v, int n) { return std::fabs(0.1f * static_cast<float>(static_cast<int>(v) % n)); }

} // namespace

void ResetCameraState()
{
    g_nViewType = kChaseView;
    g_nTargetChip = 0;
    g_vEye = g_vLookAt = g_vUserEye = g_vUserLookAt = CVector3();
    g_vUp = g_vUserUp = CVector3(0, 1, 0);
    g_fViewZoom = kDefaultViewZoom;
    g_fOnboardZoom = script::kDefaultOnboardZoom;
    g_fTurnPitch = g_fTurnYaw = 0.0f;
    g_nChaseFrames = 0;
    g_fView3Height = 0.0f;
    g_bCameraDirty = 0;
    g_mView = CMatrix4();
    g_mBaseWorld = CMatrix4();
}

void PlaceCameraAt(const CVector3& p)
{
    g_vLookAt = g_vUserLookAt = p;
    g_vEye = g_vUserEye = p + CVector3(-50.0f, 50.0f, -20.0f);
    ResetView();
}

// Leaves the pose and the onboard zoom as they are.
void ResetView()
{
    g_fViewZoom = kDefaultViewZoom;
    g_fTurnPitch = g_fTurnYaw = 0.0f;
}

const CChip* CameraTarget(const world::CWorld& world)
{
    if (world.m_nChips <= 0 || g_nTargetChip < 0 || g_nTargetChip >= world.m_nChips) return nullptr;
    return world.m_apChips[g_nTargetChip];
}

namespace {

bool Finite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void ComputePose(const world::CWorld& world);

} // namespace

void ComputeViewPose(const world::CWorld& world)
{
    const CChip* t = CameraTarget(world);
    // The views smooth from their last pose: a target that was not a number would leave them so
    // for good. Such a target is not followed, and a pose that is not a number starts again at
    // the target (or the origin).
    if (t != nullptr && !(Finite(t->m_vPos) && Finite(t->m_vTreeCentre) && t->IsFinite())) return;
    ComputePose(world);
    if (Finite(g_vEye) && Finite(g_vLookAt) && Finite(g_vUp) && Finite(g_vUserEye) && Finite(g_vUserLookAt) &&
        Finite(g_vUserUp))
        return;
    // PlaceCameraAt sets only eyes and look-at points, so the up vectors are restored here. The
    // user pose must be restored too, or the user view would copy the bad values back on the next
    // call.
    g_vUp = g_vUserUp = CVector3(0, 1, 0);
    PlaceCameraAt(t != nullptr ? t->m_vTreeCentre : CVector3());
}

namespace {

// The chase views: the eye stands still by the way and jumps ahead along the target's course
// when the target is far from it or after 300 frames (never within 30).
void ChasePose(const CChip& t, const CVector3& c)
{
    g_vUp = CVector3(0, 1, 0);
    // With the eye 150 away and the counter at 10 nothing happens yet; the jump comes once the
    // counter reaches 30. This keeps a fast target from making the eye jump on every frame.
    if (((g_vEye - c).Length() >= 120.0f || g_nChaseFrames >= 300) && g_nChaseFrames >= 30) {
        g_vEye = c + 28.0f * t.m_vVel.Normalized();
        // The target's own coordinates serve as a repeatable scatter: x and z shift by -3 to 2.9,
        // y by 0 to 7.9. For c.z = -125.7 the remainder by 60 is -5, so Offset gives 0.5 and x
        // moves by -2.5.
        g_vEye.x += Offset(c.z, 60) - 3.0f;
        g_vEye.y += Offset(c.z, 80);
        // The eye never ends up lower than the point it looks at.
        if (g_vEye.y < c.y) g_vEye.y = c.y;
        g_vEye.z += Offset(c.x, 60) - 3.0f;
        g_nChaseFrames = 0;
    }
    g_vLookAt = c;
    ++g_nChaseFrames;
}

void ComputePose(const world::CWorld& world)
{
    if (g_nViewType < 0) { // the user view
        g_vEye = g_vUserEye;
        g_vLookAt = g_vUserLookAt;
        g_vUp = g_vUserUp;
        return;
    }
    const CChip* t = CameraTarget(world);
    if (t == nullptr) return; // no chip to follow: the last pose stays
    const CVector3 c = t->m_vTreeCentre;
    const CVector3 p = t->m_vPos;
    const CMatrix4& rot = t->m_mRot;
    auto r = [&](float x, float y, float z) { return world::TransformPoint(CVector3(x, y, z), rot); };
    // The chase distance follows the speed of chip 0, even when another chip is the target: a
    // speed of 40 gives 9. Index 0 is in range because CameraTarget found a chip.
    const float d = 0.025f * world.m_apChips[0]->m_vVel.Length() + 8.0f;
    const CVector3 yUp(0, 1, 0);

    switch (g_nViewType) {
    case kChaseView:
    case kChaseCutView:
        g_vUp = yUp;
        // Only the direction from the centre to the last eye is kept, so the camera is towed
        // behind the target instead of turning with it. The height is then overwritten, which
        // keeps that direction nearly level.
        g_vEye = c + d * (g_vEye - c).Normalized();
        g_vEye.y = c.y + 2.0f;
        g_vLookAt = c;
        break;
    case kTracksideView:
    case kTracksideCutView:
        ChasePose(*t, c);
        break;
    case kBehindView:
        g_vUp = yUp;
        // Each call closes 40% of the gap to the wanted pose, so about 8% is left after five
        // calls. The target's forward direction is its local -z, hence 4 for the eye and -4 for
        // the aim.
        g_vEye = 0.6f * g_vEye + 0.4f * (p + r(0, 0.8f, 4));
        g_vLookAt = 0.6f * g_vLookAt + 0.4f * (p + r(0, 0.8f, -4));
        break;
    case kOrbitView:
        g_vUp = yUp;
        g_vEye = c + r(0, 0.1f * d, d);
        // This is half the old height plus a tenth of the new difference, so it settles at a fifth
        // of it: a steady difference of 10 gives 2. The absolute value keeps the eye from going
        // below the centre.
        g_fView3Height = (5.0f * g_fView3Height + std::fabs(g_vEye.y - c.y)) * 0.1f;
        g_vEye.y = c.y + g_fView3Height;
        g_vLookAt = c;
        break;
    case kTopView:
        // The view runs along -y, so the usual y up vector would be parallel to it and leave the
        // picture's roll undefined.
        g_vUp = CVector3(0, 0, -1);
        g_vEye = c + CVector3(0, 30, 0);
        g_vLookAt = c;
        break;
    case kOnboardView:
        g_vUp = r(0, 1, 0);
        g_vEye = p + 0.75f * r(0, 0, 1);
        g_vLookAt = p + 3.0f * r(0, 0, -1);
        return; // the user view keeps its pose
    case kBankingView:
        g_vUp = 0.6f * g_vUp + 0.4f * r(0, 1, 0);
        g_vEye = 0.6f * g_vEye + 0.4f * (p + r(0, 0, 4));
        g_vLookAt = c;
        break;
    case kBankingAimView:
        g_vUp = 0.6f * g_vUp + 0.4f * r(0, 1, 0);
        g_vEye = 0.6f * g_vEye + 0.4f * (p + r(0, 0.8f, 4));
        g_vLookAt = 0.6f * g_vLookAt + 0.4f * (p + r(0, 0.8f, -4));
        break;
    default: return; // no such view: the pose stays
    }
    // Switching to the user view therefore starts from the pose last shown by one of these views.
    g_vUserEye = g_vEye;
    g_vUserLookAt = g_vLookAt;
    g_vUserUp = g_vUp;
}

} // namespace

float CurrentFieldOfView() { return g_nViewType == kOnboardView ? g_fOnboardZoom : g_fViewZoom; }

DrawnCamera ComputeDrawnCamera()
{
    // The turn goes into this copy. Written to g_vEye, it would be fed into the next call's
    // smoothing and add up from frame to frame.
    DrawnCamera cam{g_vEye, g_vLookAt, g_vUp, CurrentFieldOfView()};
    if (g_nViewType == kOnboardView) return cam;
    const CVector3 arm = g_vEye - g_vLookAt;
    const CVector3 side = arm.Cross(g_vUp).Normalized();
    CMatrix4 m;
    // An axis of no length (up along the view direction) gives no turn about it.
    if (side.Length() > 0.5f) m.RotateAxis(side, g_fTurnPitch);
    const CVector3 up = g_vUp.Normalized();
    if (up.Length() > 0.5f) m.RotateAxis(up, g_fTurnYaw);
    // Only the arm is turned, so the eye circles the look-at point at an unchanged distance.
    cam.eye = g_vLookAt + world::TransformPoint(arm, m);
    return cam;
}

float DrawnFogLevel() { return UsableFogLevel(g_Settings.FogLevel); }

void UpdateCamera(gfx::Device& device, const world::CWorld& world)
{
    ComputeViewPose(world);
    const DrawnCamera cam = ComputeDrawnCamera();
    // The height is held to at least 1 so that a back buffer of no height cannot cause a division
    // by zero.
    const float aspect = static_cast<float>(device.Width()) / static_cast<float>(std::max(1, device.Height()));
    device.SetTransform(gfx::TransformKind::Projection,
                        gfx::PerspectiveFovLH(cam.fovDegrees * 0.017453292f, aspect, 1.0f, DrawnFogLevel()));
    g_mView = ToWorld(gfx::LookAtLH(ToGfx(cam.eye), ToGfx(cam.lookAt), ToGfx(cam.up)));
    g_mBaseWorld = CMatrix4();
    device.SetTransform(gfx::TransformKind::World, gfx::Matrix::FromFloats(g_mBaseWorld.Data()));
    device.SetTransform(gfx::TransformKind::View, gfx::Matrix::FromFloats(g_mView.Data()));
    DrawSky(device, world);
}

} // namespace app
