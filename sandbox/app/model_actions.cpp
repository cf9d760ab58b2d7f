#include "app/model_actions.h"

#include "app/camera.h"
#include "app/frame_move.h"
#include "app/script_calls.h"
#include "model/course.h"
#include "model/game_data.h"
#include "model/log.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "world/world.h"

#include <algorithm>

namespace app {

using world::CChip;
using world::CVector3;
using world::CWorld;

int32_t g_nHoldFrames = 0;
float g_fHoldHeading = 0.0f, g_fHoldHeight = 0.0f;

namespace {

constexpr float kThreeDegrees = 0.05235988f;

// The model's script starts again: its Lua state rebuilt, its error (Lua or line script) gone.
void RestartModelLua()
{
    CloseModelLuaState();
    if (model::g_nModelScriptKind == 1) CreateModelLuaState();
}

// Init held: the model kept at the origin (or at the course's start while a course is chosen)
// and turned 3 degrees a frame once it was held for more than 15 frames.
void HoldInit(CWorld& w)
{
    CChip& core = *w.m_apChips[0];
    model::CCourseState& course = model::g_CourseState;
    if (g_nHoldFrames > 15) {
        course.m_nCourse = 0;
        g_fHoldHeading += kThreeDegrees;
    } else if (course.m_nCourse > 0 && course.m_nCourse < model::kMaxGameCourses) {
        const model::CGameCourse& c = model::g_aGameCourses[course.m_nCourse];
        core.m_vPos = CVector3(c.m_afStart[0], c.m_afStart[1], c.m_afStart[2]);
        g_fHoldHeading = c.m_afStart[3] * 0.017453292f;
    }
    ++g_nHoldFrames;
    core.m_vPos.y = g_fHoldHeight;
    model::ResetModelAt(w, 0.0f, 0.0f, g_fHoldHeading);
    model::ResetModelFull(w, g_fHoldHeading, false);
    course.m_nNext = 0;
}

// Y Force: the model thrown up by its tree mass as it was at the start of the frame; joints do
// not break for three frames.
void LiftModel(CWorld& w, float treeMass)
{
    model::StopRecording();
    w.m_apChips[0]->m_vMomentum.y += 10.0f * treeMass;
    model::g_nNoBreakFrames = 3;
    w.m_bBreaking = 0;
}

void ViewActions(const int32_t* pressed)
{
    if (pressed[kInputShowAbout]) g_bShowAbout = !g_bShowAbout;
    if (pressed[kInputZoomIn]) g_fViewZoom = std::max(g_fViewZoom * 0.8f, kMinViewZoom);
    if (pressed[kInputZoomOut]) g_fViewZoom = std::min(g_fViewZoom * 1.25f, kMaxViewZoom);
    if (pressed[kInputResetView]) ResetView();
    if (pressed[kInputTurnUp]) g_fTurnPitch += kTurnPitchStep;
    if (pressed[kInputTurnDown]) g_fTurnPitch -= kTurnPitchStep;
    if (pressed[kInputTurnLeft]) g_fTurnYaw += kTurnYawStep;
    if (pressed[kInputTurnRight]) g_fTurnYaw -= kTurnYawStep;
}

// Reset: variables to their defaults, every core back on the land as it heads, the model's
// script started again, the pools emptied and both scripts told.
void ResetModel(CWorld& w)
{
    model::StopRecording();
    g_nHoldFrames = 0;
    g_nTargetChip = 0;
    model::ResetModelVariables();
    model::ApplyModelVariables();
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        g_fHoldHeading = model::ChipResetHeading(c);
        if (c.m_nType == world::kTypeCore) model::ResetChipOnLand(w, i, g_fHoldHeading);
    }
    RestartModelLua();
    model::EmptyPools();
    CallScenarioEvent("OnReset");
    if (model::g_nModelScriptKind == 1) CallModelLuaEvent("OnReset");
    g_fHoldHeight = w.m_apChips[0]->m_vPos.y;
}

// Reset held: the model respawned at the height it was reset to, turning 3 degrees a frame
// once it was held for more than 15 frames.
void HoldReset(CWorld& w)
{
    if (g_nHoldFrames > 15) g_fHoldHeading += kThreeDegrees;
    ++g_nHoldFrames;
    model::RespawnModel(w, g_fHoldHeight, g_fHoldHeading);
}

} // namespace

// Init: recording stopped, the model back at the origin, heading 0, and the hold state
// restarted from there.
void InitModel(CWorld& w)
{
    model::StopRecording();
    g_fHoldHeading = 0.0f;
    g_nHoldFrames = 0;
    model::ResetModelAt(w, 0.0f, 0.0f, 0.0f);
    model::ResetModelFull(w, 0.0f, false);
    g_fHoldHeight = w.m_apChips[0]->m_vPos.y;
}

void RestartModelLuaForReplay()
{
    if (model::g_nModelScriptKind != 1) return;
    RestartModelLua();
    CallModelLuaEvent("OnInit");
}

void CommandActions(CWorld& w, const CInputState& in)
{
    const int32_t* pressed = in.m_abCommandPressed;
    const int32_t* held = in.m_abCommandHeld;
    const float treeMass = w.m_apChips[0]->m_fTreeMass;
    if (pressed[kInputInit]) InitModel(w);
    else if (held[kInputInit]) HoldInit(w);
    if (pressed[kInputYForce]) LiftModel(w, treeMass);
    ViewActions(pressed);
    if (pressed[kInputReset]) ResetModel(w);
    else if (held[kInputReset]) HoldReset(w);
}

} // namespace app
