// How chips are drawn: mesh, transform, colour and tyre by type and option, flames and flashes,
// and the shadows on the land and the water.
#include "app/chip_drawing.h"
#include "app/chip_shadows.h"
#include "app/device_objects.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/model_keys.h"
#include "platform/xfile_reader.h"
#include "world/chip.h"
#include "world/joint.h"
#include "world/land.h"
#include "model/chip_factory.h"
#include "world/bullet_pool.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using world::CChip;
using world::CVector3;

namespace {

constexpr float kStep = 1.0f / 30.0f;
// In radians per second: pi/3 within one step of 1/30 s is about 31.4. The wheel cases sit one
// percent on either side of it.
constexpr float kFastSpin = 3.14159265f / 3.0f / kStep; // a sixth of a turn a frame

// Points are row vectors here, so rows 0 to 2 are where the mesh's x, y and z axes end up, scale
// included, and row 3 is the translation.
CVector3 Row(const world::CMatrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void ExpectNear(const CVector3& a, const CVector3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// The fixture is built anew for each test, so every test starts with its own world and the first
// chip it adds is w.m_apChips[0].
class ChipDrawing : public ::testing::Test {
protected:
    // Adds one more chip to w on each call, so the table loops below keep enlarging the world. If
    // several type codes share the mesh the highest one wins; with no match the type stays as
    // AddChip left it.
    CChip& Chip(int shape, int mesh)
    {
        CChip* c = w.AddChip(shape, false, 0.6f, 0.1f, 0.6f);
        c->m_nMesh = mesh;
        // The type the chip table draws with that mesh: tyres and hidden cowls follow the type.
        for (int code = 0; code <= world::kTypeTrimF; ++code)
            if (const model::ChipTypeInfo* t = model::ChipTypeByCode(code); t != nullptr && t->mesh == mesh) c->m_nType = code;
        // The chip is its own top until a test points m_pTop at another chip, as the flame tests
        // do.
        c->m_pTop = c;
        return *c;
    }
    world::CWorld w{kStep, 10};
    world::CJoint axle;
};

} // namespace

// Each case sets up one chip, asks ChooseChipDraw for its decision and compares whether it is
// drawn, with which mesh, and whether a tyre of which size comes with it.
TEST_F(ChipDrawing, MeshTransformColourAndTyreByTypeAndOption)
{
    // The spin in the cases is about y as well, so a jointed chip's whole angular velocity lies
    // along this axis.
    axle.m_vAxis = {0, 1, 0};
    // The fields up to settings are input, the rest is expected. For chips that are not drawn
    // drawnMesh is -1 and never compared, and tyreScale counts only where tyre is true.
    const struct {
        const char* name;
        int mesh;
        float option, effect, spin, colour;
        bool joint, ghost;
        app::ChipDrawSettings settings;
        bool drawn;
        int drawnMesh;
        bool tyre;
        CVector3 tyreScale;
    } cases[] = {
        {"core", app::kMeshCore, 0, 0, 0, 0xFF0000, false, false, {}, true, app::kMeshCore, false, {}},
        {"cowl option 0", app::kMeshCowl0, 0, 0, 0, 0, false, false, {}, true, app::kMeshCowl0, false, {}},
        {"cowl option 3", app::kMeshCowl0, 3, 0, 0, 0, false, false, {}, true, app::kMeshCowl3, false, {}},
        {"cowl option 5", app::kMeshCowl0, 5, 0, 0, 0, false, false, {}, true, app::kMeshCowl5, false, {}},
        {"cowl option 6", app::kMeshCowl0, 6, 0, 0, 0, false, false, {}, true, app::kMeshCowl0, false, {}},
        {"cowls hidden", app::kMeshCowl0, 1, 0, 0, 0, false, false, {.showCowl = false}, false, -1, false, {}},
        {"ghost hidden", app::kMeshChip, 0, 0, 0, 0, false, true, {}, false, -1, false, {}},
        {"ghost shown", app::kMeshChip, 0, 0, 0, 0, false, true, {.showGhost = true}, true, app::kMeshChip, false, {}},
        {"balloon jet", app::kMeshJet, 2, 0, 0, 0, false, false, {}, true, app::kMeshBalloon, false, {}},
        {"plain jet", app::kMeshJet, 0, 0, 0, 0, false, false, {}, true, app::kMeshJet, false, {}},
        {"wheel just below the fast spin", app::kMeshWheel, 0, 0, kFastSpin * 0.99f, 0, true, false, {}, true,
         app::kMeshWheel, false, {}},
        {"wheel spinning fast", app::kMeshWheel, 0, 0, kFastSpin * 1.01f, 0, true, false, {}, true,
         app::kMeshWheelFast, false, {}},
        {"fast wheel without a joint", app::kMeshWheel, 0, 0, kFastSpin * 2, 0, false, false, {}, true,
         app::kMeshWheel, false, {}},
        {"RLW spinning fast", app::kMeshRlw, 0, 0, -kFastSpin * 1.01f, 0, true, false, {}, true, app::kMeshRlwFast,
         false, {}},
        {"tyre: effect 0.5, option 0: none", app::kMeshWheel, 0, 0.5f, 0, 0, false, false, {}, true, app::kMeshWheel,
         false, {}},
        {"tyre: effect 3, option 0", app::kMeshWheel, 0, 3, 0, 0, false, false, {}, true, app::kMeshWheel, true,
         {0.51f, 3, 0.51f}},
        {"tyre: effect 20, option 1", app::kMeshRlw, 1, 20, 0, 0, false, false, {}, true, app::kMeshRlw, true,
         {0.75f, 10, 0.75f}},
        {"tyre: effect 0, option 2", app::kMeshWheel, 2, 0, 0, 0, false, false, {}, true, app::kMeshWheel, true,
         {1, 1, 1}},
        {"tyre: effect 2, option 3", app::kMeshWheel, 3, 2, 0, 0, false, false, {}, true, app::kMeshWheel, true,
         {1, 1, 1}},
        {"tyre: effect 1, option 3: none", app::kMeshWheel, 3, 1, 0, 0, false, false, {}, true, app::kMeshWheel,
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CChip& chip = Chip(world::kShapeBox, c.mesh);
        chip.m_fOption = c.option;
        chip.m_fEffect = c.effect;
        // Every case gets the same power. 1000 is a perfect cube, so the balloon's expected scale
        // comes out even: 0.2 x 10 = 2.
        chip.m_fPower = 1000;
        chip.m_vAngVel = {0, c.spin, 0};
        chip.m_fColour = c.colour;
        chip.m_pJoint = c.joint ? &axle : nullptr;
        chip.m_nNoCollision = c.ghost ? 1 : 0;
        const app::ChipDrawChoice d = app::ChooseChipDraw(chip, c.settings, kStep);
        EXPECT_EQ(d.drawn, c.drawn);
        // The mesh and tyre of a chip that is not drawn carry no meaning, so the case ends here.
        if (!d.drawn) continue;
        EXPECT_EQ(d.mesh, c.drawnMesh);
        EXPECT_EQ(d.tyre, c.tyre);
        if (c.mesh == app::kMeshJet && c.option == 2) {
            EXPECT_NEAR(d.world.m[0][0], 2.0f, 1e-5f) << "0.2 x 1000^(1/3)";
        }
        // Row lengths give the scale along each mesh axis whatever way the matrix is turned. The y
        // entry is the width along the axle: effect 3 gives 3, while effect 20 is expected to stop
        // at 10.
        if (d.tyre) {
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(Row(d.tyreWorld, axis).Length(), (&c.tyreScale.x)[axis], 1e-5f);
        }
    }
}

TEST_F(ChipDrawing, ColoursAndDirectionTurns)
{
    // Each channel is divided by 255, and red takes all bits above the low sixteen: 0x1FF0000
    // gives 0x1FF = 511, so 511/255, above 1. The value is beyond 2^24 but a multiple of 65536, so
    // a float still holds it exactly.
    const struct {
        float value;
        float r, g, b;
    } colours[] = {{0xFF0000, 1, 0, 0}, {0x00FF00, 0, 1, 0}, {0x0000FF, 0, 0, 1}, {0x808080, 128 / 255.f, 128 / 255.f, 128 / 255.f},
                   {0x1FF0000, 511 / 255.f, 0, 0}};
    for (const auto& c : colours) {
        const app::ChipColour got = app::ColourOf(c.value);
        EXPECT_FLOAT_EQ(got.r, c.r);
        EXPECT_FLOAT_EQ(got.g, c.g);
        EXPECT_FLOAT_EQ(got.b, c.b);
    }
    // Direction 1 turns the mesh's x onto -z, as the turn of a quarter about y does.
    ExpectNear(Row(app::DirectionTurn(1), 0), {0, 0, -1}, "x after one step");
    ExpectNear(Row(app::DirectionTurn(2), 0), {-1, 0, 0}, "x after two steps");
    ExpectNear(Row(app::DirectionTurn(4), 0), {1, 0, 0}, "no such direction");
    CChip& chip = Chip(world::kShapeBox, app::kMeshChip);
    // The direction's turn must come before the chip's own transform. In the other order the place
    // would be turned too, and (5, 6, 7) would become (-7, 6, 5) after three quarter turns.
    chip.m_nDir = 3;
    chip.m_mWorld = world::CMatrix4().Translate({5, 6, 7});
    const app::ChipDrawChoice d = app::ChooseChipDraw(chip, {}, kStep);
    ExpectNear(Row(d.world, 0), {0, 0, 1}, "x after three steps");
    ExpectNear(Row(d.world, 3), {5, 6, 7}, "then the chip's place");
}

// Runs a small model through the lexer, the reader and the reset, so that the wheels' places and
// turns come from the real building code instead of being set by hand.
TEST_F(ChipDrawing, AWheelStandsOnItsAxleAndItsTyreWidensAlongIt)
{
    // The model is built with the global world pointer and pools set up, so both are prepared
    // before the text is read.
    world::g_pWorld = &w;
    world::CreatePools();
    model::ModelLexer lex("Val{} Key{} Body{ Core() { W:Wheel(effect=3) {} N:Wheel() {} } }");
    ASSERT_EQ(model::ReadModel(lex, false), 0);
    model::ResetModelAt(w, 0, 0, 0);
    // The text names three chips but five are expected, which is why the loop picks the wheels by
    // mesh and not by index.
    ASSERT_EQ(w.m_nChips, 5);
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        if (c.m_nMesh != app::kMeshWheel) continue;
        const app::ChipDrawChoice d = app::ChooseChipDraw(c, {}, kStep);
        const CVector3 axle = Row(d.world, 1);
        // Unit vector from the core to the wheel. The axle may point outward or inward, so the
        // absolute dot product is compared with 1.
        const CVector3 side = (c.m_vPos - w.m_apChips[0]->m_vPos).Normalized();
        EXPECT_NEAR(std::fabs(axle.Dot(side)), 1.0f, 1e-4f) << "mesh y along the axle, out of the core's side";
        // Only the W wheel has effect 3. Its tyre's y row must be 3 long and lie along the same
        // side direction; a tilted tyre would give a smaller dot product.
        if (c.m_fEffect == 3) {
            ASSERT_TRUE(d.tyre);
            EXPECT_NEAR(std::fabs(Row(d.tyreWorld, 1).Dot(side)), 3.0f, 1e-4f);
        }
    }
    // These are globals that outlive the test, so the model's variables, keys and chip count are
    // emptied for the next one. The pointer must be cleared as well, since w is destroyed with the
    // fixture.
    model::ClearModelVariables();
    model::ClearModelKeys();
    model::g_nChips = 0;
    world::FreePools();
    world::g_pWorld = nullptr;
}

TEST_F(ChipDrawing, FlamesAndFlashes)
{
    // This has to be the first chip added: it becomes w.m_apChips[0], which the cases use as the
    // top of a chip that has not broken off.
    CChip& first = Chip(world::kShapeCylinder, app::kMeshCore);
    (void)first;
    // The expected flame height is power / 2000: 1000 gives 0.5 and the saved power 200 gives 0.1.
    // A power of 1e6 would give 500 and is held at 2.5. The sign of the power carries over to the
    // height.
    const struct {
        const char* name;
        int mesh, type;
        float power, option, energy;
        bool jetRegulation, otherModelBroken;
        app::ChipEffectChoice::Kind kind;
        float flameHeight; // y scale of the flame, negative when it points the other way
    } cases[] = {
        {"jet flame", app::kMeshJet, world::kTypeJet, 1000, 0, 0, true, false, app::ChipEffectChoice::kFlame, 0.5f},
        {"jet backwards", app::kMeshJet, world::kTypeJet, -1000, 0, 0, true, false, app::ChipEffectChoice::kFlame, -0.5f},
        {"flame at most 2.5", app::kMeshJet, world::kTypeJet, 1e6f, 0, 0, true, false, app::ChipEffectChoice::kFlame, 2.5f},
        {"jet regulation off", app::kMeshJet, world::kTypeJet, 1000, 0, 0, false, false, app::ChipEffectChoice::kNone, 0},
        {"balloon: no flame", app::kMeshJet, world::kTypeJet, 1000, 1, 0, true, false, app::ChipEffectChoice::kNone, 0},
        {"broken-off model: its saved power", app::kMeshJet, world::kTypeJet, 1000, 0, 0, true, true,
         app::ChipEffectChoice::kFlame, 0.1f},
        {"arm just fired", app::kMeshArm, world::kTypeArm, 1, 0, 0.1f, true, false, app::ChipEffectChoice::kFlash, 0},
        {"arm charging", app::kMeshArm, world::kTypeArm, 1, 0, 0.2f, true, false, app::ChipEffectChoice::kNone, 0},
        {"arm without power", app::kMeshArm, world::kTypeArm, 0, 0, 0, true, false, app::ChipEffectChoice::kNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Added in every pass but used only by the broken-off case, where a top other than the
        // first chip, with state 1, stands for the other model.
        CChip& top = Chip(world::kShapeBox, app::kMeshChip);
        top.m_nState = 1;
        CChip& chip = Chip(world::kShapeCylinder, c.mesh);
        chip.m_nType = c.type;
        chip.m_fPower = c.power;
        // Kept different from every m_fPower in the table, so that a height of 0.1 can only come
        // from the saved value; the current power of 1000 would give 0.5.
        chip.m_fSavedPower = 200;
        chip.m_fOption = c.option;
        chip.m_fEnergy = c.energy;
        chip.m_pTop = c.otherModelBroken ? &top : w.m_apChips[0];
        app::ChipDrawSettings s;
        s.jetRegulation = c.jetRegulation;
        const app::ChipEffectChoice e = app::ChooseChipEffect(chip, w, s);
        EXPECT_EQ(e.kind, c.kind);
        if (e.kind == app::ChipEffectChoice::kFlame) {
            // The chip is unturned, so this diagonal element is the flame's y scale with its sign.
            // A row length would hide a flame that points backwards.
            const world::CMatrix4 m = app::ChipEffectWorld(e, 0);
            EXPECT_NEAR(m.m[1][1], c.flameHeight, 1e-5f);
        }
        // The root is sqrt(2), so the flash is about 2.83 long and 0.85 across. The quarter turn
        // carries the mesh's x axis onto y, so the width is found in m[0][1] and not in m[0][0].
        if (e.kind == app::ChipEffectChoice::kFlash) {
            const world::CMatrix4 m = app::ChipEffectWorld(e, 25); // a quarter turn about z
            EXPECT_NEAR(Row(m, 2).Length(), 2 * std::sqrt(8e-6f * 250000.0f), 1e-4f) << "long along z";
            EXPECT_NEAR(std::fabs(m.m[0][1]), 0.6f * std::sqrt(8e-6f * 250000.0f), 1e-4f) << "turned";
        }
    }
}

// Every tyre the drawing scales meets its wheel's disc: the radii its faces cover, once scaled,
// run without a gap from the disc's rim (or inside it) out to the tread.
TEST(TyreMesh, MeetsTheWheelsDiscAtEveryScaleItIsDrawn)
{
    platform::MeshData tyre, wheel;
    ASSERT_TRUE(platform::LoadXFile(std::string(SANDBOX_RESOURCES_DIR) + "/WheelT.X", &tyre));
    ASSERT_TRUE(platform::LoadXFile(std::string(SANDBOX_RESOURCES_DIR) + "/Wheel.X", &wheel));
    // The disc's rim is the largest distance of a wheel vertex from the y axis, which is the axle.
    float disc = 0;
    for (const auto& v : wheel.vertices) disc = std::max(disc, std::hypot(v.pos.x, v.pos.z));
    // The radii each face spans, inner first, in the file's units.
    std::vector<std::pair<float, float>> spans;
    // A face's span is taken from its three corners: the nearest and the farthest distance from
    // the axle.
    for (uint32_t f = 0; f < tyre.FaceCount(); ++f) {
        float lo = 1e9f, hi = 0;
        for (int k = 0; k < 3; ++k) {
            const auto& p = tyre.vertices[tyre.indices[3 * f + static_cast<uint32_t>(k)]].pos;
            lo = std::min(lo, std::hypot(p.x, p.z)), hi = std::max(hi, std::hypot(p.x, p.z));
        }
        spans.emplace_back(lo, hi);
    }
    // The sweep below needs the spans ordered by inner radius. The sort also puts the tyre's
    // innermost radius at the front, where the scale check reads it.
    std::sort(spans.begin(), spans.end());
    // reach is the outermost radius covered so far. Spans (1, 2), (1.5, 3) and (2.5, 4) move it to
    // 2, 3 and 4 without a gap, while a span starting at 3.5 when reach is 3 would fail.
    float reach = spans.front().second;
    for (const auto& [lo, hi] : spans) {
        EXPECT_LE(lo, reach + 1e-4f) << "a gap between radii " << reach << " and " << lo;
        reach = std::max(reach, hi);
    }
    int drawn = 0;
    for (float option : {0.0f, 1.0f, 2.0f, 3.0f})
        for (float effect : {0.5f, 1.0f, 1.5f, 3.0f, 10.0f, 20.0f}) {
            CVector3 scale;
            // TyreScaling returns false for pairs that have no tyre, such as option 0 with effect
            // 0.5, and these have nothing to check.
            if (!app::TyreScaling(option, effect, &scale)) continue;
            ++drawn;
            // The scaled tyre must begin at or inside the rim and end at or beyond it. Together
            // with the gap-free spans this means that no ring stays open between disc and tread.
            EXPECT_LE(spans.front().first * scale.x, disc + 1e-4f) << "option " << option << ", effect " << effect;
            EXPECT_GE(reach * scale.x, disc) << "option " << option << ", effect " << effect;
        }
    // Of the 4 x 6 = 24 pairs four have no tyre. The exact count keeps the loop from passing
    // because it skipped too much.
    EXPECT_EQ(drawn, 20);
}

// The generated flame's base (its widest ring, where it leaves the jet) lies within the jet's
// mesh at every power, either way round: the drawing stretches the flame from there.
TEST_F(ChipDrawing, AJetFlameStartsOnItsNozzleAtEveryPower)
{
    platform::MeshData fire, jet;
    ASSERT_TRUE(platform::LoadXFile(std::string(SANDBOX_RESOURCES_DIR) + "/Fire.X", &fire));
    ASSERT_TRUE(platform::LoadXFile(std::string(SANDBOX_RESOURCES_DIR) + "/Jet.X", &jet));
    // The flame's base is at the highest y of its mesh. For the jet the height range and the
    // largest radius are taken, so the test compares with the cylinder around the jet, not with
    // its exact surface.
    float top = -1e9f, low = 1e9f, high = -1e9f, radius = 0;
    for (const auto& v : fire.vertices) top = std::max(top, v.pos.y);
    for (const auto& v : jet.vertices) {
        low = std::min(low, v.pos.y), high = std::max(high, v.pos.y);
        radius = std::max(radius, std::hypot(v.pos.x, v.pos.z));
    }
    // The core comes first and serves as the jet's top, so the jet is not taken for a broken-off
    // one and its m_fPower counts, not the saved power.
    Chip(world::kShapeCylinder, app::kMeshCore);
    CChip& chip = Chip(world::kShapeCylinder, app::kMeshJet);
    chip.m_nType = world::kTypeJet;
    chip.m_pTop = w.m_apChips[0];
    // The fixed seed repeats the same powers on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> power(1.0f, 6000.0f);
    std::vector<float> powers = {1, 200, 1000, 5000, 1e6f}; // the flame at most 2.5 long from 5000
    // The random powers reach up to 6000, on both sides of the 5000 at which the flame stops
    // growing.
    for (int i = 0; i < 20; ++i) powers.push_back(power(random));
    for (float p : powers)
        for (float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(p * sign);
            chip.m_fPower = p * sign;
            const app::ChipEffectChoice e = app::ChooseChipEffect(chip, w, {});
            ASSERT_EQ(e.kind, app::ChipEffectChoice::kFlame);
            // The chip stands at the origin unturned: the flame's world is in the jet's frame.
            const world::CMatrix4 m = app::ChipEffectWorld(e, static_cast<int>(random() % 100));
            int base = 0;
            for (const auto& v : fire.vertices) {
                // Only the vertices at the base, within a small tolerance of the top height, are
                // checked; the rest of the flame may leave the jet.
                if (v.pos.y < top - 1e-4f) continue;
                ++base;
                const CVector3 q = world::TransformPoint({v.pos.x, v.pos.y, v.pos.z}, m);
                EXPECT_GE(q.y, low - 1e-4f);
                EXPECT_LE(q.y, high + 1e-4f);
                EXPECT_LE(std::hypot(q.x, q.z), radius + 1e-4f);
            }
            // At least three vertices must have been found, or the checks above would say little
            // about a ring.
            EXPECT_GT(base, 2);
        }
}

TEST_F(ChipDrawing, ShadowsFadeWithHeightStayOnTheirFaceAndNeedAnOutline)
{
    // One land triangle at height 0 facing up; it covers the points with x <= z.
    world::CLand land(3, 1);
    // The order of the corners decides which way the face looks: (0, 0, 20) x (20, 0, 20) points
    // to +y. With two corners swapped it would point down, which the check on the normal catches.
    const CVector3 corners[3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}};
    for (int i = 0; i < 3; ++i) {
        land.m_pVertices[i].m_vPos = corners[i];
        land.m_pFaces[0].m_anIndex[i] = i;
    }
    // The face's normal is read after this call, so the vertices and indices have to be in place
    // before it.
    world::BuildLandFaces(land);
    const world::CLandFace& face = land.m_pFaces[0];
    ASSERT_GT(face.m_vNormal.y, 0.99f);

    CChip& box = Chip(world::kShapeBox, app::kMeshChip);
    CVector3 outline[app::kMaxShadowPoints];
    // The fade is not linear: at height 5, half way to nothing, 93 is left, more than half of 136.
    // A box sunk by 0.05 still casts at full strength, one sunk by 0.2 not at all.
    const struct {
        float height;
        int alpha; // -1: no shadow
    } heights[] = {{0, 136}, {5, 93}, {10, 0}, {-0.05f, 136}, {-0.2f, -1}};
    for (const auto& h : heights) {
        SCOPED_TRACE(h.height);
        // At x = -3, z = 3 the small box lies well inside the face, so its outline is not cut and
        // keeps four points.
        box.m_mWorld = world::CMatrix4().Translate({-3, h.height, 3});
        ASSERT_EQ(app::ShadowOutline(box, outline), 4);
        app::ShadowPolygon p;
        const bool shadow = app::LandShadow(outline, 4, face, &p);
        EXPECT_EQ(shadow, h.alpha >= 0);
        if (!shadow) continue;
        EXPECT_EQ(p.count, 4);
        // Alpha is the top byte: 136 is 0x88, so the whole colour at height 0 is 0x88111111.
        EXPECT_EQ(p.colour >> 24, static_cast<uint32_t>(h.alpha));
        EXPECT_EQ(p.colour & 0xFFFFFF, 0x111111u);
        // The points are dropped onto the face whatever the box's height, then lifted by 0.01 so
        // that the shadow does not lie in the same plane as the land.
        EXPECT_NEAR(p.points[0].y, 0.01f, 1e-5f) << "just above the face";
    }

    // Across the face's edge x = z only the part on the face stays.
    box.m_mWorld = world::CMatrix4().Translate({0.1f, 0, 0});
    ASSERT_EQ(app::ShadowOutline(box, outline), 4);
    app::ShadowPolygon cut;
    ASSERT_TRUE(app::LandShadow(outline, 4, face, &cut));
    // A quadrilateral cut by one line can keep three, four or five corners, so only the minimum is
    // asked for.
    ASSERT_GE(cut.count, 3);
    for (int i = 0; i < cut.count; ++i) EXPECT_LE(cut.points[i].x, cut.points[i].z + 1e-4f);
    EXPECT_TRUE(app::ShadowFanDrawn(cut, box));
    // The polygon is the same as in the check before, so the flag alone must change the answer.
    box.m_nNoShadow = 1;
    EXPECT_FALSE(app::ShadowFanDrawn(cut, box)) << "a chip whose shadow is turned off";

    // Cylinders use their twelve rim points; balls (ellipsoids) cast none.
    // Wholly beside the face: none.
    box.m_mWorld = world::CMatrix4().Translate({5, 0, -5});
    // The outline depends on the chip alone and still has its four points; it is LandShadow that
    // finds nothing left on the face.
    ASSERT_EQ(app::ShadowOutline(box, outline), 4);
    app::ShadowPolygon beside;
    EXPECT_FALSE(app::LandShadow(outline, 4, face, &beside));

    CChip& wheel = Chip(world::kShapeCylinder, app::kMeshWheel);
    EXPECT_EQ(app::ShadowOutline(wheel, outline), 12);
    CChip& ball = *w.AddChip(world::kShapeEllipsoid, false, 1, 1, 1);
    EXPECT_EQ(app::ShadowOutline(ball, outline), 0);
}

TEST_F(ChipDrawing, WaterShadowsOnlyAboveTheWater)
{
    CChip& box = Chip(world::kShapeBox, app::kMeshChip);
    CVector3 outline[app::kMaxShadowPoints];
    const float level = -0.45f;
    // A box may sink 0.1 below the level and still cast at full strength, but not 0.3. A cylinder
    // is already refused at 0.02 below.
    const struct {
        float height;
        bool cylinder;
        int alpha;
    } cases[] = {{level, false, 136}, {level + 50, false, 108}, {level + 200, false, 0}, {level - 0.1f, false, 136},
                 {level - 0.3f, false, -1}, {level - 0.02f, true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        box.m_mWorld = world::CMatrix4().Translate({0, c.height, 0});
        const int n = app::ShadowOutline(box, outline);
        // The box's outline serves the cylinder case too, so only the flag passed here tells the
        // two apart.
        const app::ShadowPolygon p = app::WaterShadow(outline, n, c.cylinder, level);
        // Unlike LandShadow, which returns false, WaterShadow reports no shadow by a polygon
        // without points.
        if (c.alpha < 0) {
            EXPECT_EQ(p.count, 0);
            continue;
        }
        EXPECT_EQ(p.count, 4);
        EXPECT_EQ(p.colour >> 24, static_cast<uint32_t>(c.alpha));
        // The shadow lies 0.01 under the water level at every height of the box, whereas on land
        // it lies above the face.
        EXPECT_FLOAT_EQ(p.points[0].y, level - 0.01f);
    }
}
