// The camera's views as math over the world: the pose each view makes from the previous pose
// and the target chip, the user view, the user's turn and the field of view.
#include "app/camera.h"
#include "platform/windowed/gfx_types.h"
#include "world/chip.h"
#include "world/world.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using world::CVector3;

namespace {

constexpr float kQuarter = 1.5707964f;

struct Prior {
    CVector3 eye, lookAt, up{0, 1, 0};
    int chaseFrames = 0;
    float view3Height = 0;
};

struct Target {
    CVector3 pos, centre, vel;
    bool quarterTurn = false; // turned a quarter about y: its forward (-z) becomes -x
};

// One call of ComputeViewPose: prior and target go in, and eye, lookAt and up are the pose
// expected out. userCopied tells whether the view also writes its pose to the user view.
struct ViewCase {
    const char* name;
    int view;
    Prior prior;
    Target target;
    CVector3 eye, lookAt, up;
    bool userCopied;
    int chaseFramesAfter = -1; // -1: not checked
};

class Camera : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The camera's state is global, so it is reset before and after each test to keep one
        // test's view, turn or zoom out of the next. The table's cases choose no target and rely
        // on the chip added here being the one viewed.
        app::ResetCameraState();
        chip = w.AddChip(world::kShapeBox, false, 0.6f, 0.1f, 0.6f);
        ASSERT_NE(chip, nullptr);
    }
    void TearDown() override { app::ResetCameraState(); }

    void Place(const Target& t)
    {
        chip->m_vPos = t.pos;
        chip->m_vTreeCentre = t.centre;
        chip->m_vVel = t.vel;
        // The chip is shared by the cases of a table, so its rotation starts afresh; otherwise
        // RotateY would add to the turn of an earlier case.
        chip->m_mRot = world::CMatrix4();
        if (t.quarterTurn) chip->m_mRot.RotateY(kQuarter);
    }

    world::CWorld w{1.0f / 30.0f, 10};
    world::CChip* chip = nullptr;
};

void ExpectNear(const CVector3& got, const CVector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

} // namespace

TEST_F(Camera, EachViewMakesItsPoseFromThePreviousPoseAndTheTarget)
{
    // Scales the first chase case's offset to length 8: from (10, 5, 0) to the centre is
    // sqrt(125), about 11.18, so x becomes about 7.16. The expected height is 2 and not the scaled
    // 3.58.
    const float s = 8.0f / std::sqrt(125.0f);
    // The views behind the chip move their eye 0.4 of the way from the previous pose to the wanted
    // one: in view 9 eye x goes from 10 to 6, and look-at z, from 10 toward -4, gives 0.6 * 10 -
    // 0.4 * 4 = 4.4. In the trackside cases the frame count goes up by one while the eye holds (10
    // to 11, 200 to 201) and restarts at 1 on a jump, which comes at 30 frames when the eye is 500
    // away, or at 300 frames when it is near.
    const std::vector<ViewCase> cases = {
        {"chase keeps distance 8 and height 2 on its side", 0, {{10, 5, 0}, {}, {0, 1, 0}}, {{}, {0, 0, 0}, {}},
         {10 * s, 2, 0}, {0, 0, 0}, {0, 1, 0}, true},
        {"chase distance grows with chip 0's speed", 5, {{0, 1, -4}, {}, {0, 1, 0}}, {{}, {0, 1, 0}, {0, 0, 40}},
         {0, 3, -9}, {0, 1, 0}, {0, 1, 0}, true},
        {"trackside holds before 30 frames even far away", 1, {{200, 0, 0}, {}, {0, 1, 0}, 10},
         {{}, {0, 0, 0}, {0, 0, -2}}, {200, 0, 0}, {0, 0, 0}, {0, 1, 0}, true, 11},
        {"trackside holds when near and under 300 frames", 6, {{10, 0, 0}, {}, {0, 1, 0}, 200},
         {{}, {0, 0, 0}, {0, 0, -2}}, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, true, 201},
        {"trackside jumps ahead after 300 frames", 1, {{10, 0, 0}, {}, {0, 1, 0}, 300},
         {{}, {5.5f, 1, 12.3f}, {0, 0, -2}}, {3.7f, 2.2f, -18.2f}, {5.5f, 1, 12.3f}, {0, 1, 0}, true, 1},
        {"trackside jump at rest: the centre plus the offset, same magnitudes below zero", 6,
         {{500, 0, 0}, {}, {0, 1, 0}, 30}, {{}, {-5.5f, 0, -12.3f}, {}}, {-7.3f, 1.2f, -14.8f},
         {-5.5f, 0, -12.3f}, {0, 1, 0}, true, 1},
        {"trackside jump never goes below the centre", 1, {{500, 0, 0}, {}, {0, 1, 0}, 30},
         {{}, {0, 0, 0}, {0, -1, 0}}, {-3, 0, -3}, {0, 0, 0}, {0, 1, 0}, true, 1},
        {"behind, smoothed, turned with the chip", 2, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {}, {}, true},
         {0.4f * 5, 0.4f * 0.8f, 0}, {0.4f * -3, 0.4f * 0.8f, 0}, {0, 1, 0}, true},
        {"orbit height smoothed", 3, {{}, {}, {0, 1, 0}, 0, 0}, {{}, {1, 2, 3}, {}}, {1, 2.08f, 11},
         {1, 2, 3}, {0, 1, 0}, true},
        {"top down", 4, {}, {{}, {1, 2, 3}, {}}, {1, 32, 3}, {1, 2, 3}, {0, 0, -1}, true},
        {"onboard rides the chip and leaves the user view", 7, {}, {{2, 1, 0}, {}, {}, true},
         {2.75f, 1, 0}, {-1, 1, 0}, {0, 1, 0}, false},
        {"behind, banking", 8, {{0, 0, 0}, {}, {1, 0, 0}}, {{0, 0, 0}, {7, 0, 0}, {}}, {0, 0, 1.6f},
         {7, 0, 0}, {0.6f, 0.4f, 0}, true},
        {"behind, banking, smoothed aim", 9, {{10, 0, 0}, {0, 0, 10}, {0, 1, 0}}, {{}, {}, {}},
         {6, 0.32f, 1.6f}, {0, 0.32f, 4.4f}, {0, 1, 0}, true},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        app::ResetCameraState();
        app::g_nViewType = c.view;
        app::g_vEye = c.prior.eye;
        app::g_vLookAt = c.prior.lookAt;
        app::g_vUp = c.prior.up;
        app::g_nChaseFrames = c.prior.chaseFrames;
        app::g_fView3Height = c.prior.view3Height;
        // A value that no case expects as its pose, so a user eye written by mistake shows.
        const CVector3 userBefore(-9, -9, -9);
        app::g_vUserEye = userBefore;
        Place(c.target);

        app::ComputeViewPose(w);
        ExpectNear(app::g_vEye, c.eye, "eye");
        ExpectNear(app::g_vLookAt, c.lookAt, "look-at");
        ExpectNear(app::g_vUp, c.up, "up");
        if (c.userCopied) {
            ExpectNear(app::g_vUserEye, c.eye, "user eye");
            ExpectNear(app::g_vUserLookAt, c.lookAt, "user look-at");
        } else {
            ExpectNear(app::g_vUserEye, userBefore, "user eye");
        }
        if (c.chaseFramesAfter >= 0) {
            EXPECT_EQ(app::g_nChaseFrames, c.chaseFramesAfter);
        }
    }
}

TEST_F(Camera, OrbitHeightSettlesAtAFifthOfItsOffset)
{
    Place({{}, {0, 0, 0}, {}});
    app::g_nViewType = 3;
    // One frame lifts the eye just part of the way (0.08 in the table's orbit case), so the loop
    // runs until the height has settled at 0.2 * 0.8 = 0.16 above the centre.
    for (int i = 0; i < 60; ++i) app::ComputeViewPose(w);
    EXPECT_NEAR(app::g_vEye.y, 0.2f * 0.8f, 1e-5f);
}

TEST_F(Camera, UserViewAndAMissingTargetKeepTheirPose)
{
    Place({{1, 1, 1}, {1, 1, 1}, {}});
    app::g_vUserEye = {5, 6, 7};
    app::g_vUserLookAt = {1, 2, 3};
    app::g_vUserUp = {0, 0, 1};
    app::g_nViewType = -1;
    app::ComputeViewPose(w);
    ExpectNear(app::g_vEye, {5, 6, 7}, "user eye drawn");
    ExpectNear(app::g_vUp, {0, 0, 1}, "user up drawn");

    // A target that is no chip of the world: nothing is read, the pose stays.
    app::g_nViewType = 0;
    // The world holds one chip, so index 3 is past its end; the eye (5, 6, 7) is left from the
    // user view drawn above.
    app::g_nTargetChip = 3;
    EXPECT_EQ(app::CameraTarget(w), nullptr);
    app::ComputeViewPose(w);
    ExpectNear(app::g_vEye, {5, 6, 7}, "eye kept");
    world::CWorld empty(1.0f / 30.0f, 10);
    app::g_nTargetChip = 0;
    app::ComputeViewPose(empty);
    ExpectNear(app::g_vEye, {5, 6, 7}, "eye kept without chips");
}

TEST_F(Camera, TurnIsAnOffsetThatResetViewTakesBack)
{
    app::g_nViewType = 0;
    app::g_vEye = {0, 0, -10};
    app::g_vLookAt = {0, 0, 0};
    app::g_vUp = {0, 1, 0};
    // Nine yaw steps make the 90 degrees, which carry the eye from (0, 0, -10) to 10 along x with
    // z at 0. The check takes fabs because it leaves open to which side.
    app::g_fTurnYaw = 2 * app::kTurnYawStep * 4.5f; // 90 degrees
    app::DrawnCamera turned = app::ComputeDrawnCamera();
    EXPECT_NEAR(std::fabs(turned.eye.x), 10.0f, 1e-4f);
    EXPECT_NEAR(turned.eye.z, 0.0f, 1e-4f);
    ExpectNear(app::g_vEye, {0, 0, -10}, "stored eye unturned");
    app::g_fTurnYaw = 0;
    // With yaw back at 0, six pitch steps raise or lower the eye by 10 * sin(30 degrees) = 5,
    // while its distance to the look-at point stays 10.
    app::g_fTurnPitch = app::kTurnPitchStep * 6; // 30 degrees
    turned = app::ComputeDrawnCamera();
    EXPECT_NEAR(std::fabs(turned.eye.y), 5.0f, 1e-4f);
    EXPECT_NEAR((turned.eye - turned.lookAt).Length(), 10.0f, 1e-4f);

    app::g_fViewZoom = app::kMinViewZoom;
    app::ResetView();
    const app::DrawnCamera reset = app::ComputeDrawnCamera();
    ExpectNear(reset.eye, {0, 0, -10}, "reset eye");
    EXPECT_EQ(reset.fovDegrees, 45.0f);
}

TEST_F(Camera, FieldOfViewPerViewAndTheOnboardViewIgnoresTheTurn)
{
    app::g_fViewZoom = 60.0f;
    app::g_fOnboardZoom = 30.0f;
    // The turn stays set through the whole test, so the last check shows that the onboard view
    // leaves the eye where g_vEye puts it.
    app::g_fTurnYaw = 1.0f;
    app::g_nViewType = 2;
    EXPECT_EQ(app::ComputeDrawnCamera().fovDegrees, 60.0f);
    app::g_nViewType = -1;
    EXPECT_EQ(app::ComputeDrawnCamera().fovDegrees, 60.0f);
    app::g_nViewType = app::kOnboardView;
    app::g_vEye = {0, 0, -3};
    app::g_vLookAt = {};
    const app::DrawnCamera onboard = app::ComputeDrawnCamera();
    EXPECT_EQ(onboard.fovDegrees, 30.0f);
    ExpectNear(onboard.eye, {0, 0, -3}, "no turn");
}

TEST_F(Camera, UpAlongTheViewDirectionGivesNoNaN)
{
    app::g_nViewType = -1;
    app::g_vUserEye = {0, 10, 0};
    app::g_vUserLookAt = {0, 0, 0};
    // Up lies along the line from eye to look-at point, so their cross product is zero, and
    // normalising it unguarded would divide 0 by 0 and give NaN.
    app::g_vUserUp = {0, 1, 0};
    app::g_fTurnPitch = 0.3f;
    app::g_fTurnYaw = 0.4f;
    app::ComputeViewPose(w);
    const app::DrawnCamera cam = app::ComputeDrawnCamera();
    for (float v : {cam.eye.x, cam.eye.y, cam.eye.z}) EXPECT_TRUE(std::isfinite(v));
    const gfx::Matrix view = gfx::LookAtLH({cam.eye.x, cam.eye.y, cam.eye.z}, {0, 0, 0}, {0, 1, 0});
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(view.Data()[i]));
}
