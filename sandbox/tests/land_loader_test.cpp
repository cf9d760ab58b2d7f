// Land loading into the world: the generated default land, a flat fixture, bad files, and the
// candidate lists that the frame step rebuilds after a load.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "loaded_land.h"
#include "temp_folder.h"
#include "world/land_loader.h"
#include "world/world.h"

using namespace world;

namespace {

// A flat square of side 40 at y = 1, two materials.
const char* kFlat = R"(xof 0302txt 0032
Frame Ground {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1;; }
 Mesh Square { 4; -20;0;-20;, -20;0;20;, 20;0;20;, 20;0;-20;; 2; 3;0,1,2;, 3;0,2,3;;
  MeshMaterialList { 2; 2; 0,1;;
   Material { 1;1;1;1;; 0; 0;0;0;; 0;0.5;0;; TextureFilename { "ground.png"; } }
   Material { 1;1;1;1;; 0; 0;0;0;; 0.1;0;0;; }
  } }
}
)";

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class LandLoader : public ::testing::Test {
protected:
    void SetUp() override { ForgetLoadedLand(); }
    void TearDown() override { ForgetLoadedLand(); }
};

} // namespace

TEST_F(LandLoader, TheGeneratedDefaultLand)
{
    CWorld w(1.0f / 30.0f, 10);
    ASSERT_EQ(LoadLand(w, std::string(SANDBOX_RESOURCES_DIR) + "/Land.x"), 0);
    ASSERT_NE(w.m_pLand, nullptr);
    EXPECT_EQ(g_nLandFaces, w.m_pLand->m_nFaces);
    EXPECT_GT(g_nLandFaces, 1000);
    // Dry ground at the start, water somewhere.
    EXPECT_GT(LandHeightAt(w.m_pLand, 0, 0), -0.45f);
    bool wet = false;
    for (float x = -150; x <= 150 && !wet; x += 5)
        for (float z = -150; z <= 150 && !wet; z += 5) wet = LandHeightAt(w.m_pLand, x, z) < -0.45f;
    EXPECT_TRUE(wet);
    // A few different friction marks among the faces.
    std::set<std::pair<float, float>> marks;
    for (int i = 0; i < w.m_pLand->m_nFaces; ++i)
        marks.insert({w.m_pLand->m_pFaces[i].m_fCFactor, w.m_pLand->m_pFaces[i].m_fRollLoss});
    EXPECT_GE(marks.size(), 3u);
    // The render mesh answers rays with the same height.
    platform::RayHit hit;
    ASSERT_TRUE(g_pLandMesh->IntersectRay({3, 100000, 7}, {0, -1, 0}, &hit));
    EXPECT_NEAR(100000.0f - hit.distance, LandHeightAt(w.m_pLand, 3, 7), 0.02f);
}

TEST_F(LandLoader, LoadsAFixtureByAnyCaseAndKeepsTheOldLandOnFailure)
{
    TempFolder dir;
    Write(dir / "Flat.X", kFlat);
    CWorld w(1.0f / 30.0f, 10);
    w.m_nFrame = 5;
    ASSERT_EQ(LoadLand(w, dir.Path() + "\\flat.x"), 0);
    EXPECT_EQ(w.m_nFrame, -1);
    EXPECT_EQ(w.m_pLand->m_nFaces, 2);
    EXPECT_FLOAT_EQ(LandHeightAt(w.m_pLand, 5, -5), 1.0f);
    EXPECT_EQ(LandHeightAt(w.m_pLand, 25, 0), kNoLandHeight);
    EXPECT_FLOAT_EQ(w.m_pLand->m_pFaces[0].m_fCFactor, 1.5f);
    EXPECT_FLOAT_EQ(w.m_pLand->m_pFaces[1].m_fRollLoss, 0.1f);
    ASSERT_NE(g_pLandMesh, nullptr);
    EXPECT_EQ(g_pLandMesh->folder, dir.Path());
    EXPECT_EQ(g_pLandMesh->materials[0].texture, "ground.png");
    EXPECT_EQ(g_pLandMesh->materials[0].diffuse[3], 0.5f);
    EXPECT_EQ(g_pLandMesh->materials[0].emissive[1], 0.0f);
    EXPECT_EQ(w.m_pLandChip->m_nMesh, -1);

    const CLand* land = w.m_pLand;
    const auto mesh = g_pLandMesh;
    const int32_t sum = g_nLandChecksum;
    w.m_nFrame = 3;
    const std::string flat = kFlat;
    Write(dir / "cut.x", flat.substr(0, flat.size() - 40));
    Write(dir / "binary.x", "xof 0302bin 0032\x01\x02");
    for (const std::string name : {"cut.x", "binary.x", "missing.x"}) {
        const LandResult loaded = LoadLand(w, dir / name);
        EXPECT_EQ(loaded, kLoadLandFailed) << name;
        EXPECT_FALSE(loaded.message.empty()) << name;
        EXPECT_EQ(w.m_pLand, land) << name;
        EXPECT_EQ(g_pLandMesh, mesh) << name;
        EXPECT_EQ(g_nLandFaces, 2) << name;
        EXPECT_EQ(g_nLandChecksum, sum) << name;
        EXPECT_EQ(w.m_nFrame, 3) << name;
    }
}

TEST_F(LandLoader, TheStepRebuildsTheListsInTheTwoFramesAfterALoad)
{
    // Two squares far apart; a ball over the first, later moved over the second.
    TempFolder dir;
    Write(dir / "two.x", R"(xof 0302txt 0032
Mesh M { 8; -5;0;-5;, -5;0;5;, 5;0;5;, 5;0;-5;, 995;0;-5;, 995;0;5;, 1005;0;5;, 1005;0;-5;;
 4; 3;0,1,2;, 3;0,2,3;, 3;4,5,6;, 3;4,6,7;; }
)");
    CWorld w(1.0f / 30.0f, 10);
    w.m_vGravity = CVector3();
    CChip* ball = w.AddBall(3, false, 0.5f, 0.5f, 0.5f, 1.0f);
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(LoadLand(w, dir / "two.x"), 0);
    auto moveBall = [&](float x) {
        ball->m_vPos = CVector3(x, 1, 0);
        ball->ComputeTreeCentre();
    };
    auto coarseHas = [&](int face) {
        for (int i = 0; i < w.m_pLand->m_nCoarseCount; ++i)
            if (w.m_pLand->m_anCoarseList[i] == face) return true;
        return false;
    };
    moveBall(0);
    w.Step();
    EXPECT_EQ(w.m_nFrame, 0);
    EXPECT_EQ(w.m_pLand->m_nCoarseCount, 2); // 7 / step = 210: the far square is out of reach
    EXPECT_EQ(w.m_pLand->m_nFrameCount, 2);
    moveBall(1000);
    w.Step(); // frame counter 0: rebuilt once more
    EXPECT_TRUE(coarseHas(2) && coarseHas(3));
    EXPECT_FALSE(coarseHas(0));
    EXPECT_EQ(w.m_pLand->m_nFrameCount, 2);
    moveBall(0);
    w.Step(); // frame counter 1: the coarse list stays, the frame list finds nothing near
    EXPECT_FALSE(coarseHas(0));
    EXPECT_EQ(w.m_pLand->m_nFrameCount, 0);
}
