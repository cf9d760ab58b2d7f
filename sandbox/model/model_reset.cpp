/*
 * Brings the model back to a starting state in three ways built on one sequence: clear the log,
 * set the variables to their defaults, pose the cores, make the Lua state anew, empty the pools. A
 * full reset can leave the cores where they are. Whatever lies outside the world and the model is
 * reached through one replaceable host. Events come last, so their handlers meet fresh variables
 * and a fresh Lua state.
 */
#include "model/model_reset.h"

#include <cmath>

#include "model/model_reader.h"
#include "model/model_vars.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/particle_pool.h"

namespace model {

using world::CChip;
using world::CVector3;

int32_t g_nNoBreakFrames = -1;

namespace {

ModelResetHost g_defaultHost;
ModelResetHost* g_pHost = &g_defaultHost;

constexpr float kNoGround = -100000.0f;

void SetHeading(CChip& chip, float angle)
{
    world::CMatrix4 r;
    r.RotateY(angle);
    chip.m_mRot = r;
    chip.m_qRot = r.ToQuaternion();
}

void ResetChip(world::CWorld& world, int i, float angle, bool onLand)
{
    if (i < 0 || i >= world.m_nChips) return;
    CChip& chip = *world.m_apChips[i];
    // A state that stopped being a number would stay so through the reset: the reset starts from
    // numbers (nothing changes for a chip whose state is all numbers).
    for (int k = 0; k < world.m_nChips; ++k) world.m_apChips[k]->ClearNonFinite();
    // A heading that is no finite number would spoil the rotation just cleared above.
    if (!std::isfinite(angle)) angle = 0.0f;
    if (onLand) world.RestartRandom();
    g_nTicks = 0;
    chip.m_fPower = chip.m_fInitPower = chip.m_fSavedPower = 0.0f;
    SetHeading(chip, angle);
    world.ResetTree(chip, chip);
    chip.ComputeTreeCentre();
    if (onLand) {
        // The radius is read only after the tree has been reset and measured. With land at 10 and
        // a radius of 2 the core rises to 12.5, and the second reset brings the rest of the tree
        // along.
        chip.m_vPos.y += chip.m_fTreeRadius + 0.5f;
        SetHeading(chip, angle);
        world.ResetTree(chip, chip);
    }
    world.m_nFrame = 0;
    g_nNoBreakFrames = 90;
    world.m_bBreaking = 0;
    chip.m_fEnergy = 0.0f;
    chip.m_fDurability = 10000.0f;
    chip.m_vPushOut = chip.m_vTreePushOut = CVector3();
    chip.m_nContacts = 0;
    for (int& h : chip.m_anHits) h = 0;
}

// Every core at (x, land height, z) (or where it is without land), then reset onto the land.
void PutCoresOnLand(world::CWorld& world, float x, float z, float angle)
{
    for (int i = 0; i < world.m_nChips; ++i) {
        CChip& chip = *world.m_apChips[i];
        if (chip.m_nType != world::kTypeCore) continue;
        if (world.m_pLand != nullptr) chip.m_vPos = CVector3(x, world::LandHeightAt(world.m_pLand, x, z), z);
        // A height of -100000 or less counts as no ground, and the core starts from 0 instead.
        if (chip.m_vPos.y <= kNoGround) chip.m_vPos.y = 0.0f;
        ResetChipOnLand(world, i, angle);
    }
}

void ResetVariablesAndApply()
{
    ResetModelVariables();
    ApplyModelVariables();
}

void RebuildModelLua()
{
    ModelScriptHost& lua = CurrentModelScriptHost();
    // The old state goes even when no new one follows, as with a line script or empty text.
    lua.CloseModelLuaState();
    if (g_nModelScriptKind == 1 && !g_szModelScript.empty()) lua.CreateModelLuaState(g_szModelScript);
}

void RaiseEvent(const char* name)
{
    g_pHost->CallScenarioEvent(name);
    if (g_nModelScriptKind == 1) g_pHost->CallModelEvent(name);
}

} // namespace

void EmptyPools()
{
    for (world::CParticlePool* p : {world::g_pDustPool, world::g_pSplashPool, world::g_pJetPool})
        if (p != nullptr) p->Clear();
    if (world::g_pBulletPool != nullptr) world::g_pBulletPool->Clear();
}

// Null brings the default host back, so g_pHost is called without a check. The host is not owned
// and must outlive its use here.
void SetModelResetHost(ModelResetHost* host) { g_pHost = host != nullptr ? host : &g_defaultHost; }

void ResetChipOnLand(world::CWorld& world, int i, float angle) { ResetChip(world, i, angle, true); }

float ChipResetHeading(const CChip& c)
{
    // Row 2 of the matrix is the chip's z axis; dropping its y makes it level.
    const CVector3 z(c.m_mRot.m[2][0], 0.0f, c.m_mRot.m[2][2]);
    return -z.SignedAngleTo(CVector3(0, 0, 1), CVector3(0, 1, 0));
}
void ResetChipPose(world::CWorld& world, int i, float angle) { ResetChip(world, i, angle, false); }

void ResetModelAt(world::CWorld& world, float x, float z, float angle)
{
    g_pHost->ClearLogAndCountdown();
    ResetModelVariables(); // the next relax step writes the values out
    PutCoresOnLand(world, x, z, angle);
    RebuildModelLua();
    EmptyPools();
}

void RespawnModel(world::CWorld& world, float y, float angle)
{
    g_pHost->ClearLogAndCountdown();
    g_pHost->SetTargetChip(0);
    ResetVariablesAndApply();
    for (int i = 0; i < world.m_nChips; ++i) {
        CChip& chip = *world.m_apChips[i];
        if (chip.m_nType != world::kTypeCore) continue;
        // x and z stay. The height has to be set before the pose reset, which arranges the tree
        // around the core.
        chip.m_vPos.y = y;
        ResetChipPose(world, i, angle);
    }
    RebuildModelLua();
    EmptyPools();
    RaiseEvent("OnReset");
}

void ResetModelFull(world::CWorld& world, float angle, bool keepPlace)
{
    g_pHost->ClearLogAndCountdown();
    g_pHost->SetTargetChip(0);
    ResetVariablesAndApply();
    if (!keepPlace) PutCoresOnLand(world, 0.0f, 0.0f, angle);
    RebuildModelLua();
    EmptyPools();
    world.ClearBalls();
    g_pHost->ResetRingsAndCompass();
    world::g_vWind = CVector3();
    // With keepPlace no core was reset, so the random sequence and the frame counter are restarted
    // here.
    world.RestartRandom();
    world.m_nFrame = 0;
    RaiseEvent("OnInit");
}

} // namespace model
