// Generated models dropped on generated lands: every lane set gives the one-chip bits frame by
// frame (the world matrices too, each made from its chip's state), no chip's state ever stops
// being a number, and the wide solver takes the trees it is made for. Each path steps a new world; under ./run test fresh heap memory is all 0xFF bytes,
// so a lane that reads what nothing wrote makes values that are not numbers.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "generated_scenes.h"
#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_vars.h"
#include "scene_chips.h"
#include "test_seed.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"

using namespace world;

namespace {

// The world and pools the application makes, as the model reader and the resets use them.
class GeneratedScenes : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = {g_pWorld, g_pDustPool, g_pSplashPool, g_pJetPool, g_pBulletPool};
        NewWorld();
        dust_ = std::make_unique<CParticlePool>(300);
        splash_ = std::make_unique<CParticlePool>(300);
        jet_ = std::make_unique<CParticlePool>(2000);
        bullets_ = std::make_unique<CBulletPool>(500);
        g_pDustPool = dust_.get();
        g_pSplashPool = splash_.get();
        g_pJetPool = jet_.get();
        g_pBulletPool = bullets_.get();
    }
    void TearDown() override
    {
        world_->ClearChips();
        // The model's tables named the chips just freed: no later test may reach them.
        model::g_nChips = 0;
        for (world::CChip*& c : model::g_apChips) c = nullptr;
        model::ClearModelVariables();
        model::ClearModelKeys();
        for (model::CModelKey& k : model::g_aModelKeys) k = model::CModelKey{}; // keys let go
        g_pWorld = saved_.world;
        g_pDustPool = saved_.dust;
        g_pSplashPool = saved_.splash;
        g_pJetPool = saved_.jet;
        g_pBulletPool = saved_.bullets;
        CWideSolver::UseSet(CWideSolver::Widest());
        g_abRegulation[kRegAir] = 1;
    }

    void NewWorld()
    {
        if (world_) world_->ClearChips();
        world_ = std::make_unique<CWorld>(1.0f / 30, 10);
        g_pWorld = world_.get();
    }

    // Steps the scene along every path; failures name the scene, the path and the frame.
    void Check(const generated::Scene& s)
    {
        const std::string what = "scene " + std::to_string(s.seed) + " (" + generated::ShapeName(s.shape) + ", " +
                                 std::to_string(s.chips) + " chips, air " + (s.air ? "on" : "off") + ", breaking " +
                                 (s.breaking ? "on" : "off") + ")";
        SCOPED_TRACE(what);
        const std::vector<generated::Path> paths = generated::Paths();
        generated::Run first;
        for (size_t p = 0; p < paths.size(); ++p) {
            SCOPED_TRACE(paths[p].name);
            // A world of its own for each path: its solver reads nothing an earlier path wrote.
            NewWorld();
            generated::BumpyLand(*world_, s.seed);
            const generated::Run r = generated::Step(*world_, s, paths[p]);
            ASSERT_GE(r.chips, 8) << "the model did not load";
            EXPECT_EQ(r.firstNonFinite, -1) << "a chip's state stopped being a number at frame " << r.firstNonFinite;
            EXPECT_EQ(r.firstStaleWorld, -1) << "a world matrix is not its chip's state's at frame " << r.firstStaleWorld;
            if (paths[p].wide && (s.shape == generated::kArms || s.shape == generated::kStar)) {
                EXPECT_GT(r.wideSubsteps, 0) << "the wide solver declined every substep";
            }
            if (p == 0) {
                first = r;
                continue;
            }
            ASSERT_EQ(r.hashes.size(), first.hashes.size());
            for (size_t f = 0; f < r.hashes.size(); ++f)
                if (r.hashes[f] != first.hashes[f]) {
                    ADD_FAILURE() << "departs from the one-chip path at frame " << f;
                    break;
                }
            for (size_t f = 0; f < r.worldHashes.size(); ++f)
                if (r.worldHashes[f] != first.worldHashes[f]) {
                    ADD_FAILURE() << "world matrices depart from the one-chip path's at frame " << f;
                    break;
                }
        }
    }

    void CheckWorldMatrices(uint32_t seed, int trees);

    struct Saved {
        CWorld* world;
        CParticlePool *dust, *splash, *jet;
        CBulletPool* bullets;
    } saved_{};
    std::unique_ptr<CWorld> world_;
    std::unique_ptr<CParticlePool> dust_, splash_, jet_;
    std::unique_ptr<CBulletPool> bullets_;
};

// A core with four straight arms of frames: its waves hold four joints each, in runs of slots,
// which the narrowest lanes solve whatever set is chosen.
TEST_F(GeneratedScenes, FourArmsOfFramesDroppedOnTheLand)
{
    generated::Scene s;
    s.seed = 4;
    s.shape = generated::kArms;
    std::string arms;
    for (char side : {'N', 'E', 'S', 'W'}) {
        std::string open, close;
        for (int k = 0; k < 20; ++k) {
            open += std::string(1, side) + ":Frame() {\n";
            close += "}\n";
        }
        arms += open + close;
    }
    s.model = "Val {\n}\nKey {\n}\nBody {\nCore() {\n" + arms + "}\n}\n";
    s.chips = 81;
    s.frames = 30;
    Check(s);
}

// Two halves, so that they can run side by side.
TEST_F(GeneratedScenes, EveryPathGivesTheOneChipBitsAndStaysFinite)
{
    for (uint32_t seed = 1; seed <= 10; ++seed) Check(generated::MakeScene(seed));
}

TEST_F(GeneratedScenes, EveryPathGivesTheOneChipBitsAndStaysFiniteToo)
{
    for (uint32_t seed = 11; seed <= 20; ++seed) Check(generated::MakeScene(seed));
}

// Loose plates, hinged trees of plates whose joints may break (or none), balls and a fixed chip,
// thrown on the land at random: after every frame, on every path, each moved body's world matrix
// is the one its state makes, and all paths give the same matrices; a halted world keeps them.
TEST_F(GeneratedScenes, WorldMatricesAfterEveryFrameAreTheStates)
{
    const uint32_t seed = TestSeed(78);
    for (int trees : {4, 0}) CheckWorldMatrices(seed, trees);
}

void GeneratedScenes::CheckWorldMatrices(uint32_t seed, int trees)
{
    SCOPED_TRACE(std::to_string(trees) + " trees");
    const std::vector<generated::Path> paths = generated::Paths();
    std::vector<uint64_t> first;
    for (size_t p = 0; p < paths.size(); ++p) {
        SCOPED_TRACE(paths[p].name);
        NewWorld();
        CWorld& w = *world_;
        CWideSolver::UseSet(paths[p].set);
        w.m_bWideSolving = paths[p].wide ? 1 : 0;
        w.m_bBreaking = 1;
        GridLand(w, 20, 4.0f);
        generated::Dice d(seed);
        auto thrown = [&d](CChip& c) {
            c.m_vPos.y += d.Real(0.0f, 2.0f);
            c.m_vMomentum = CVector3(d.Real(-2, 2), d.Real(-2, 2), d.Real(-2, 2)) * c.m_fMass;
            c.m_vAngMomentum = CVector3(d.Real(-1, 1), d.Real(-1, 1), d.Real(-1, 1));
        };
        PlateTrees(w, trees);
        for (int i = 0; i < w.m_nChips; ++i) {
            CChip& c = *w.m_apChips[i];
            if (c.IsTop()) thrown(c);
            // Some hinges hold, some give way within a frame.
            for (int k = 0; k < c.m_nJoints; ++k)
                if (d.Chance(30)) c.m_aJoints[k].m_fBreakLimit = d.Real(0.0f, 2.0f);
        }
        for (int i = 0; i < 24; ++i) thrown(*MeshPlate(w, GridPlace(i, 24, 1.5f) + CVector3(25, 0, 0)));
        for (int i = 0; i < 3; ++i) thrown(*w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 1, d.Real(-25, -15), 2, d.Real(-5, 5)));
        PlacedChip(w.AddChip(kShapeBox, true, 2, 0.5f, 2), CVector3(0, 0.2f, 20));
        auto tops = [&w] {
            int n = 0;
            for (int i = 0; i < w.m_nChips; ++i) n += w.m_apChips[i]->IsTop() ? 1 : 0;
            return n;
        };
        for (int i = 0; i < w.m_nChips; ++i)
            if (w.m_apChips[i]->IsTop()) w.m_apChips[i]->ComputeTreeCentre();
        const int topsBefore = tops();
        w.RestartRandom();

        std::vector<uint64_t> hashes;
        for (int f = 0; f < 40; ++f) {
            w.Step();
            ASSERT_EQ(generated::FirstStaleWorldMatrix(w), -1) << "frame " << f;
            hashes.push_back(generated::WorldMatrixHash(w));
        }
        if (trees > 0) {
            EXPECT_GT(tops(), topsBefore) << "no hinge gave way";
        }
        if (paths[p].wide) {
            EXPECT_GT(w.m_nWideSubsteps, 0u) << "the wide solver declined every substep";
        }
        w.m_bPaused = 1;
        w.Step();
        EXPECT_EQ(generated::WorldMatrixHash(w), hashes.back()) << "a halted world moved its matrices";
        if (p == 0) {
            first = hashes;
            continue;
        }
        EXPECT_EQ(hashes, first) << "the world matrices depart from the one-chip path's";
    }
}

} // namespace
