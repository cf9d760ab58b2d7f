// The wide solver against the one-chip solvers: the same scenes stepped both ways must agree bit
// for bit, chip by chip, frame by frame.
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "air_off.h"
#include "platform/random.h"
#include "scene_chips.h"
#include "test_seed.h"
#include "world/land.h"
#include "world/wide_solver.h"
#include "world/world.h"

using namespace world;

namespace {

constexpr float kStep = 1.0f / 30;

// A flat square land of two faces, 400 m wide, at height 0.
void FlatLand(CWorld& w)
{
    CLand* land = w.CreateLand(4, 2);
    const float h = 200.0f;
    land->m_pVertices[0].m_vPos = {-h, 0, -h};
    land->m_pVertices[1].m_vPos = {h, 0, -h};
    land->m_pVertices[2].m_vPos = {-h, 0, h};
    land->m_pVertices[3].m_vPos = {h, 0, h};
    const int32_t faces[2][3] = {{0, 2, 1}, {1, 2, 3}};
    for (int f = 0; f < 2; ++f) {
        std::memcpy(land->m_pFaces[f].m_anIndex, faces[f], sizeof faces[f]);
        land->m_pFaces[f].m_fDFactor = land->m_pFaces[f].m_fCFactor = 1.0f;
    }
    BuildLandFaces(*land);
    w.m_nFrame = -1;
}

CChip* Box(CWorld& w, const CVector3& at, float sx = 0.6f, float sy = 0.1f, float sz = 0.6f)
{
    return ScenePlate(w, at, sx, sy, sz);
}

CChip* Wheel(CWorld& w, const CVector3& at)
{
    CChip* c = w.AddChip(kShapeCylinder, false, 0.6f, 0.2f, 0.6f, 0, 0, 90);
    c->m_nType = kTypeWheel;
    return PlacedChip(c, at);
}

CChip* Cowl(CWorld& w, const CVector3& at)
{
    CChip* c = Box(w, at);
    c->m_nType = kTypeCowl;
    c->m_fDensity = 0.0f;
    c->ComputeMassProperties();
    return c;
}

void Finish(CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]->IsTop()) w.m_apChips[i]->ComputeTreeCentre();
}

// Chains of hinged plates, each hinge about its own axis, angle, spring and damper; with free
// hinges, every third has no spring and every fifth no damper either.
void Chains(CWorld& w, int chains, int length, bool free = false)
{
    int hinges = 0;
    platform::LcgRandom r(7);
    auto unit = [&r] { return static_cast<float>(r.Next()) / platform::kRandMax; };
    for (int t = 0; t < chains; ++t) {
        const CVector3 at((t % 4) * 6.0f - 9.0f, 0.4f + 0.8f * (t % 3), (t / 4) * 6.0f - 12.0f);
        CChip* prev = Box(w, at);
        for (int k = 1; k < length; ++k) {
            CChip* next = Box(w, at + CVector3(0, 0, -0.6f * k));
            const CVector3 axis = t % 2 ? CVector3(-1, 0, 0) : CVector3(-1, 0.3f * unit(), 0.2f);
            ++hinges;
            auto freed = [&](float gain, int every) { return free && hinges % every == 0 ? 0.0f : gain; };
            w.ConnectHinge(*prev, {0, 0, -0.3f}, *next, {0, 0, 0.3f}, axis, 40.0f * unit() - 20.0f,
                           freed(0.2f + 1.5f * unit(), 3), freed(1.2f * unit(), 5));
            prev = next;
        }
    }
    Finish(w);
}

// Cars of a body, four braked wheels on axles, a hinged arm ending in a chain of cowls, a fixed
// plate (a jointed chip that never moves) and a weightless plate.
void Cars(CWorld& w, int cars)
{
    for (int t = 0; t < cars; ++t) {
        const CVector3 at((t % 4) * 5.0f - 10.0f, 0.8f, (t / 4) * 6.0f - 12.0f);
        CChip* body = Box(w, at, 1.2f, 0.2f, 2.0f);
        const CVector3 corners[4] = {{0.7f, 0, 0.8f}, {-0.7f, 0, 0.8f}, {0.7f, 0, -0.8f}, {-0.7f, 0, -0.8f}};
        for (int k = 0; k < 4; ++k) {
            CChip* wheel = Wheel(w, at + corners[k]);
            w.ConnectAxle(*body, corners[k], *wheel, {0, 0, 0}, {1, 0, 0}, 0.05f * k);
        }
        CChip* arm = Box(w, at + CVector3(0, 0, 1.3f));
        w.ConnectHinge(*body, {0, 0, 1.0f}, *arm, {0, 0, -0.3f}, {1, 0, 0}, 30.0f, 1.0f, 0.5f);
        CChip* tip = Box(w, at + CVector3(0, 0, 1.9f));
        w.ConnectHinge(*arm, {0, 0, 0.3f}, *tip, {0, 0, -0.3f}, {0, 1, 0}, -15.0f, 0.6f, 0.3f);
        CChip* cowl = Cowl(w, at + CVector3(0, 0, 2.5f));
        w.ConnectFixed(*tip, {0, 0, 0.3f}, *cowl, {0, 0, -0.3f}, {0, 1, 0}, 10.0f);
        CChip* cowl2 = Cowl(w, at + CVector3(0, 0, 3.1f));
        w.ConnectFixed(*cowl, {0, 0, 0.3f}, *cowl2, {0, 0, -0.3f}, {1, 0, 0}, 20.0f);
        CChip* held = Box(w, at + CVector3(0, 0, -1.3f));
        held->m_bFixed = 1;
        w.ConnectHinge(*body, {0, 0, -1.0f}, *held, {0, 0, 0.3f}, {1, 0, 0}, 0.0f, 1.0f, 0.5f);
        CChip* light = Box(w, at + CVector3(0.9f, 0, 0));
        light->m_fDensity = 0.0f;
        light->ComputeMassProperties();
        w.ConnectHinge(*body, {0.6f, 0, 0}, *light, {-0.3f, 0, 0}, {0, 0, 1}, 0.0f, 1.0f, 0.5f);
    }
    Finish(w);
}

// One tree: a spine of hinged plates with a chain on either side of each, so that most waves
// hold one joint (on the spine) and a few hold many (along the side chains). With wheels, each
// plate of the spine carries a braked wheel, so that some waves hold a single axle.
void Spine(CWorld& w, bool wheels)
{
    const int spine = 6, side = 4;
    CChip* prev = nullptr;
    for (int i = 0; i < spine; ++i) {
        CChip* s = Box(w, {0.0f, 0.6f, -0.7f * i});
        if (prev) w.ConnectHinge(*prev, {0, 0, -0.35f}, *s, {0, 0, 0.35f}, {-1, 0, 0}, 5.0f, 1.0f, 0.5f);
        if (wheels) {
            CChip* wheel = Wheel(w, {0.0f, 1.0f, -0.7f * i});
            w.ConnectAxle(*s, {0, 0.4f, 0}, *wheel, {0, 0, 0}, {1, 0, 0}, 0.02f * i);
        }
        for (float dir : {1.0f, -1.0f}) {
            CChip* up = s;
            for (int k = 1; k <= side; ++k) {
                CChip* c = Box(w, {dir * 0.7f * k, 0.6f, -0.7f * i});
                w.ConnectHinge(*up, {dir * 0.35f, 0, 0}, *c, {-dir * 0.35f, 0, 0}, {0, 0, dir}, 10.0f * k, 0.8f, 0.4f);
                up = c;
            }
        }
        prev = s;
    }
    Finish(w);
}

// Generated trees: trunks of hinged plates of random lengths, a side chain of random length on
// either side of some of their plates, a braked wheel on some, so that waves come in all widths
// and chains start and end in the middle of wide waves.
void Forest(CWorld& w)
{
    static const uint32_t seed = TestSeed(74);
    platform::LcgRandom r(seed);
    auto below = [&r](int n) { return static_cast<int>(r.Next() % static_cast<unsigned>(n)); };
    for (int t = 0; t < 12; ++t) {
        const CVector3 at((t % 4) * 12.0f - 18.0f, 0.6f, (t / 4) * 12.0f - 12.0f);
        CChip* prev = nullptr;
        const int trunk = 2 + below(7);
        for (int i = 0; i < trunk; ++i) {
            CChip* s = Box(w, at + CVector3(0.0f, 0.0f, -0.7f * i));
            if (prev) w.ConnectHinge(*prev, {0, 0, -0.35f}, *s, {0, 0, 0.35f}, {-1, 0, 0}, 4.0f * below(5), 1.0f, 0.5f);
            for (float dir : {1.0f, -1.0f}) {
                if (below(2) == 0) continue;
                CChip* up = s;
                const int side = 1 + below(5);
                for (int k = 1; k <= side; ++k) {
                    CChip* c = Box(w, at + CVector3(dir * 0.7f * k, 0.0f, -0.7f * i));
                    w.ConnectHinge(*up, {dir * 0.35f, 0, 0}, *c, {-dir * 0.35f, 0, 0}, {0, 0, dir}, 5.0f * below(4), 0.8f, 0.4f);
                    up = c;
                }
            }
            if (below(4) == 0) {
                CChip* wheel = Wheel(w, at + CVector3(0.0f, 0.4f, -0.7f * i));
                w.ConnectAxle(*s, {0, 0.4f, 0}, *wheel, {0, 0, 0}, {1, 0, 0}, 0.01f * below(5));
            }
            prev = s;
        }
    }
    Finish(w);
}

// Chains (or generated trees) dropped from high up with weak joints: joints break, cut-off parts
// become trees.
void Breaking(CWorld& w, bool forest)
{
    if (forest) Forest(w);
    else Chains(w, 12, 6);
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        c.m_vPos.y += 6.0f;
        c.m_vMomentum = CVector3(0, -40.0f, 0) * c.m_fMass;
        c.UpdateMatrices();
        for (int k = 0; k < c.m_nJoints; ++k) c.m_aJoints[k].m_fBreakLimit *= 0.02f;
    }
    w.m_bBreaking = 1;
    Finish(w);
}

// Loose plates, some thrown past the speed limits and spun past the turn limit of a step.
void Thrown(CWorld& w)
{
    for (int i = 0; i < 48; ++i) {
        CChip* c = Box(w, {(i % 8) * 2.0f - 8.0f, 3.0f, (i / 8) * 2.0f - 6.0f});
        const float speeds[4] = {0.0f, 150.0f, 160.0f, 200.0f};
        c->m_vMomentum = CVector3(speeds[i % 4], 1.0f, 0.0f) * c->m_fMass;
        if (i % 3 == 0) c->m_vAngMomentum = TransformVector({400.0f, 900.0f, 0.0f}, c->m_mInertia);
    }
    Finish(w);
}

// Loose chips of every kind an integration treats its own way: whole groups of plain plates,
// then plates, fixed plates, cowls and weightless plates in random order; the model's core chip
// (the first) and others thrown past the speed limits, some spun past the turn limit of an
// integration, some resting on the land.
void LooseKinds(CWorld& w)
{
    static const uint32_t seed = TestSeed(76);
    platform::LcgRandom r(seed);
    auto unit = [&r] { return static_cast<float>(r.Next()) / platform::kRandMax; };
    for (int i = 0; i < 61; ++i) {
        const CVector3 at((i % 8) * 2.0f - 8.0f, unit() < 0.3f ? 0.05f : 0.5f + 3.0f * unit(), (i / 8) * 2.0f - 8.0f);
        const int kind = i < 32 ? 0 : static_cast<int>(r.Next() % 4);
        CChip* c = kind == 2 ? Cowl(w, at) : Box(w, at);
        if (kind == 1) c->m_bFixed = 1;
        if (kind == 3) {
            c->m_fDensity = 0.0f;
            c->ComputeMassProperties();
        }
        const float speed = unit() < 0.5f ? 200.0f * unit() : 0.0f;
        c->m_vMomentum = CVector3(speed, 10.0f * unit() - 5.0f, 0.0f) * c->m_fMass;
        if (unit() < 0.5f) {
            const float spin = 6000.0f * unit();
            c->m_vAngMomentum = TransformVector(CVector3(unit() - 0.5f, unit() - 0.5f, unit() - 0.5f) * spin, c->m_mInertia);
        }
    }
    Finish(w);
}

// Chains with a loose plate past each one's end, and their trees changed between frames: the
// plates hinged on, links cut off, the cut links joined again.
constexpr int kChains = 16, kLinks = 4;
void LoosePlatesPastChains(CWorld& w)
{
    Chains(w, kChains, kLinks);
    for (int t = 0; t < kChains; ++t) {
        const CChip& end = *w.m_apChips[t * kLinks + kLinks - 1];
        Box(w, end.m_vPos + CVector3(0, 0, -0.6f));
    }
    Finish(w);
}
void ChangeChains(CWorld& w, int frame)
{
    auto link = [&w](int t, int k) -> CChip& { return *w.m_apChips[t * kLinks + k]; };
    for (int t = 0; t < kChains; ++t) {
        if (frame == 3) w.ConnectHinge(link(t, kLinks - 1), {0, 0, -0.3f}, *w.m_apChips[kChains * kLinks + t], {0, 0, 0.3f}, {-1, 0, 0}, 0.0f, 1.0f, 0.5f);
        if (frame == 6 && t % 2 == 0) w.DetachChip(link(t, 2));
        if (frame == 9) w.ResetTree(link(t, 0), link(t, 0));
    }
    Finish(w);
}

// Every field the joint rounds and integrations write, and those of the moving state they leave,
// compared bit for bit.
std::string Differences(const CWorld& a, const CWorld& b)
{
    std::string out;
    if (a.m_nChips != b.m_nChips) return "chip counts differ";
    for (int i = 0; i < a.m_nChips && out.size() < 400; ++i) {
        const CChip& x = *a.m_apChips[i];
        const CChip& y = *b.m_apChips[i];
        auto check = [&](const char* name, const void* p, const void* q, size_t n) {
            if (std::memcmp(p, q, n) != 0) out += "chip " + std::to_string(i) + " " + name + "; ";
        };
#define CHECK(field) check(#field, &x.field, &y.field, sizeof x.field)
        CHECK(m_vPos);
        CHECK(m_mRot);
        CHECK(m_mRotT);
        CHECK(m_qRot);
        CHECK(m_vMomentum);
        CHECK(m_vAngMomentum);
        CHECK(m_vStepImpulse);
        CHECK(m_vStepAngImpulse);
        CHECK(m_vVel);
        CHECK(m_vPrevVel);
        CHECK(m_vAngVel);
        CHECK(m_mInertia);
        CHECK(m_mInvInertia);
        CHECK(m_mWorld);
        CHECK(m_vPrevPos);
        CHECK(m_fMass);
        CHECK(m_fInvMass);
        CHECK(m_mBodyInertia);
        CHECK(m_mBodyInvInertia);
        CHECK(m_fStress);
        CHECK(m_nState);
        CHECK(m_nContacts);
#undef CHECK
        const bool topX = x.IsTop(), topY = y.IsTop();
        if (topX != topY) out += "chip " + std::to_string(i) + " joined differently; ";
    }
    return out;
}

struct Scene {
    const char* name;
    std::function<void(CWorld&)> build;
    int frames;
    std::function<void(CWorld&, int)> change = nullptr; // before each frame
};

void Compare(const Scene& scene)
{
    auto make = [&scene](bool wide) {
        auto w = std::make_unique<CWorld>(kStep, 10);
        FlatLand(*w);
        scene.build(*w);
        w->m_bWideSolving = wide ? 1 : 0;
        return w;
    };
    std::unique_ptr<CWorld> wide = make(true), alone = make(false);
    ASSERT_GE(wide->m_nChips, 8) << "too few chips for the wide solver";
    int parts = 0;
    for (int f = 0; f < scene.frames; ++f) {
        if (scene.change) {
            scene.change(*wide, f);
            scene.change(*alone, f);
        }
        platform::Srand(100 + f);
        wide->Step();
        const unsigned int after = platform::RandState();
        platform::Srand(100 + f);
        alone->Step();
        ASSERT_EQ(after, platform::RandState()) << "frame " << f << ": a different count of draws";
        const std::string d = Differences(*wide, *alone);
        ASSERT_TRUE(d.empty()) << "frame " << f << ": " << d;
    }
    for (int i = 0; i < wide->m_nChips; ++i) parts += wide->m_apChips[i]->IsTop() ? 1 : 0;
    if (std::string(scene.name).rfind("breaking", 0) == 0) {
        EXPECT_GT(parts, 12) << "no joint broke";
    }
}

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

class WideSolver : public ::testing::TestWithParam<Scene> {
protected:
    void TearDown() override { CWideSolver::UseSet(CWideSolver::Widest()); }
    AirOff air_;
};

// Every instruction set this processor runs, each against the one-chip solvers.
TEST_P(WideSolver, StepsEveryChipAsTheOneChipSolversDo)
{
    for (int set = CWideSolver::kAnySet; set <= CWideSolver::Widest(); ++set) {
        SCOPED_TRACE("instruction set " + std::to_string(set));
        CWideSolver::UseSet(static_cast<CWideSolver::ESet>(set));
        Compare(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, WideSolver,
                         ::testing::Values(Scene{"chains", [](CWorld& w) { Chains(w, 16, 4); }, 12},
                                           Scene{"cars", [](CWorld& w) { Cars(w, 16); }, 10},
                                           Scene{"small", [](CWorld& w) { Chains(w, 2, 5); }, 12},
                                           Scene{"free_chains", [](CWorld& w) { Chains(w, 16, 4, true); }, 12},
                                           Scene{"spine", [](CWorld& w) { Spine(w, false); }, 12},
                                           Scene{"wheeled_spine", [](CWorld& w) { Spine(w, true); }, 12},
                                           Scene{"forest", Forest, 8},
                                           Scene{"breaking", [](CWorld& w) { Breaking(w, false); }, 12},
                                           Scene{"breaking_forest", [](CWorld& w) { Breaking(w, true); }, 12},
                                           Scene{"thrown", Thrown, 8},
                                           Scene{"loose_kinds", LooseKinds, 8},
                                           Scene{"changing_trees", LoosePlatesPastChains, 12, ChangeChains}),
                         [](const ::testing::TestParamInfo<Scene>& p) { return std::string(p.param.name); });

} // namespace
