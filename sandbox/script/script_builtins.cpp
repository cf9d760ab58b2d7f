/*
 * Supplies the line script's builtin functions as one table of named rows and looks rows up by
 * name. A caller finds a row's index with FindLineScriptBuiltin and runs it through
 * CScriptBuiltin::Call, which hands the double arguments to the row's function. Chip and ball rows
 * turn a script number into a pointer first and give a fixed value when there is no such chip or
 * ball. Other rows read or change the current script host, the model's tick counter and keys, or
 * the world. The drawing rows share one pen, so their result depends on the calls made before.
 */
#include "script/script_builtins.h"

#include <cmath>
#include <cstring>

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "script/chip_queries.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "world/land_loader.h"
#include "world/world.h"

namespace script {

using world::CChip;
using world::CJoint;
using world::CQuaternion;
using world::CVector3;

// Keeps its 3D position, 2D position and colour between builtin calls, so a script can chain lines
// without repeating the start point.
CScriptPen g_LineScriptPen;

// The range test runs on the double, so with 3 chips 2.9 gives chip 2, while 3.0 and -0.5 give
// null. Writing it as a negated "inside" test also refuses NaN, for which both comparisons are
// false.
CChip* LineScriptChip(double i)
{
    if (!(i >= 0.0 && i < static_cast<double>(model::g_nChips))) return nullptr;
    const int n = static_cast<int>(i);
    // The chip count alone does not bound the array, so the index is checked against its capacity
    // too.
    return n < model::kMaxModelChips ? model::g_apChips[n] : nullptr;
}

// Follows the same rule as LineScriptChip, counting the world's balls, and gives null while there
// is no world.
CChip* LineScriptBall(double b)
{
    const world::CWorld* w = world::g_pWorld;
    if (w == nullptr || !(b >= 0.0 && b < static_cast<double>(w->m_nBalls))) return nullptr;
    const int n = static_cast<int>(b);
    return n < world::kMaxBalls ? w->m_apBalls[n] : nullptr;
}

double CScriptBuiltin::Call(const double a[3]) const
{
    switch (m_nArgs) {
    case 0: return m_pf0();
    case 1: return m_pf1(a[0]);
    case 2: return m_pf2(a[0], a[1]);
    default: return m_pf3(a[0], a[1], a[2]);
    }
}

namespace {

// Asks for the current host on every use, so no builtin holds on to a host that has since been
// replaced.
ScriptHost& Host() { return CurrentScriptHost(); }

float Component(const CVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Index in 0 <= x < count (tested before truncating), or -1.
int IndexBelow(double x, int count) { return x >= 0.0 && x < static_cast<double>(count) ? static_cast<int>(x) : -1; }

// Chip and ball rows: 0 for a bad index.
template <double (*Get)(const CChip&)>
double OnChip(double i)
{
    const CChip* c = LineScriptChip(i);
    return c != nullptr ? Get(*c) : 0.0;
}
// Bad is what a missing ball yields. Only _OY overrides it, with -1000000, so a script can tell a
// missing ball from one at height 0.
template <double (*Get)(const CChip&), int Bad = 0>
double OnBall(double b)
{
    const CChip* c = LineScriptBall(b);
    return c != nullptr ? Get(*c) : Bad;
}

template <float CChip::*F>
double Field(const CChip& c)
{
    return c.*F;
}
template <int32_t CChip::*F>
double IntField(const CChip& c)
{
    return c.*F;
}
template <int Axis>
double Position(const CChip& c)
{
    return Component(c.m_vPos, Axis);
}
// Reads the centre of gravity from the chip TreeTop returns, not from the chip the script named.
template <int Axis>
double TreeCoG(const CChip& c)
{
    return Component(TreeTop(c).m_vTreeCoG, Axis);
}
template <int R, int C>
double RotationElement(const CChip& c)
{
    return c.m_mRot.m[R][C];
}
template <float CQuaternion::*F>
double QuaternionPart(const CChip& c)
{
    return c.m_qRot.*F;
}
// Works out all three angles and keeps one, so reading _EX, _EY and _EZ converts the rotation
// three times.
template <double CEulerAngles::*F>
double Euler(const CChip& c)
{
    return RotationEuler(c.Rotation()).*F;
}
// Gives 0 unless both chips exist, which a script cannot tell from a true angle of 0.
template <double CEulerAngles::*F>
double Relative(double a, double b)
{
    const CChip* ca = LineScriptChip(a);
    const CChip* cb = LineScriptChip(b);
    return ca != nullptr && cb != nullptr ? RelativeEuler(*ca, *cb).*F : 0.0;
}
double Speed(const CChip& c) { return c.m_vVel.Length(); }
double Top(const CChip& c) { return ChipNumber(c.m_pTop); }
double Parent(const CChip& c) { return ChipNumber(c.m_pParent); }

// Shared by _I and _IOBJ, which pass the looked-up pointer straight in, so null is accepted here.
// Row and column must each lie in 0 <= x < 3 before truncation: 2.5 selects 2, while 3 makes the
// result 0.
double Inertia(const CChip* c, double r, double col)
{
    const int ri = IndexBelow(r, 3), ci = IndexBelow(col, 3);
    return c != nullptr && ri >= 0 && ci >= 0 ? c->m_mInertia.m[ri][ci] : 0.0;
}

// State is handed on to CutOffChip: 1 for _BYE, 0 for _SPLIT.
template <int State>
double CutOff(double i)
{
    CChip* c = LineScriptChip(i);
    // Casting i again is in range here, because a non-null chip means LineScriptChip already
    // accepted the same number.
    return c != nullptr ? CutOffChip(*c, static_cast<int>(i), State) : 0.0;
}

// Model keys: held, down or up as the model sees them.
template <uint8_t model::CModelKey::*F>
double Key(double k)
{
    const int n = IndexBelow(k, model::kModelKeys);
    return n >= 0 ? model::g_aModelKeys[n].*F : 0.0;
}

// Onboard-camera pixel: both coordinates truncated, then in 0..63; -1 when outside.
int CcdValue(double x, double y)
{
    // Truncating before the range test differs from the chip and key indices: -0.5 becomes pixel 0
    // here, whereas IndexBelow would refuse it.
    const int xi = TruncToInt(x), yi = TruncToInt(y);
    if (xi < 0 || xi >= kCcdSize || yi < 0 || yi >= kCcdSize) return -1;
    // The mask keeps three 5-bit channels and leaves the value non-negative, so -1 can only mean a
    // pixel outside the image.
    return Host().CcdPixel(xi, yi) & 0x7FFF;
}
// Shift picks the channel: 10 red, 5 green, 0 blue. The 0..31 level is scaled by 1/32, so 16 gives
// 0.5 and a full channel gives 0.96875, never 1. A pixel outside gives 0.
template <int Shift>
double CcdChannel(double x, double y)
{
    const int v = CcdValue(x, y);
    return v >= 0 ? ((v >> Shift) & 31) * 0.03125 : 0.0;
}

// NaN gives 0, as both comparisons fail. _ROUND and _FIX work on the magnitude and put the sign
// back with this, so _ROUND(-2.5) truncates 3.0 and returns -3, rounding halves away from zero.
double Sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

// Table rows by argument count.
constexpr CScriptBuiltin B0(const char* n, double (*f)()) { return {n, f, nullptr, nullptr, nullptr, 0}; }
// Puts the function in the slot that matches its argument count and leaves the other slots null;
// Call relies on the count and the slot agreeing.
constexpr CScriptBuiltin B1(const char* n, double (*f)(double)) { return {n, nullptr, f, nullptr, nullptr, 1}; }
constexpr CScriptBuiltin B2(const char* n, double (*f)(double, double)) { return {n, nullptr, nullptr, f, nullptr, 2}; }
constexpr CScriptBuiltin B3(const char* n, double (*f)(double, double, double))
{
    return {n, nullptr, nullptr, nullptr, f, 3};
}

using P = CVector3 CChip::*;
// Short names for the vector members, used as template arguments by the _L, _V, _F and _W rows.
constexpr P kAngMomentum = &CChip::m_vAngMomentum;
constexpr P kVel = &CChip::m_vVel;
constexpr P kMomentum = &CChip::m_vMomentum;
constexpr P kAngVel = &CChip::m_vAngVel;

} // namespace

const CScriptBuiltin g_aScriptBuiltins[kLineScriptBuiltins + 1] = {
    B0("_MX", [] { return double(Host().MouseX()); }),
    B0("_MY", [] { return double(Host().MouseY()); }),
    B0("_ML", [] { return Host().MouseButton(ScriptHost::kLeft) ? 1.0 : 0.0; }),
    B0("_MR", [] { return Host().MouseButton(ScriptHost::kRight) ? 1.0 : 0.0; }),
    B0("_MM", [] { return Host().MouseButton(ScriptHost::kMiddle) ? 1.0 : 0.0; }),
    B0("_PI", [] { return 3.141592653589793; }),
    B0("_DT", [] { return world::g_pWorld != nullptr ? double(world::g_pWorld->m_fDt) : 0.0; }),
    B0("_FPS", [] { return Host().FramesPerSecond(); }),
    B0("_TICKS", [] { return double(model::g_nTicks); }),
    B0("_STICKS", [] { return double(Host().SecondTicks()); }),
    B1("_SETTICKS", [](double n) {
        // The counter gets the truncated number but the script gets its own back: _SETTICKS(5.7)
        // returns 5.7, and _TICKS then reads 5.
        model::g_nTicks = TruncToInt(n);
        return n;
    }),
    B1("_KEY", Key<&model::CModelKey::m_bHeld>),
    B1("_KEYDOWN", Key<&model::CModelKey::m_bDown>),
    B1("_KEYUP", Key<&model::CModelKey::m_bUp>),
    B1("_ANALOG", [](double a) {
        // Inputs 0 to 5 are accepted; any other number reads as 0.
        const int n = IndexBelow(a, 6);
        return n >= 0 ? double(Host().AnalogInput(n)) : 0.0;
    }),
    B1("_HAT", [](double h) { return IndexBelow(h, 1) >= 0 ? double(Host().HatValue()) : 0.0; }),
    B1("_VEL", OnChip<Speed>),
    B0("_CHIPS", [] { return double(model::g_nChips); }),
    B0("_WEIGHT", [] {
        // The weight is the tree mass stored in chip 0, so it covers that chip's tree and is 0
        // without a model.
        const CChip* core = LineScriptChip(0.0);
        return core != nullptr ? double(core->m_fTreeMass) : 0.0;
    }),
    B0("_WIDTH", [] { return double(Host().BackBufferWidth()); }),
    B0("_HEIGHT", [] { return double(Host().BackBufferHeight()); }),
    B0("_FACE", [] { return double(world::g_nLandFaces); }),
    B1("_ZOOM", [](double z) {
        // A number outside 1..100, or NaN, changes nothing and returns the current zoom, so
        // _ZOOM(0) serves as a plain read.
        if (!(z >= 1.0 && z <= 100.0)) return double(Host().OnboardZoom());
        Host().SetOnboardZoom(static_cast<float>(z));
        return z;
    }),
    B1("_X", OnChip<Position<0>>),
    B1("_Y", OnChip<Position<1>>),
    B1("_Z", OnChip<Position<2>>),
    B1("_OX", OnBall<Position<0>>),
    B1("_OY", OnBall<Position<1>, -1000000>),
    B1("_OZ", OnBall<Position<2>>),
    B1("_AX", OnChip<ChipPitch>),
    B1("_AY", OnChip<ChipHeading>),
    B1("_AZ", OnChip<ChipRoll>),
    B1("_EX", OnChip<Euler<&CEulerAngles::x>>),
    B1("_EY", OnChip<Euler<&CEulerAngles::y>>),
    B1("_EZ", OnChip<Euler<&CEulerAngles::z>>),
    B2("_RX", Relative<&CEulerAngles::x>),
    B2("_RY", Relative<&CEulerAngles::y>),
    B2("_RZ", Relative<&CEulerAngles::z>),
    B1("_LX", OnChip<ChipAxesComponent<kAngMomentum, 0>>),
    B1("_LY", OnChip<ChipAxesComponent<kAngMomentum, 1>>),
    B1("_LZ", OnChip<ChipAxesComponent<kAngMomentum, 2>>),
    B1("_VX", OnChip<ChipAxesComponent<kVel, 0>>),
    B1("_VY", OnChip<ChipAxesComponent<kVel, 1>>),
    B1("_VZ", OnChip<ChipAxesComponent<kVel, 2>>),
    B1("_FX", OnChip<ChipAxesComponent<kMomentum, 0>>),
    B1("_FY", OnChip<ChipAxesComponent<kMomentum, 1>>),
    B1("_FZ", OnChip<ChipAxesComponent<kMomentum, 2>>),
    B1("_WX", OnChip<ChipAxesComponent<kAngVel, 0>>),
    B1("_WY", OnChip<ChipAxesComponent<kAngVel, 1>>),
    B1("_WZ", OnChip<ChipAxesComponent<kAngVel, 2>>),
    B1("_ABS", [](double x) { return std::fabs(x); }),
    B2("_MOD", [](double x, double y) { return std::fmod(x, y); }),
    B2("_CCD", [](double x, double y) {
        // Outside the image the script gets 0, the same as for a black pixel.
        const int v = CcdValue(x, y);
        return v >= 0 ? double(v) : 0.0;
    }),
    B2("_RED", CcdChannel<10>),
    B2("_GREEN", CcdChannel<5>),
    B2("_BLUE", CcdChannel<0>),
    B1("_SQRT", [](double x) { return std::sqrt(x); }),
    B1("_SIN", [](double x) { return std::sin(x); }),
    B1("_COS", [](double x) { return std::cos(x); }),
    B1("_TAN", [](double x) { return std::tan(x); }),
    B1("_H", OnChip<ChipHeightOverLand>),
    B1("_BYE", CutOff<1>),
    B1("_SPLIT", CutOff<0>),
    B1("_SGN", Sign),
    B1("_RND", [](double) { return platform::Rand() * (1.0 / 32767.0); }),
    B1("_TODEG", [](double x) { return x * 57.29577951308232; }),
    B1("_TORAD", [](double x) { return x * 0.017453292519943295; }),
    B1("_ASIN", [](double x) { return std::asin(x); }),
    B1("_ACOS", [](double x) { return std::acos(x); }),
    B1("_ATAN", [](double x) { return std::atan(x); }),
    B2("_ATAN2", [](double y, double x) { return std::atan2(y, x); }),
    B2("_POW", [](double x, double y) { return std::pow(x, y); }),
    B1("_EXP", [](double x) { return std::exp(x); }),
    B1("_INT", [](double x) { return std::trunc(x); }),
    B1("_ROUND", [](double x) { return Sign(x) * std::trunc(std::fabs(x) + 0.5); }),
    B1("_FIX", [](double x) { return Sign(x) * std::trunc(std::fabs(x)); }),
    B1("_FLOOR", [](double x) { return std::floor(x); }),
    B1("_CEIL", [](double x) { return std::ceil(x); }),
    B1("_LOG", [](double x) { return std::log(x); }),
    B1("_LOG10", [](double x) { return std::log10(x); }),
    B3("_LEN3", [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }),
    B2("_LEN2", [](double x, double y) { return std::sqrt(x * x + y * y); }),
    B1("_GX", OnChip<TreeCoG<0>>),
    B1("_GY", OnChip<TreeCoG<1>>),
    B1("_GZ", OnChip<TreeCoG<2>>),
    B1("_XX", OnChip<RotationElement<0, 0>>),
    B1("_XY", OnChip<RotationElement<0, 1>>),
    B1("_XZ", OnChip<RotationElement<0, 2>>),
    B1("_YX", OnChip<RotationElement<1, 0>>),
    B1("_YY", OnChip<RotationElement<1, 1>>),
    B1("_YZ", OnChip<RotationElement<1, 2>>),
    B1("_ZX", OnChip<RotationElement<2, 0>>),
    B1("_ZY", OnChip<RotationElement<2, 1>>),
    B1("_ZZ", OnChip<RotationElement<2, 2>>),
    B1("_QX", OnChip<QuaternionPart<&CQuaternion::x>>),
    B1("_QY", OnChip<QuaternionPart<&CQuaternion::y>>),
    B1("_QZ", OnChip<QuaternionPart<&CQuaternion::z>>),
    B1("_QW", OnChip<QuaternionPart<&CQuaternion::w>>),
    B1("_TYPE", OnChip<IntField<&CChip::m_nType>>),
    B1("_OPTION", OnChip<Field<&CChip::m_fOption>>),
    B1("_EFFECT", OnChip<Field<&CChip::m_fEffect>>),
    B1("_DIR", OnChip<IntField<&CChip::m_nDir>>),
    B1("_POWER", OnChip<Field<&CChip::m_fPower>>),
    B1("_COLOR", OnChip<Field<&CChip::m_fColour>>),
    B1("_ANGLE", OnChip<HoldingJointValue<&CJoint::m_fAngle>>),
    B1("_DAMPER", OnChip<HoldingJointValue<&CJoint::m_fDamper>>),
    B1("_SPRING", OnChip<HoldingJointValue<&CJoint::m_fSpring>>),
    B1("_BRAKE", OnChip<HoldingJointValue<&CJoint::m_fBrake>>),
    B1("_TOP", OnChip<Top>),
    B1("_PARENT", OnChip<Parent>),
    B1("_M", OnChip<Field<&CChip::m_fMass>>),
    B3("_I", [](double i, double r, double c) { return Inertia(LineScriptChip(i), r, c); }),
    B1("_MOBJ", OnBall<Field<&CChip::m_fMass>>),
    B3("_IOBJ", [](double b, double r, double c) { return Inertia(LineScriptBall(b), r, c); }),
    B1("_E", OnChip<Field<&CChip::m_fEnergy>>),
    B3("_MOVE3D", [](double x, double y, double z) {
        // Moves the pen without drawing; the next _LINE3D starts here.
        g_LineScriptPen.m_v3D = CVector3(ScriptValueToFloat(x), ScriptValueToFloat(y), ScriptValueToFloat(z));
        return 0.0;
    }),
    B3("_LINE3D", [](double x, double y, double z) {
        const CVector3 to(ScriptValueToFloat(x), ScriptValueToFloat(y), ScriptValueToFloat(z));
        Host().DrawLine3D(g_LineScriptPen.m_v3D, to, g_LineScriptPen.m_nColour);
        // The pen moves only after the line is drawn, since the old position is the line's start.
        // Successive calls therefore draw a connected path.
        g_LineScriptPen.m_v3D = to;
        return 0.0;
    }),
    B2("_MOVE2D", [](double x, double y) {
        g_LineScriptPen.m_f2DX = ScriptValueToFloat(x);
        g_LineScriptPen.m_f2DY = ScriptValueToFloat(y);
        return 0.0;
    }),
    B2("_LINE2D", [](double x, double y) {
        // Both ends are floats in the pen's own 2D position, which the 3D rows leave alone; only
        // the colour is shared between them.
        const float tx = ScriptValueToFloat(x), ty = ScriptValueToFloat(y);
        Host().DrawLine2D(g_LineScriptPen.m_f2DX, g_LineScriptPen.m_f2DY, tx, ty, g_LineScriptPen.m_nColour);
        g_LineScriptPen.m_f2DX = tx;
        g_LineScriptPen.m_f2DY = ty;
        return 0.0;
    }),
    B1("_SETCOLOR", [](double c) {
        // Returns the truncated colour that was stored, unlike _SETTICKS, which returns its
        // argument unchanged.
        g_LineScriptPen.m_nColour = TruncToInt(c);
        return double(g_LineScriptPen.m_nColour);
    }),
    B1("_T", OnChip<Field<&CChip::m_fDurability>>),
    B0("???", nullptr),
};

// Compares names in table order, with case significant, so "_sin" is not found. The name must not
// be null; an empty one gives -1.
int FindLineScriptBuiltin(const char* name)
{
    if (name[0] != '_') return -1; // every builtin's name starts with "_"
    // The end record is tested before the name, so its index is never returned.
    for (int i = 0; std::strcmp(g_aScriptBuiltins[i].m_szName, "???") != 0; ++i)
        if (std::strcmp(g_aScriptBuiltins[i].m_szName, name) == 0) return i;
    return -1;
}

} // namespace script
