/*
 * Collects settings, world, script, log and course state into one HudInput, has the overlay's
 * builders turn it into a draw list, and draws that list. Images and texts are separate passes,
 * and each gathers its input afresh. Both use g_hudList, which a pass empties before filling, so
 * it never mixes the two, and g_HudState, which carries over from one frame to the next.
 */
#include "app/hud_pass.h"

#include "app/app_globals.h"
#include "app/scenario_requests.h"
#include "app/camera.h"
#include "app/device_objects.h"
#include "app/frame_move.h"
#include "model/course.h"
#include "model/game_data.h"
#include "model/log.h"
#include "model/model_reader.h"
#include "model/model_vars.h"
#include "platform/windowed/device.h"
#include "platform/windowed/font.h"
#include "platform/windowed/sprite.h"
#include "script/lua_host.h"
#include "script/script_output.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/world.h"

namespace app {

namespace {
HudDrawList g_hudList; // reused every frame
} // namespace

// The result borrows rather than owns: the script lines, error messages, variables and course
// point into program globals, so it is meant to be used at once and not kept.
HudInput GatherHudInput(int width, int height)
{
    HudInput in;
    in.width = width;
    in.height = height;
    in.showMessage = g_Settings.ShowMessage != 0;
    in.showRegulation = g_Settings.ShowRegulation != 0;
    in.showMeter = g_Settings.ShowMeter != 0;
    in.showVariable = g_Settings.ShowVariable != 0;

    if (const world::CWorld* w = world::g_pWorld) {
        in.dt = w->m_fDt;
        in.step = w->m_fStep;
        // Without a chip 0 the motion stays zero and forward stays (0, 0, 1), while dt and step
        // still come from the world.
        if (w->m_nChips > 0 && w->m_apChips[0] != nullptr) {
            const world::CChip& c = *w->m_apChips[0];
            in.position = c.m_vPos;
            in.velocity = c.m_vVel;
            in.angularVelocity = c.m_vAngVel;
            in.forward = world::CVector3(c.m_mRot.m[2][0], c.m_mRot.m[2][1], c.m_mRot.m[2][2]);
        }
    }
    in.regulation = world::g_abRegulation;
    in.viewType = g_nViewType;

    in.modelError = script::g_nModelScriptError;
    in.modelErrorMessage = script::g_szModelScriptError;
    in.modelScriptKind = model::g_nModelScriptKind;
    in.modelScript = model::g_szModelScript;
    in.lineScriptErrorPos = script::g_nLineScriptErrorPos;
    in.modelLines = script::g_aModelOutLines;
    in.variables = model::g_aModelVars;
    in.variableCount = model::g_nModelVars;
    in.scenarioLines = script::g_aScenarioOutLines;
    in.scenarioError = script::g_nScenarioError;
    in.scenarioErrorMessage = script::g_szScenarioError;
    in.compassTarget = g_vCompassTarget;
    in.powerSum = g_fPowerSum;
    in.showAbout = g_bShowAbout;
    in.logMode = model::g_Log.m_nMode;
    in.logFrame = model::g_Log.m_nFrame;
    const model::CCourseState& cs = model::g_CourseState;
    // A course number outside 1 to kMaxGameCourses - 1 becomes 0, which keeps the table lookup
    // below in range and leaves course null.
    in.courseIndex = cs.m_nCourse > 0 && cs.m_nCourse < model::kMaxGameCourses ? cs.m_nCourse : 0;
    in.course = in.courseIndex > 0 ? &model::g_aGameCourses[in.courseIndex] : nullptr;
    in.nextCheckPoint = cs.m_nNext;
    in.raceTimer = cs.m_nTimer;
    in.countdown = cs.m_nCountdown;
    // Passed as a function, so the code is read when it is called and not when the input is
    // gathered.
    in.raceResult = [] { return model::g_CourseState.m_nResultCode; };
    return in;
}

namespace {
// Raw pointers from the global owners, valid only while those keep their objects. Fetching them in
// each pass picks up replaced textures and fonts; an empty owner gives null.
HudDrawResources Resources()
{
    HudDrawResources r;
    for (int i = 0; i < kHudImageCount; ++i) r.images[static_cast<size_t>(i)] = g_apHudTextures[static_cast<size_t>(i)].get();
    r.small = g_pSmallFont.get();
    r.large = g_pLargeFont.get();
    r.text = g_pTextFont.get();
    return r;
}
} // namespace

void DrawHudImages(gfx::Device& device)
{
    if (!g_pSprite) return;
    g_hudList.Clear();
    BuildHudImages(GatherHudInput(device.Width(), device.Height()), g_HudState, g_hudList);
    DrawHudSprites(*g_pSprite, Resources(), g_hudList);
}

void DrawHud(gfx::Device& device)
{
    // Kept in a named local because HudFontMeasure holds a reference to it; measuring and drawing
    // then use the same fonts.
    const HudDrawResources r = Resources();
    g_hudList.Clear();
    BuildHudTexts(GatherHudInput(device.Width(), device.Height()), g_HudState, HudFontMeasure(r), g_hudList);
    DrawHudTexts(device, r, g_hudList);
}

} // namespace app
