/*
 * Gives scenario scripts their hold on the world: chips and balls are pushed and turned, rings
 * placed, views set, land and models loaded. The script functions read their arguments by stack
 * position, turn numbers into chips, balls or rings through small resolvers, and return how many
 * results they pushed. Requests about the camera, system keys, folders and land names go to the
 * ScenarioHost behind g_pHost, while the rest act directly on the world and model globals. The
 * table near the end ties script names to functions for the code that registers them.
 */
#include "script/scenario_functions.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/model_writer.h"
#include "platform/paths.h"
#include "script/chip_queries.h"
#include "script/rings.h"
#include "script/script_builtins.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "world/environment.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/world.h"

namespace script {

using world::CChip;
using world::CMatrix3;
using world::CVector3;

namespace {

// Stands in while no other host is set, so g_pHost always points at a host and callers need no
// null check.
ScenarioHost g_defaultHost;
ScenarioHost* g_pHost = &g_defaultHost;
ScenarioHost& Host() { return *g_pHost; }

constexpr float kDegree = 3.14159265358979f / 180.0f;
constexpr float kNoLand = -100000.0f;

// --- arguments and results ---------------------------------------------------------------

double Num(lua_State* L, int i) { return lua_tonumber(L, i); }
float Float(lua_State* L, int i) { return ScriptValueToFloat(Num(L, i)); }
int Int(lua_State* L, int i) { return TruncToInt(Num(L, i)); }
CVector3 Vec(lua_State* L, int first) { return {Float(L, first), Float(L, first + 1), Float(L, first + 2)}; }

// Arguments first..last all finite: world-changing calls are ignored otherwise.
bool Finite(lua_State* L, int first, int last)
{
    // lua_tonumber gives 0 for a missing argument or one that is no number, so those pass as 0.
    // What is caught here is infinity and NaN, which would otherwise spread through positions and
    // forces.
    for (int i = first; i <= last; ++i)
        if (!std::isfinite(Num(L, i))) return false;
    return true;
}

// Returning 0 tells Lua there are no results, so a script that uses the call as a value sees nil.
int Nothing() { return 0; }
int Number(lua_State* L, double v)
{
    lua_pushnumber(L, v);
    return 1;
}
int Vector(lua_State* L, const CVector3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

world::CWorld* World() { return world::g_pWorld; }

// Chip i (truncated) of the model, ball b (truncated) of the world, ring r; null when bad.
CChip* ChipArg(lua_State* L, int i) { return LineScriptChip(std::trunc(Num(L, i))); }
// A ball's number is its slot in the world's table. An empty slot gives null just like a number
// out of range, so callers test once.
CChip* BallArg(lua_State* L, int i)
{
    const int b = Int(L, i);
    return World() != nullptr && b >= 0 && b < world::kMaxBalls ? World()->m_apBalls[b] : nullptr;
}
CRing* RingArg(lua_State* L, int i)
{
    const int r = Int(L, i);
    return r >= 0 && r < kMaxRings ? &g_aRings[r] : nullptr;
}
// A string argument; null when it is not one.
const char* Text(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr; }

// Trees are moved through their top chip; a chip without m_pTop counts as its own.
CChip& Top(CChip& c) { return c.m_pTop != nullptr ? *c.m_pTop : c; }

// identity x Rx x Ry x Rz of three angles in degrees.
CMatrix3 TurnOf(lua_State* L, int first)
{
    CMatrix3 r;
    r.RotateX(Float(L, first) * kDegree).RotateY(Float(L, first + 1) * kDegree).RotateZ(Float(L, first + 2) * kDegree);
    return r;
}

// --- the twins for chips and balls: one body over a resolver ------------------------------

using Resolver = CChip* (*)(lua_State*, int);

// The resolver is a template argument, so each instance is a plain function that fits the table,
// and the chip and ball versions share one body.
template <Resolver R>
int Warp(lua_State* L)
{
    CChip* c = R(L, 1);
    if (c == nullptr || !Finite(L, 2, 4)) return Nothing();
    CChip& top = Top(*c);
    // The whole tree shifts by the distance from its top chip to the target, even when the script
    // names a lower chip: with the top at x 10 and a target of 25, every part moves by 15.
    top.TranslateTree(Vec(L, 2) - top.m_vPos);
    // The centre is computed and the positions saved after the shift, so that both describe the
    // new place.
    top.ComputeTreeCentre();
    top.SaveTreePositions();
    if (World() != nullptr) World()->m_nFrame = -1;
    return Nothing();
}
template <Resolver R>
int Force(lua_State* L)
{
    CChip* c = R(L, 1);
    // The force acts at the chip's own position. A chip that is in no world is passed over.
    if (c != nullptr && c->m_pWorld != nullptr && Finite(L, 2, 4)) c->ApplyForceAt(Vec(L, 2), c->m_vPos);
    return Nothing();
}
template <Resolver R>
int Torque(lua_State* L)
{
    CChip* c = R(L, 1);
    if (c != nullptr && c->m_pWorld != nullptr && Finite(L, 2, 4)) c->ApplyTorque(Vec(L, 2));
    return Nothing();
}
// Turns the tree about its top chip (RotateTree) or sets the top chip's orientation with the
// tree carried along (OrientTree).
using TreeTurn = void (CChip::*)(const CMatrix3&, const CVector3&);
// Turn is fixed at compile time, so turning by an angle and setting an orientation share this
// body. The pivot is the top chip's position, whichever chip of the tree was named.
template <Resolver R, TreeTurn Turn>
int TurnTree(lua_State* L)
{
    CChip* c = R(L, 1);
    if (c == nullptr || !Finite(L, 2, 4)) return Nothing();
    CChip& top = Top(*c);
    (top.*Turn)(TurnOf(L, 2), top.m_vPos);
    top.SaveTreePositions();
    return Nothing();
}
template <Resolver R>
int Enervate(lua_State* L)
{
    CChip* c = R(L, 1);
    if (c != nullptr) Top(*c).ClearTreeMomentum();
    return Nothing();
}
template <Resolver R>
int GetHit(lua_State* L)
{
    CChip* c = R(L, 1);
    const char* kind = Text(L, 2);
    if (c == nullptr || kind == nullptr) return Nothing();
    static const char* const kKinds[] = {"LAND", "OBJ", "CHIP", "BULLET"};
    // A name's place in kKinds is used as the index into m_anHits, so the list and the hit
    // constants must keep the same order.
    static_assert(world::kHitLand == 0 && world::kHitObject == 1 && world::kHitChip == 2 && world::kHitBullet == 3);
    for (int k = 0; k < 4; ++k)
        if (std::strcmp(kind, kKinds[k]) == 0) return Number(L, c->m_anHits[k]);
    // An unknown kind answers 0, while a bad chip or a kind that is not a string gives no value.
    return Number(L, 0);
}
// The ring checks: inside the radius now, or crossed during the last frame.
template <Resolver R>
int Check(lua_State* L)
{
    // Here the ring is the first argument and the chip or ball the second. A bad number for either
    // answers 0, not nil.
    const CRing* ring = RingArg(L, 1);
    const CChip* c = R(L, 2);
    return Number(L, ring != nullptr && c != nullptr && ring->Contains(c->m_vPos) ? 1 : 0);
}
template <Resolver R>
int Check2(lua_State* L)
{
    // Tests the whole move from the previous position to the present one, so a fast chip that is
    // on either side of the ring in two successive frames still counts.
    const CRing* ring = RingArg(L, 1);
    const CChip* c = R(L, 2);
    return Number(L, ring != nullptr && c != nullptr && ring->Crossed(c->m_vPrevPos, c->m_vPos) ? 1 : 0);
}

// --- view, compass, keys, regulation, time -------------------------------------------------

int SetViewUp(lua_State* L)
{
    if (!Finite(L, 1, 3)) return Nothing();
    Host().SetUserUp(Vec(L, 1));
    Host().SetViewType(-1);
    Host().MarkCameraStale();
    return Nothing();
}
int SetView(lua_State* L)
{
    if (!Finite(L, 1, 6)) return Nothing();
    const CVector3 eye = Vec(L, 1), target = Vec(L, 4);
    const CVector3 d = target - eye;
    // Crossing twice leaves the part of the y axis that is square to the view direction: looking
    // along (0, 0, -1) gives (0, 1, 0). Looking straight up or down, or an eye equal to its
    // target, gives length zero, and the next line then uses a fixed vector.
    CVector3 up = d.Cross(CVector3(0, 1, 0)).Cross(d);
    up = up.Length() > 0.0f ? up.Normalized() : CVector3(0, 0, -1);
    Host().SetUserView(eye, target);
    Host().SetUserUp(up);
    Host().SetViewType(-1);
    Host().MarkCameraStale();
    return Nothing();
}
int GetView(lua_State* L)
{
    Vector(L, Host().UserEye());
    // Three values are already on the stack; the second Vector adds three more and returns 3, so
    // the script gets six.
    return 3 + Vector(L, Host().UserTarget());
}
int SetViewType(lua_State* L)
{
    const int t = Int(L, 1);
    // Types above 9 are ignored and all negative ones become -1, the type the view functions above
    // set themselves.
    if (t <= 9) Host().SetViewType(t < 0 ? -1 : t);
    return Nothing();
}
int GetViewType(lua_State* L) { return Number(L, Host().ViewType()); }
int SetViewZoom(lua_State* L)
{
    const double z = Num(L, 1);
    // Both limits are excluded, and the negated form also turns away a value that is not a number.
    if (!(z > 0.0 && z < 180.0)) return Nothing();
    Host().SetViewZoom(static_cast<float>(z));
    Host().MarkCameraStale();
    return Nothing();
}
int GetViewZoom(lua_State* L) { return Number(L, Host().ViewZoom()); }
int Compass(lua_State* L)
{
    if (Finite(L, 1, 3)) Host().SetCompass(Vec(L, 1));
    return Nothing();
}
int KeyLock(lua_State* L)
{
    const int k = Int(L, 1), on = Int(L, 2);
    // A negative key number stands for all keys; one past the table does nothing.
    if (k < 0) {
        for (model::CModelKey& key : model::g_aModelKeys) key.m_nLock = on;
    } else if (k < model::kModelKeys) {
        model::g_aModelKeys[k].m_nLock = on;
    }
    return Nothing();
}
// Table tells the host which of three key lists to look in, one each for _SKEY, _SKEYDOWN and
// _SKEYUP.
template <int Table>
int SystemKey(lua_State* L)
{
    const int s = Int(L, 1);
    return Number(L, s >= 0 && s <= 3 && Host().SystemKey(Table, s) ? 1 : 0);
}
int SetRegulation(lua_State* L)
{
    const char* letter = Text(L, 1);
    if (letter == nullptr) return Nothing();
    static const char kLetters[] = "GATJUSC"; // in the order of the flags
    // strchr finds the closing zero when asked for it, which would give an offset of 7, past the
    // seven letters, so an empty string is ruled out first. Only the first letter counts: "J"
    // gives flag 3.
    const char* at = letter[0] != '\0' ? std::strchr(kLetters, letter[0]) : nullptr;
    if (at == nullptr) return Nothing();
    const uint8_t on = Num(L, 2) != 0.0 ? 1 : 0;
    uint8_t& flag = world::g_abRegulation[at - kLetters];
    // The host is told only when a flag really changes, so a script may set the same value in
    // every frame without repeating that work.
    if (flag != on) {
        flag = on;
        Host().ApplyRegulation();
    }
    return Nothing();
}
int SecondTicks(lua_State* L) { return Number(L, CurrentScriptHost().SecondTicks()); }
int Pause(lua_State*)
{
    world::CWorld* w = World();
    if (w == nullptr) return Nothing();
    w->m_bPaused = 1;
    // The previous positions are brought up to the present ones, so that the crossing checks do
    // not go on seeing the last move after the pause.
    for (int i = 0; i < w->m_nChips; ++i) w->m_apChips[i]->m_vPrevPos = w->m_apChips[i]->m_vPos;
    for (int i = 0; i < world::kMaxBalls; ++i)
        if (w->m_apBalls[i] != nullptr) w->m_apBalls[i]->m_vPrevPos = w->m_apBalls[i]->m_vPos;
    return Nothing();
}
int Play(lua_State*)
{
    if (World() != nullptr) World()->m_bPaused = 0;
    return Nothing();
}

// --- chip parameters ---------------------------------------------------------------------

// The parameter a name stands for: on the chip or on the joint that holds it.
float* ChipParameter(CChip& c, const char* name)
{
    // Member pointers let one lookup serve reading and writing: Get reads through the returned
    // pointer and Set stores through it, so a name added here works for both.
    const struct {
        const char* name;
        float CChip::*field;
    } chip[] = {{"EFFECT", &CChip::m_fEffect}, {"OPTION", &CChip::m_fOption}, {"POWER", &CChip::m_fPower},
                {"COLOR", &CChip::m_fColour},  {"USER1", &CChip::m_fUser1},   {"USER2", &CChip::m_fUser2}};
    for (const auto& p : chip)
        if (std::strcmp(name, p.name) == 0) return &(c.*p.field);
    // These belong to the joint that holds the chip. A chip without one gives null, as an unknown
    // name does; Get then answers 0 and Set does nothing. "DAMPER" and "DUMPER" reach the same
    // field.
    const struct {
        const char* name;
        float world::CJoint::*field;
    } joint[] = {{"ANGLE", &world::CJoint::m_fAngle},   {"SPRING", &world::CJoint::m_fSpring},
                 {"DAMPER", &world::CJoint::m_fDamper}, {"DUMPER", &world::CJoint::m_fDamper},
                 {"BRAKE", &world::CJoint::m_fBrake}};
    for (const auto& p : joint)
        if (std::strcmp(name, p.name) == 0) return c.m_pJoint != nullptr ? &(c.m_pJoint->*p.field) : nullptr;
    return nullptr;
}

int Get(lua_State* L)
{
    CChip* c = ChipArg(L, 1);
    const char* name = Text(L, 2);
    if (c == nullptr || name == nullptr) return Nothing();
    // These three are not float fields of the chip or its joint, so they are answered before the
    // general lookup.
    if (std::strcmp(name, "DIR") == 0) return Number(L, c->m_nDir);
    if (std::strcmp(name, "PARENT") == 0) return Number(L, ChipNumber(c->m_pParent));
    if (std::strcmp(name, "TOP") == 0) return Number(L, ChipNumber(c->m_pTop));
    const float* p = ChipParameter(*c, name);
    return Number(L, p != nullptr ? *p : 0.0);
}

// The index of chip c in the world's table; -1 when it is not there.
int WorldIndex(const CChip& c)
{
    // ResetChipPose takes an index and not a pointer, so the chip has to be looked up in the
    // world's table.
    const world::CWorld* w = World();
    for (int i = 0; w != nullptr && i < w->m_nChips; ++i)
        if (w->m_apChips[i] == &c) return i;
    return -1;
}

int Set(lua_State* L)
{
    CChip* c = ChipArg(L, 1);
    const char* name = Text(L, 2);
    // "DIR" can be read but not set. "PARENT" and "TOP" are not known to ChipParameter, so setting
    // them has no effect either.
    if (c == nullptr || name == nullptr || std::strcmp(name, "DIR") == 0 || !Finite(L, 3, 3)) return Nothing();
    const float v = Float(L, 3);
    // An option goes through ApplyChipOption instead of a plain store. For a wheel the model
    // variables are then reset and applied again, and the pose is reset from the tree's top chip.
    if (std::strcmp(name, "OPTION") == 0) {
        model::ApplyChipOption(*c, v);
        if (model::IsWheelType(c->m_nType)) {
            model::ResetModelVariables();
            model::ApplyModelVariables();
            const int top = WorldIndex(Top(*c));
            if (top >= 0) model::ResetChipPose(*World(), top, 0.0f);
        }
        return Nothing();
    }
    if (float* p = ChipParameter(*c, name)) *p = v;
    return Nothing();
}

int GetChild(lua_State* L)
{
    const CChip* c = ChipArg(L, 1);
    const int n = Int(L, 2);
    if (c == nullptr) return Nothing();
    // Children are numbered from 0 by joint. A number outside the joints is passed on as a null
    // child, while a bad chip gives no value at all.
    const CChip* child = n >= 0 && n < c->m_nJoints ? c->m_aJoints[n].m_pChild : nullptr;
    return Number(L, ChipNumber(child));
}

int ResetChip(lua_State* L)
{
    CChip* c = ChipArg(L, 1);
    if (c == nullptr || World() == nullptr) return Nothing();
    World()->ResetTree(*c, Top(*c));
    c->ComputeTreeCentre();
    return Nothing();
}

// --- balls -------------------------------------------------------------------------------

int AddBall(lua_State* L)
{
    world::CWorld* w = World();
    if (w == nullptr || !Finite(L, 1, 5)) return Number(L, -1);
    // The first argument is half the size: 1.5 makes a ball 3 across on each axis.
    const float d = 2.0f * Float(L, 1);
    CChip* ball = w->AddBall(world::kShapeEllipsoid, false, d, d, d, Float(L, 5));
    if (ball == nullptr) return Number(L, -1);
    ball->m_vPos = Vec(L, 2);
    // Without this the ball's first crossing check could take the way from its old previous
    // position to here as a move.
    ball->m_vPrevPos = ball->m_vPos;
    ball->UpdateMatrices();
    ball->ComputeTreeCentre();
    // The script needs the slot number that BallArg takes, but the world returns a pointer, so the
    // slot is searched for.
    for (int i = 0; i < world::kMaxBalls; ++i)
        if (w->m_apBalls[i] == ball) return Number(L, i);
    return Number(L, -1);
}
int SetBallFixed(lua_State* L)
{
    if (CChip* b = BallArg(L, 1)) b->m_bFixed = Num(L, 2) != 0.0 ? 1 : 0;
    return Nothing();
}
int SetBallColour(lua_State* L)
{
    CChip* b = BallArg(L, 1);
    if (b == nullptr || !Finite(L, 2, 4)) return Nothing();
    // Each channel is scaled to 0..255 and cut to a whole number, then packed with argument 2 in
    // the high byte: 1, 0.5, 0 gives 255 * 65536 + 127 * 256 + 0 = 16744192. A float holds whole
    // numbers of 24 bits exactly.
    const auto channel = [&](int i) { return static_cast<double>(TruncToInt(255.0 * Num(L, i))); };
    b->m_fColour = static_cast<float>(channel(2) * 65536.0 + channel(3) * 256.0 + channel(4));
    return Nothing();
}

// --- rings -------------------------------------------------------------------------------

int SetRingState(lua_State* L)
{
    if (CRing* r = RingArg(L, 1)) r->m_nState = Int(L, 2);
    return Nothing();
}
int GetRingState(lua_State* L)
{
    const CRing* r = RingArg(L, 1);
    // A ring number out of range reads as 0, the same as a hidden ring.
    return Number(L, r != nullptr ? r->m_nState : 0);
}
int SetRing(lua_State* L)
{
    CRing* r = RingArg(L, 1);
    // Position, angles and radius are checked together before the first store, so a bad number
    // cannot leave the ring half changed.
    if (r == nullptr || !Finite(L, 2, 8)) return Nothing();
    r->m_vPos = Vec(L, 2);
    for (int k = 0; k < 3; ++k) r->m_afAngles[k] = Float(L, 5 + k);
    r->m_fRadius = Float(L, 8);
    return Nothing();
}
int GetRing(lua_State* L)
{
    const CRing* r = RingArg(L, 1);
    if (r == nullptr) return Nothing();
    Vector(L, r->m_vPos);
    for (float a : r->m_afAngles) lua_pushnumber(L, a);
    lua_pushnumber(L, r->m_fRadius);
    // Three for the position, three for the angles and one for the radius, in the order SetRing
    // takes them after the ring number.
    return 7;
}
int SetRingColour(lua_State* L)
{
    CRing* r = RingArg(L, 1);
    if (r == nullptr || !Finite(L, 2, 4)) return Nothing();
    for (int k = 0; k < 3; ++k) r->m_afColour[k] = Float(L, 2 + k);
    return Nothing();
}

// --- wind and land -------------------------------------------------------------------------

int SetWind(lua_State* L)
{
    if (Finite(L, 1, 3)) world::g_vWind = Vec(L, 1);
    return Nothing();
}
int GetWind(lua_State* L) { return Vector(L, world::g_vWind); }

int GetY(lua_State* L)
{
    // The local shared pointer keeps the mesh alive for the ray test even if the global one is
    // replaced.
    const std::shared_ptr<const platform::MeshData> mesh = world::g_pLandMesh;
    platform::RayHit hit;
    if (mesh == nullptr || !mesh->IntersectRay({Float(L, 1), 100000.0f, Float(L, 2)}, {0.0f, -1.0f, 0.0f}, &hit))
        return Number(L, kNoLand);
    // The ray starts at height 100000 and points straight down, so a hit after 99950 means land at
    // 50. The script's two arguments are x and z.
    return Number(L, 100000.0f - hit.distance);
}

// Chip 0 above the land's middle, upright, its tree reset.
void PlaceOnNewLand(world::CWorld& w)
{
    CChip* core = LineScriptChip(0.0);
    if (core == nullptr) return;
    // The clearance above the land grows with the model: a tree radius of 3 puts the chip 2 * (3 +
    // 1) = 8 above it.
    float y = world::LandHeightAt(w.m_pLand, 0.0f, 0.0f) + 2.0f * (core->m_fTreeRadius + 1.0f);
    if (y <= kNoLand) y = 0.0f;
    core->m_vPos = CVector3(0.0f, y, 0.0f);
    // The matrix and the quaternion hold the same rotation and must be set together; the tree is
    // reset last, from the finished pose.
    core->m_mRot = world::CMatrix4();
    core->m_qRot = core->m_mRot.ToQuaternion();
    w.ResetTree(*core, *core);
}

int LoadLandByName(lua_State* L)
{
    const char* given = Text(L, 1);
    world::CWorld* w = World();
    if (given == nullptr || w == nullptr) return Number(L, 0);
    const std::string name = given;
    // Land that is already loaded, compared without regard to case, is not loaded again.
    if (platform::EqualsNoCase(name, Host().LandName())) {
        w->m_nFrame = -1;
        return Number(L, 0);
    }
    if (!IsPlainFileName(name)) return Number(L, 0);
    std::string found;
    // Folders are searched in the host's order and the first one that has the file wins.
    for (const std::string& folder : Host().LandFolders())
        if (platform::FindFileRecursive(folder, name, &found)) break;
    if (found.empty()) return Number(L, 0);
    const world::LandResult loaded = world::LoadLand(*w, found);
    if (loaded) {
        // The host is told the new name only after a successful load, since the comparison above
        // relies on it.
        Host().LandLoaded(name, name);
        PlaceOnNewLand(*w);
    }
    w->m_nFrame = -1;
    return Number(L, loaded.number());
}

// --- the model ---------------------------------------------------------------------------

int AddChip(lua_State* L)
{
    CChip* up = ChipArg(L, 1);
    const char* type = Text(L, 2);
    const char* sideName = Text(L, 3);
    world::CWorld* w = World();
    if (up == nullptr || type == nullptr || sideName == nullptr || w == nullptr) return Number(L, -1);
    const model::ChipTypeInfo* info = std::strcmp(type, "CORE") != 0 ? model::FindChipType(type) : nullptr;
    // "CORE" and unknown types add nothing and answer with the number of the last chip.
    if (info == nullptr) return Number(L, model::g_nChips - 1);
    // Room first: wheels need two chips, every chip one joint of its parent.
    const int need = model::IsWheelType(info->code) ? 2 : 1;
    // Room is checked before anything is made, so that a wheel is not left half built. For a wheel
    // the world must have two free places, and the model's count plus 2 must stay below its limit.
    if (w->m_nChips + need > world::kMaxChips || model::g_nChips + need >= model::kMaxModelChips ||
        up->m_nJoints >= world::kMaxJoints || !std::isfinite(Num(L, 4)))
        return Number(L, -1);
    // Any side other than exactly "N", "E" or "W" is taken as 'S'.
    char letter = 'S';
    for (const char* s : {"N", "E", "W"})
        if (std::strcmp(sideName, s) == 0) letter = s[0];
    const model::MadeChild made = model::MakeChildChip(*w, *up, info->code, model::ChipSideOf(letter));
    if (made.chip == nullptr) return Number(L, -1);
    // The angle is stored before the tree is reset below, so that the reset finds it in place.
    made.joint->m_fAngle = Float(L, 4);
    CChip* core = LineScriptChip(0.0);
    if (core != nullptr) {
        w->ResetTree(*core, *core);
        core->ComputeTreeCentre();
    }
    return Number(L, model::g_nChips - 1);
}

int Reload(lua_State* L)
{
    world::CWorld* w = World();
    if (w == nullptr) return Number(L, -1);
    float x = 0.0f, z = 0.0f;
    // The core's x and z are copied out before loading, because the chip may not outlive the old
    // model.
    if (const CChip* core = LineScriptChip(0.0)) {
        x = core->m_vPos.x;
        z = core->m_vPos.z;
    }
    const std::string path = Host().ModelPath();
    // The file goes through the loader twice. The first pass is tested on its own, and if it fails
    // its number is returned before the second pass runs.
    const model::ModelResult checked = model::LoadModelFile(path, true);
    if (!checked) return Number(L, checked.number());
    if (model::LoadModelFile(path, false) != 0 || w->m_nChips == 0) return Number(L, -1);
    if (w->m_pLand != nullptr) model::ResetModelAt(*w, x, z, 0.0f);
    return Number(L, 0);
}

int Save(lua_State* L)
{
    // The script gets 0 whether or not the file was written; a failed save is reported on stderr
    // alone.
    const char* name = Text(L, 1);
    if (name != nullptr && IsPlainFileName(name))
        if (const model::ModelResult saved = model::SaveModelFile(platform::JoinPath(Host().WorkingFolder(), name));
            !saved.ok())
            std::fprintf(stderr, "_SAVE: %s\n", saved.message.c_str());
    return Number(L, 0);
}

constexpr CLuaFunction Fn(const char* n, LuaCFunction f) { return {n, f, nullptr, 0}; }

// A function added or removed here needs kScenarioOnlyLuaFunctions changed as well, or the
// assertion after the table stops the build.
const CLuaFunction kScenarioOnly[] = {
    Fn("_RESET", ResetChip),
    Fn("_COMPASS", Compass),
    Fn("_SETVIEWUP", SetViewUp),
    Fn("_KEYLOCK", KeyLock),
    Fn("_STICKS", SecondTicks),
    Fn("_SETVIEW", SetView),
    Fn("_GETVIEW", GetView),
    Fn("_SETVIEWTYPE", SetViewType),
    Fn("_GETVIEWTYPE", GetViewType),
    Fn("_SETVIEWZOOM", SetViewZoom),
    Fn("_GETVIEWZOOM", GetViewZoom),
    Fn("_GET", Get),
    Fn("_GETCHILD", GetChild),
    Fn("_SETREG", SetRegulation),
    Fn("_LOADLAND", LoadLandByName),
    Fn("_SETWIND", SetWind),
    Fn("_GETWIND", GetWind),
    Fn("_ADDBALL", AddBall),
    Fn("_SETOBJFIX", SetBallFixed),
    Fn("_SETOBJCOLOR", SetBallColour),
    Fn("_SETRINGSTATE", SetRingState),
    Fn("_GETRINGSTATE", GetRingState),
    Fn("_SETRING", SetRing),
    Fn("_GETRING", GetRing),
    Fn("_SETRINGCOLOR", SetRingColour),
    Fn("_CHECK", Check<ChipArg>),
    Fn("_CHECKOBJ", Check<BallArg>),
    Fn("_CHECK2", Check2<ChipArg>),
    Fn("_CHECK2OBJ", Check2<BallArg>),
    Fn("_WARP", Warp<ChipArg>),
    Fn("_WARPOBJ", Warp<BallArg>),
    Fn("_FORCE", Force<ChipArg>),
    Fn("_FORCEOBJ", Force<BallArg>),
    Fn("_TORQUE", Torque<ChipArg>),
    Fn("_TORQUEOBJ", Torque<BallArg>),
    Fn("_GETHIT", GetHit<ChipArg>),
    Fn("_GETHITOBJ", GetHit<BallArg>),
    Fn("_SET", Set),
    Fn("_ROTATE", TurnTree<ChipArg, &CChip::RotateTree>),
    Fn("_ROTATEOBJ", TurnTree<BallArg, &CChip::RotateTree>),
    Fn("_DIRECT", TurnTree<ChipArg, &CChip::OrientTree>),
    Fn("_DIRECTOBJ", TurnTree<BallArg, &CChip::OrientTree>),
    Fn("_ENERVATE", Enervate<ChipArg>),
    Fn("_ENERVATEOBJ", Enervate<BallArg>),
    Fn("_PAUSE", Pause),
    Fn("_PLAY", Play),
    Fn("_SKEY", SystemKey<0>),
    Fn("_SKEYDOWN", SystemKey<1>),
    Fn("_SKEYUP", SystemKey<2>),
    Fn("_GETY", GetY),
    Fn("_ADDCHIP", AddChip),
    Fn("_RELOAD", Reload),
    Fn("_SAVE", Save),
};
static_assert(std::size(kScenarioOnly) == kScenarioOnlyLuaFunctions);

} // namespace

std::span<const CLuaFunction> ScenarioOnlyLuaFunctions() { return kScenarioOnly; }

// Only the pointer is kept, so the caller's host must live until another is set. Null brings the
// default host back.
void SetScenarioHost(ScenarioHost* host) { g_pHost = host != nullptr ? host : &g_defaultHost; }
ScenarioHost& CurrentScenarioHost() { return *g_pHost; }

bool IsPlainFileName(const std::string& name)
{
    // Both kinds of slash and the colon are refused, so a name can carry neither a folder nor a
    // drive: "a/b" and "c:x" fail, while "a..b" passes.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

} // namespace script
