/*
 * Works out what to draw for a chip as plain values, without touching a device or changing the
 * chip. A settings snapshot goes into ChooseChipDraw for the body and tyre, and into
 * ChooseChipEffect for a flame or flash, whose matrix ChipEffectWorld completes with the flicker
 * turn. In the matrix products the leftmost factor acts on the mesh first, so reordering the
 * factors moves or distorts the result.
 */
#include "app/chip_drawing.h"

#include "app/app_globals.h"
#include "app/device_objects.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/geometry.h"
#include "world/joint.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace app {

using world::CChip;
using world::CMatrix4;
using world::CVector3;

namespace {

constexpr float kPi = 3.14159265358979f;

CMatrix4 Translation(const CVector3& t) { return CMatrix4().Translate(t); }
CMatrix4 Scaling(const CVector3& s) { return CMatrix4().Scale(s); }
CMatrix4 RotationX(float a) { return CMatrix4().RotateX(a); }
CMatrix4 RotationY(float a) { return CMatrix4().RotateY(a); }
CMatrix4 RotationZ(float a) { return CMatrix4().RotateZ(a); }

// Flames need option 0, so a jet is never drawn with both a balloon and a flame.
bool IsBalloon(const CChip& c) { return c.m_nMesh == kMeshJet && (c.m_fOption == 1.0f || c.m_fOption == 2.0f); }

// A wheel spinning about its joint's axis faster than a sixth of a turn a frame.
bool TurningFast(const CChip& c, float step)
{
    if (c.m_pJoint == nullptr) return false;
    const CVector3 axis = world::TransformVector(c.m_pJoint->m_vAxis, c.Rotation());
    // The limit is an angle of 60 degrees per step: a step of 1/30 gives about 31.4 radians per
    // unit of time.
    return world::VecMul(c.m_vAngVel, axis).Length() > (kPi / 3.0f) / step;
}

} // namespace

ChipDrawSettings CurrentChipDrawSettings()
{
    ChipDrawSettings s;
    s.showCowl = g_Settings.ShowCowl != 0;
    s.showGhost = g_Settings.ShowGhost != 0;
    s.showShadow = g_Settings.ShowShadowFlag != 0;
    s.textureAlpha = g_Settings.TextureAlpha != 0;
    s.backFaces = g_Settings.BackFaces != 0;
    s.jetRegulation = world::g_abRegulation[world::kRegJet] != 0;
    return s;
}

bool ChipSkipped(const CChip& c, const ChipDrawSettings& s)
{
    return (c.IsCowl() && !s.showCowl) || (c.m_nNoCollision > 0 && !s.showGhost);
}

// Red sits above the low 16 bits, then green, then blue: 16744448 (0xFF8000) gives 255, 128 and 0,
// so about 1, 0.5 and 0.
ChipColour ColourOf(float colourValue)
{
    const int c = static_cast<int>(colourValue);
    return {static_cast<float>(c / 65536) / 255.0f, static_cast<float>((c / 256) % 256) / 255.0f,
            static_cast<float>(c % 256) / 255.0f};
}

CMatrix4 DirectionTurn(int dir)
{
    return dir >= 1 && dir <= 3 ? RotationY(static_cast<float>(dir) * kPi / 2.0f) : CMatrix4();
}

CMatrix4 ChipDrawMatrix(int dir, const CMatrix4& mount, const CMatrix4& pose) { return DirectionTurn(dir) * mount * pose; }

bool TyreScaling(float option, float effect, CVector3* scaling)
{
    // The effect stretches the tyre along y, its axle, and is held to 1..10.
    const float e = std::clamp(effect, 1.0f, 10.0f);
    if (option == 1.0f) *scaling = {0.75f, e, 0.75f};
    else if (option == 2.0f) *scaling = {1.0f, e, 1.0f};
    else if (e <= 1.0f) return false;
    else if (option == 0.0f) *scaling = {0.51f, e, 0.51f};
    else *scaling = {1.0f, 1.0f, 1.0f};
    return true;
}

// A power of 1000 gives 2; below about 15.6 the minimum of 0.5 applies.
float BalloonScale(float power) { return std::max(0.2f * std::cbrt(std::fabs(power)), 0.5f); }

ChipDrawChoice ChooseChipDraw(const CChip& c, const ChipDrawSettings& s, float step)
{
    ChipDrawChoice d;
    if (ChipSkipped(c, s)) return d;
    d.drawn = true;
    // A negative mesh marks the land, which keeps mesh -1 and the default colour.
    if (c.m_nMesh < 0) {
        d.world = Translation({0.0f, -0.01f, 0.0f}) * c.m_mWorld;
        return d;
    }
    d.mesh = c.m_nMesh;
    if (c.m_nMesh == kMeshWheel && TurningFast(c, step)) d.mesh = kMeshWheelFast;
    if (c.m_nMesh == kMeshRlw && TurningFast(c, step)) d.mesh = kMeshRlwFast;
    // Relies on the cowl meshes having consecutive indices. An option that is not exactly 1 to 5
    // keeps the first shape.
    if (c.m_nMesh == kMeshCowl0)
        for (int option = 1; option <= 5; ++option)
            if (c.m_fOption == static_cast<float>(option)) d.mesh = kMeshCowl0 + option;
    if (IsBalloon(c)) d.mesh = kMeshBalloon;
    d.world = ChipDrawMatrix(c.m_nDir, c.m_mInitial, c.m_mWorld);
    d.colour = ColourOf(c.m_fColour);
    // Scaling stands leftmost so that the sphere grows about its own centre and its place on the
    // model stays put.
    if (IsBalloon(c)) d.world = Scaling(CVector3(1, 1, 1) * BalloonScale(c.m_fPower)) * d.world;
    CVector3 tyre;
    if (world::IsWheelType(c.m_nType) && TyreScaling(c.m_fOption, c.m_fEffect, &tyre)) {
        d.tyre = true;
        d.tyreWorld = Scaling(tyre) * d.world;
    }
    return d;
}

ChipEffectChoice ChooseChipEffect(const CChip& c, const world::CWorld& w, const ChipDrawSettings& s)
{
    ChipEffectChoice e;
    if (s.jetRegulation && c.m_nMesh == kMeshJet && c.m_fPower != 0.0f && c.m_pTop != nullptr && c.m_fOption == 0.0f) {
        float power = c.m_fPower;
        // A chip cut off from a tree other than chip 0's takes its flame size from the saved
        // power.
        if (w.m_nChips > 0 && c.m_pTop != w.m_apChips[0] && c.m_pTop->m_nState >= world::kChipCutOff) power = c.m_fSavedPower;
        // A power of 2000 gives 1, and the limit of 2.5 is reached at 5000.
        const float size = std::min(std::fabs(0.0005f * power), 2.5f);
        e.kind = ChipEffectChoice::kFlame;
        // The shift comes before the scaling and so grows with the flame: 0.32 at size 1, 0.8 at
        // size 2.5.
        e.scaling = Translation({0.0f, -0.32f, 0.0f}) * Scaling({0.5f, size, 0.5f});
        e.after = c.m_fPower < 0.0f ? RotationX(kPi) * c.m_mWorld : c.m_mWorld;
    } else if (c.m_nType == world::kTypeArm && c.m_fPower != 0.0f && c.m_fEnergy <= 0.1f) {
        // A capacity of 125000 gives size 1; from 781250 on it stays at 2.5.
        const float size = std::min(std::sqrt(std::fabs(8e-06f * c.m_fEnergyCap)), 2.5f);
        e.kind = ChipEffectChoice::kFlash;
        e.scaling = Translation({0.0f, 0.0f, 0.3f}) * Scaling({0.6f * size, 0.6f * size, 2.0f * size});
        e.after = RotationY(static_cast<float>(c.m_nDir) * kPi / 2.0f) * c.m_mWorld;
    }
    return e;
}

CMatrix4 ChipEffectWorld(const ChipEffectChoice& e, int flicker)
{
    // One hundred flicker values cover a full turn: 25 is 90 degrees. The turn is about the long
    // axis, y for a flame and z for a flash, so the shape keeps its direction.
    const float a = static_cast<float>(flicker) * 2.0f * kPi / 100.0f;
    return e.scaling * (e.kind == ChipEffectChoice::kFlame ? RotationY(a) : RotationZ(a)) * e.after;
}

} // namespace app
