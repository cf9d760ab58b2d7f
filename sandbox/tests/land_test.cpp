// Land collision mesh: face records, material marks, candidate lists, contacts, heights, clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/xfile_reader.h"
#include "test_seed.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/matrix.h"
#include "world/polygon_clip.h"
#include "world/wide_solver.h"
#include "world/world.h"

using namespace world;

namespace {

using Tri = std::array<int, 3>;

std::unique_ptr<CLand> MakeLand(const std::vector<CVector3>& v, const std::vector<Tri>& f)
{
    auto land = std::make_unique<CLand>(static_cast<int32_t>(v.size()), static_cast<int32_t>(f.size()));
    for (size_t i = 0; i < v.size(); ++i) land->m_pVertices[i].m_vPos = v[i];
    for (size_t i = 0; i < f.size(); ++i)
        for (int k = 0; k < 3; ++k) land->m_pFaces[i].m_anIndex[k] = f[i][k];
    BuildLandFaces(*land);
    return land;
}

// Square of side 20 at height h around the origin, wound to face up.
void AddSquare(std::vector<CVector3>* v, std::vector<Tri>* f, float h, float half = 10.0f)
{
    const int b = static_cast<int>(v->size());
    v->insert(v->end(), {{-half, h, -half}, {-half, h, half}, {half, h, half}, {half, h, -half}});
    f->push_back({b, b + 1, b + 2});
    f->push_back({b, b + 2, b + 3});
}

std::unique_ptr<CLand> FlatLand(float h = 0.0f)
{
    std::vector<CVector3> v;
    std::vector<Tri> f;
    AddSquare(&v, &f, h);
    return MakeLand(v, f);
}

// A land of 12 x 12 cells of 2 m from offset in x and z, its corners at random heights up to
// height (next gives numbers from 0 to 1); v gets its corners.
template <typename Next>
std::unique_ptr<CLand> BumpyLand(float height, float offset, Next& next, std::vector<CVector3>* v)
{
    std::vector<Tri> f;
    const int cells = 12, n = cells + 1;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) v->push_back({offset + x * 2.0f, next() * height, offset + z * 2.0f});
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            const int a = z * n + x;
            f.push_back({a, a + n, a + 1});
            f.push_back({a + 1, a + n, a + n + 1});
        }
    return MakeLand(*v, f);
}

// Every face into the substep list, as the step would leave it around a tree.
void TakeAllFaces(CLand& land)
{
    land.ClearCoarseList();
    land.CollectFaces({0, 0, 0}, 1000.0f);
    land.ClearFrameList();
    land.NarrowFaces({0, 0, 0}, 1000.0f);
    land.NarrowFacesSubstep({0, 0, 0}, 1000.0f);
}

} // namespace

TEST(Land, FaceRecordsOfAFlatSquare)
{
    auto land = FlatLand(2.0f);
    const CLandFace& f = land->m_pFaces[0];
    EXPECT_EQ(f.m_vNormal, CVector3(0, 1, 0));
    EXPECT_FLOAT_EQ(f.m_fOffset, 2.0f);
    EXPECT_FLOAT_EQ(f.m_vCentre.x, -10.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.m_vHalf.y, 0.0f);
    EXPECT_NEAR(f.m_vHalf.x, 20.0f / 3.0f * 2.0f, 1e-4f);
    // Edge normals point out of the triangle in its plane.
    EXPECT_TRUE(f.InsideEdges({-5, 2, 5}));
    EXPECT_FALSE(f.InsideEdges({5, 2, -5}));
    EXPECT_FALSE(f.InsideEdges({-11, 2, 0}));
    EXPECT_EQ(f.m_avEdgeNormal[0], CVector3(-1, 0, 0)); // edge AB lies on x = -10
    EXPECT_FLOAT_EQ(f.m_afEdgeOffset[0], 10.0f);
}

TEST(Land, SmoothNormalsJoinRecordsAtTheSamePosition)
{
    // A floor and a wall meeting along x = 0, with their own vertex records on the shared edge.
    const std::vector<CVector3> v = {{-1, 0, 0}, {-1, 0, 1}, {0, 0, 1}, {0, 0, 0},
                                     {0, 0, 0},  {0, 0, 1},  {0, 1, 1}, {0, 1, 0}};
    auto land = MakeLand(v, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
    const CVector3 up = land->m_pFaces[0].m_vNormal, side = land->m_pFaces[2].m_vNormal;
    EXPECT_EQ(up, CVector3(0, 1, 0));
    EXPECT_NEAR(std::fabs(side.x), 1.0f, 1e-6f);
    const CVector3 mean = (up + side).Normalized();
    for (int i : {2, 3, 4, 5}) {
        EXPECT_NEAR(land->m_pVertices[i].m_vSmoothNormal.x, mean.x, 1e-6f) << i;
        EXPECT_NEAR(land->m_pVertices[i].m_vSmoothNormal.y, mean.y, 1e-6f) << i;
    }
    EXPECT_EQ(land->m_pVertices[0].m_vSmoothNormal, up);
    EXPECT_EQ(land->m_pVertices[6].m_vSmoothNormal, side);
}

TEST(Land, PointContacts)
{
    auto land = FlatLand();
    const CLandFace& f = land->m_pFaces[0];
    CVector3 n;
    struct Case {
        const char* what;
        CVector3 p, s;
        float depth;
    } cases[] = {
        {"0.2 below, not moving", {-5, -0.2f, 5}, {0, 0, 0}, -0.2f},
        {"0.4 below, not moving", {-5, -0.4f, 5}, {0, 0, 0}, kNoLandContact},
        {"above", {-5, 0.1f, 5}, {0, 0, 0}, kNoLandContact},
        {"came down through the face", {-5, -1.0f, 5}, {0, -2, 0}, -1.0f},
        {"crossed the plane outside the triangle", {-5, -0.2f, 5}, {-40, -0.4f, 0}, kNoLandContact},
        {"below but beside the triangle", {5, -0.2f, -5}, {0, 0, 0}, kNoLandContact},
    };
    for (const Case& c : cases) {
        n = CVector3();
        EXPECT_NEAR(land->PointFaceContact(f, c.p, c.s, &n), c.depth, 1e-5f) << c.what;
        if (c.depth < 0.0f) {
            EXPECT_EQ(n, CVector3(0, 1, 0)) << c.what;
        }
    }
}

TEST(Land, NearestContactTakesTheDeepestFace)
{
    std::vector<CVector3> v;
    std::vector<Tri> f;
    AddSquare(&v, &f, 0.0f);
    AddSquare(&v, &f, 0.1f);
    auto land = MakeLand(v, f);
    land->m_pFaces[2].m_fDFactor = 3.0f;
    land->m_pFaces[2].m_fCFactor = 4.0f;
    TakeAllFaces(*land);
    CVector3 n;
    float d = 0, c = 0;
    EXPECT_NEAR(land->NearestContact({-5, -0.1f, 5}, {0, 0, 0}, &n, &d, &c), -0.2f, 1e-6f);
    EXPECT_EQ(d, 3.0f);
    EXPECT_EQ(c, 4.0f);
    EXPECT_EQ(land->NearestContact({-5, 1, 5}, {0, 0, 0}, &n, &d, &c), kNoLandContact);
    EXPECT_EQ(n, CVector3());
}

TEST(Land, SphereContactsWithFaceAndEdge)
{
    auto land = FlatLand();
    const CLandFace& f = land->m_pFaces[0];
    CVector3 x;
    // Over the middle of the face: depth height - r, touching point under the centre.
    EXPECT_FLOAT_EQ(land->EdgeContact(f, {-5, 0.5f, 5}, 1.0f, &x), -0.5f);
    EXPECT_EQ(x, CVector3(-5, 0, 5));
    // Two-sided against the plane.
    EXPECT_FLOAT_EQ(land->EdgeContact(f, {-5, -0.5f, 5}, 1.0f, &x), -0.5f);
    // Beyond the rim at x = -10: the edge within r answers with the point on its line.
    EXPECT_NEAR(land->EdgeContact(f, {-10.5f, 0.5f, 0}, 1.0f, &x), std::sqrt(0.5f) - 1.0f, 1e-6f);
    EXPECT_EQ(x, CVector3(-10, 0, 0));
    EXPECT_EQ(land->EdgeContact(f, {-5, 2.0f, 5}, 1.0f, &x), kNoLandContact);
    EXPECT_EQ(land->EdgeContact(f, {-12, 0.0f, 0}, 1.0f, &x), kNoLandContact);
}

TEST(Land, HeightQueries)
{
    std::vector<CVector3> v;
    std::vector<Tri> f;
    AddSquare(&v, &f, 0.0f);
    AddSquare(&v, &f, 2.0f, 5.0f);
    // A slope y = x / 2 beside the squares, from x = 20 to 30.
    const int b = static_cast<int>(v.size());
    v.insert(v.end(), {{20, 10, -5}, {20, 10, 5}, {30, 15, 5}});
    f.push_back({b, b + 1, b + 2});
    auto land = MakeLand(v, f);
    EXPECT_FLOAT_EQ(LandHeightAt(land.get(), 0, 0), 2.0f); // the higher of two faces
    EXPECT_FLOAT_EQ(LandHeightAt(land.get(), 8, -8), 0.0f);
    EXPECT_NEAR(LandHeightAt(land.get(), 28, 4), 14.0f, 1e-4f);
    EXPECT_EQ(LandHeightAt(land.get(), 15, 0), kNoLandHeight); // the gap between them
    EXPECT_EQ(LandHeightAt(nullptr, 0, 0), kNoLandHeight);
    CLand empty(0, 0);
    EXPECT_EQ(LandHeightAt(&empty, 0, 0), kNoLandHeight);
    // Frame-list faces only, and only those below y.
    EXPECT_EQ(LandHeightAtFaces(land.get(), 0, 10, 0), kNoLandHeight);
    TakeAllFaces(*land);
    EXPECT_FLOAT_EQ(LandHeightAtFaces(land.get(), 0, 10, 0), 2.0f);
    EXPECT_FLOAT_EQ(LandHeightAtFaces(land.get(), 0, 1, 0), 0.0f);
    EXPECT_EQ(LandHeightAtFaces(land.get(), 0, -1, 0), kNoLandHeight);
}

TEST(Land, CandidateListsTakeEachSolidFaceOnce)
{
    std::vector<CVector3> v;
    std::vector<Tri> f;
    for (int i = 0; i < 4; ++i) { // four squares in a row along x, 20 apart
        const int b = static_cast<int>(v.size());
        const float x = 20.0f * i;
        v.insert(v.end(), {{x - 10, 0, -10}, {x - 10, 0, 10}, {x + 10, 0, 10}, {x + 10, 0, -10}});
        f.push_back({b, b + 1, b + 2});
        f.push_back({b, b + 2, b + 3});
    }
    auto land = MakeLand(v, f);
    land->m_pFaces[1].m_fRollLoss = -1.0f; // not solid
    land->m_pFaces[1].m_bTaken = 1;        // a stale mark is cleared for it
    land->ClearCoarseList();
    // Two trees whose boxes overlap on the first two squares.
    EXPECT_EQ(land->CollectFaces({0, 0, 0}, 15.0f), 3);
    EXPECT_EQ(land->CollectFaces({10, 0, 0}, 15.0f), 4);
    for (int i = 0; i < land->m_nCoarseCount; ++i) EXPECT_NE(land->m_anCoarseList[i], 1);
    EXPECT_EQ(land->m_pFaces[1].m_bTaken, 0);
    land->ClearFrameList();
    EXPECT_EQ(land->NarrowFaces({0, 0, 0}, 5.0f), 2); // faces 0 and 2
    EXPECT_EQ(land->NarrowFaces({2, 0, 0}, 5.0f), 2); // nothing twice
    EXPECT_EQ(land->NarrowFacesSubstep({-9, 0, 9}, 0.5f), 1);
    EXPECT_EQ(land->m_anSubstepList[0], 0);
    EXPECT_EQ(land->FilterFaces({100, 0, 0}, 0.5f), 0);
    EXPECT_EQ(land->FilterFaces({-9, 0, 9}, 0.5f), 1);
    // The coarse list never outgrows the face count, even when its marks were cleared.
    land->ClearFrameList();
    for (int i = 0; i < 3; ++i) land->CollectFaces({0, 0, 0}, 1000.0f);
    EXPECT_LE(land->m_nCoarseCount, land->m_nFaces);
}

TEST(Land, ZeroAreaFacesAreNeverSolidAndHaveNoHeight)
{
    auto land = MakeLand({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, {{0, 1, 2}});
    const CLandFace& f = land->m_pFaces[0];
    EXPECT_TRUE(f.m_bDegenerate);
    EXPECT_FALSE(f.IsSolid());
    CVector3 x;
    EXPECT_EQ(land->EdgeContact(f, {1, 0.1f, 1}, 0.5f, &x), kNoLandContact);
    EXPECT_EQ(land->PointFaceContact(f, {1, -0.1f, 1}, {0, 0, 0}, &x), kNoLandContact);
    EXPECT_EQ(LandHeightAt(land.get(), 1, 1), kNoLandHeight);
    land->ClearCoarseList();
    EXPECT_EQ(land->CollectFaces({1, 0, 1}, 10.0f), 0);
}

TEST(Land, MaterialMarksFromTheEmissiveColour)
{
    // Three materials: 0 unused, 1 marked not solid, 2 rolling loss 0.5. Faces list 2 before 1.
    const std::string text = R"(xof 0302txt 0032
Mesh M { 4; -10;0;-10;, -10;0;10;, 10;0;10;, 10;0;-10;; 2; 3;0,1,2;, 3;0,2,3;;
 MeshMaterialList { 3; 2; 2,1;;
  Material { 1;1;1;1;; 0; 0;0;0;; 0.25;0.25;0.25;; }
  Material { 1;1;1;1;; 0; 0;0;0;; -1;-1;-1;; }
  Material { 0.2;0.4;0.6;1;; 0; 0;0;0;; 0.5;0;0;; }
 } }
)";
    platform::MeshData mesh;
    const platform::ReadResult read = platform::ReadXText(text, &mesh);
    ASSERT_TRUE(read) << read.message;
    std::string why;
    ASSERT_TRUE(IsUsableLandMesh(mesh, &why)) << why;
    CLand land(static_cast<int32_t>(mesh.vertices.size()), static_cast<int32_t>(mesh.FaceCount()));
    const int32_t sum = FillLandFromMesh(mesh, land);
    EXPECT_EQ(land.m_nRanges, 2);
    // Sorted by material: the face of material 1 comes first.
    const CLandFace& off = land.m_pFaces[0];
    EXPECT_EQ(off.m_nSubset, 0);
    EXPECT_EQ(off.m_fDFactor, 0.0f);
    EXPECT_EQ(off.m_fCFactor, 0.0f);
    EXPECT_FALSE(off.IsSolid());
    EXPECT_EQ(off.m_anIndex[2], 3);
    const CLandFace& rough = land.m_pFaces[1];
    EXPECT_EQ(rough.m_nSubset, 1);
    EXPECT_EQ(rough.m_fRollLoss, 0.5f);
    EXPECT_EQ(rough.m_fDFactor, 1.0f);
    EXPECT_EQ(rough.m_fCFactor, 1.0f);
    EXPECT_TRUE(rough.IsSolid());
    // A face marked not solid lets a point through; the solid one holds it.
    CVector3 n;
    EXPECT_EQ(land.PointFaceContact(off, {5, -0.1f, -5}, {0, 0, 0}, &n), kNoLandContact);
    EXPECT_NEAR(land.PointFaceContact(rough, {-5, -0.1f, 5}, {0, 0, 0}, &n), -0.1f, 1e-6f);
    // ... while the height query sees both.
    EXPECT_FLOAT_EQ(LandHeightAt(&land, 5, -5), 0.0f);

    const platform::MeshData shown = LandRenderMesh(mesh);
    for (const auto& m : shown.materials) EXPECT_EQ(m.diffuse[3], 0.5f);
    EXPECT_EQ(shown.materials[0].emissive[0], 0.25f); // not in use: left alone
    EXPECT_EQ(shown.materials[1].emissive[0], 0.0f);
    EXPECT_EQ(shown.materials[2].emissive[0], 0.0f);
    EXPECT_EQ(shown.materials[2].diffuse[1], 0.4f);

    // The checksum is stable for the same land and follows a changed mark.
    CLand again(land.m_nVertices, land.m_nFaces);
    EXPECT_EQ(FillLandFromMesh(mesh, again), sum);
    mesh.materials[2].emissive[0] = 0.4f;
    CLand other(land.m_nVertices, land.m_nFaces);
    EXPECT_NE(FillLandFromMesh(mesh, other), sum);
}

TEST(PolygonClip, SegmentsAndPolygonsAgainstAPlane)
{
    const CVector3 n(1, 0, 0), p0(0, 0, 0);
    CVector3 x;
    EXPECT_EQ(SegmentPlaneIntersect(n, p0, {1, 0, 0}, {2, 0, 0}, &x), -1);
    EXPECT_EQ(SegmentPlaneIntersect(n, p0, {-1, 0, 0}, {0, 0, 0}, &x), 0);
    EXPECT_EQ(SegmentPlaneIntersect(n, p0, {1, 0, 0}, {-3, 0, 4}, &x), 1);
    EXPECT_EQ(x, CVector3(0, 0, 1));
    EXPECT_EQ(SegmentPlaneIntersect(n, p0, {-3, 0, 4}, {1, 0, 0}, &x), 2);
    EXPECT_EQ(x, CVector3(0, 0, 1));

    // A square straddling x = 0: the inner corners with the two crossings in order.
    const CVector3 square[4] = {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}};
    CVector3 out[5];
    int count = -1;
    ASSERT_EQ(ClipPolygonByPlane(n, p0, square, 4, out, &count), 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(out[0], CVector3(-1, 0, -1));
    EXPECT_EQ(out[1], CVector3(-1, 0, 1));
    EXPECT_EQ(out[2], CVector3(0, 0, 1));
    EXPECT_EQ(out[3], CVector3(0, 0, -1));
    const CVector3 outside[3] = {{1, 0, 0}, {2, 0, 0}, {1, 0, 1}};
    EXPECT_EQ(ClipPolygonByPlane(n, p0, outside, 3, out, &count), 0);
    EXPECT_EQ(count, 0);
}

// The face grid only skips faces the box test refuses: every list comes out as a scan of all
// faces gives it, in the same order, for bumpy lands with holes, big faces and far queries.
TEST(Land, FaceGridGivesTheListsOfAFullScan)
{
    struct Case {
        int cells;
        float size;
        unsigned seed;
    };
    const Case cases[] = {{16, 5.0f, 1}, {64, 5.0f, 2}, {40, 0.7f, 3}, {3, 100.0f, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cells);
        unsigned s = k.seed;
        auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8 & 0xFFFF; };
        std::vector<CVector3> v;
        std::vector<Tri> f;
        const int n = k.cells + 1;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                v.push_back({x * k.size, static_cast<float>(next() % 100) * 0.02f * k.size, z * k.size});
        for (int z = 0; z < k.cells; ++z)
            for (int x = 0; x < k.cells; ++x) {
                const int a = z * n + x;
                f.push_back({a, a + n, a + 1});
                f.push_back({a + 1, a + n, a + n + 1});
            }
        AddSquare(&v, &f, 3.0f, 400.0f); // two faces far bigger than a cell
        auto gridded = MakeLand(v, f);
        auto scanned = MakeLand(v, f);
        scanned->m_Grid.Clear();
        for (int i = 0; i < gridded->m_nFaces; i += 7) // holes: not solid
            gridded->m_pFaces[i].m_fRollLoss = scanned->m_pFaces[i].m_fRollLoss = -1.0f;
        const float extent = k.cells * k.size;
        auto point = [&] {
            return CVector3(static_cast<float>(next()) / 65535.0f * extent * 1.4f - 0.2f * extent,
                            static_cast<float>(next() % 100) * 0.05f,
                            static_cast<float>(next()) / 65535.0f * extent * 1.4f - 0.2f * extent);
        };
        auto same = [](const int32_t* a, const int32_t* b, int32_t count) {
            return std::equal(a, a + count, b);
        };
        CVector3 at[6];
        for (int frame = 0; frame < 12; ++frame) {
            // New points with the first coarse list and the one of frame 8, moved a little otherwise
            // (by less and more than the gridded land's kept lists of its owners 0 to 5 were widened
            // by), also when the coarse list narrows under them in frame 4.
            for (CVector3& p : at)
                p = frame == 0 || frame == 8 ? point()
                                   : p + CVector3(next() % 61 - 30.0f, next() % 61 - 30.0f, next() % 61 - 30.0f) * 0.01f;
            for (CLand* land : {gridded.get(), scanned.get()}) {
                if (frame % 4 == 0) {
                    land->ClearCoarseList();
                    const float far = frame == 8 ? 1e9f : (frame == 4 ? 1.5f * k.size : 0.3f * extent);
                    for (const CVector3& p : at) land->CollectFaces(p, far);
                }
                land->ClearFrameList();
                for (int i = 0; i < 6; ++i) land->NarrowFaces(at[i], 2.0f * k.size, land == gridded.get() ? i : -1);
            }
            ASSERT_EQ(gridded->m_nCoarseCount, scanned->m_nCoarseCount);
            ASSERT_TRUE(same(gridded->m_anCoarseList.get(), scanned->m_anCoarseList.get(), gridded->m_nCoarseCount));
            ASSERT_EQ(gridded->m_nFrameCount, scanned->m_nFrameCount);
            ASSERT_TRUE(same(gridded->m_anFrameList.get(), scanned->m_anFrameList.get(), gridded->m_nFrameCount));
            for (const CVector3& p : at) {
                const float margin = static_cast<float>(next() % 40) * 0.1f * k.size;
                ASSERT_EQ(gridded->NarrowFacesSubstep(p, margin), scanned->NarrowFacesSubstep(p, margin));
                ASSERT_TRUE(same(gridded->m_anSubstepList.get(), scanned->m_anSubstepList.get(), gridded->m_nSubstepCount));
            }
            // Callers that keep a wider list for themselves (owners 0 to 5) walk by steps a little
            // shorter and longer than it was widened by, on every axis, their margins changing;
            // then the frame list narrows to one point, which their kept lists must not outlive.
            auto substepsAgree = [&](const CVector3& p, float margin, int owner) {
                const int32_t count = gridded->NarrowFacesSubstep(p, margin, owner);
                return count == scanned->NarrowFacesSubstep(p, margin) &&
                       same(gridded->m_anSubstepList.get(), scanned->m_anSubstepList.get(), count);
            };
            CVector3 walk[6];
            for (int owner = 0; owner < 6; ++owner) {
                walk[owner] = at[owner];
                float margin = static_cast<float>(next() % 20) * 0.1f * k.size;
                for (int step = 0; step < 10; ++step) {
                    ASSERT_TRUE(substepsAgree(walk[owner], margin, owner)) << owner << " " << step;
                    auto move = [&] { return (static_cast<float>(next() % 61) - 30.0f) * 0.01f; };
                    walk[owner] += CVector3(move(), move(), move());
                    margin = std::max(0.0f, margin + move() * 0.3f);
                }
            }
            for (CLand* land : {gridded.get(), scanned.get()}) {
                land->ClearFrameList();
                land->NarrowFaces(at[0], 2.0f * k.size);
            }
            for (int owner = 0; owner < 6; ++owner) ASSERT_TRUE(substepsAgree(walk[owner], 0.5f * k.size, owner)) << owner;
            // A frame list made again as it was keeps the kept lists made from it; one of the same
            // faces in another order does not.
            for (int order : {0, 0, 1}) {
                for (CLand* land : {gridded.get(), scanned.get()}) {
                    land->ClearFrameList();
                    for (int i = 0; i < 6; ++i) {
                        const int j = order ? 5 - i : i;
                        land->NarrowFaces(at[j], 2.0f * k.size, land == gridded.get() ? j : -1);
                    }
                }
                for (int owner = 0; owner < 6; ++owner)
                    ASSERT_TRUE(substepsAgree(walk[owner], 0.5f * k.size, owner)) << owner << " " << order;
            }
            // Nor do faces made again (the land raised a little) under a frame list made as it was.
            for (CLand* land : {gridded.get(), scanned.get()}) {
                for (int i = 0; i < land->m_nVertices; ++i) land->m_pVertices[i].m_vPos.y += 0.4f * k.size;
                BuildLandFaces(*land);
                land->ClearFrameList();
                for (int i = 0; i < 6; ++i) land->NarrowFaces(at[5 - i], 2.0f * k.size, land == gridded.get() ? 5 - i : -1);
            }
            scanned->m_Grid.Clear();
            for (int owner = 0; owner < 6; ++owner) ASSERT_TRUE(substepsAgree(walk[owner], 0.5f * k.size, owner)) << owner;
        }
        // Not-a-number and endless boxes fall back to the scan and agree with it.
        for (CLand* land : {gridded.get(), scanned.get()}) {
            land->ClearCoarseList();
            land->CollectFaces({NAN, 0, 0}, 5.0f);
            land->CollectFaces({1, 0, 1}, INFINITY);
        }
        EXPECT_EQ(gridded->m_nCoarseCount, scanned->m_nCoarseCount);
    }
}

// Runs body(land, corners, next) on each land of the point tests, with four and eight lanes: bumpy,
// steep (its smoothed normals tilt far from the faces' own: faces whose side planes do not bound
// the triangle) and far from the origin where rounding is coarse. next gives numbers from 0 to 1
// from the seed.
struct PointLand {
    const char* name;
    float height; // of the random bumps
    float offset; // of the whole land from the origin
};
template <typename Body>
void ForEachPointLand(unsigned seed, Body body)
{
    const PointLand cases[] = {{"bumpy", 1.5f, 0.0f}, {"steep", 12.0f, 0.0f}, {"far", 1.5f, 900.0f}};
    struct Widest {
        ~Widest() { CWideSolver::UseSet(CWideSolver::Widest()); }
    } widest;
    // The lanes of every instruction set this processor runs: four, eight.
    for (int set = CWideSolver::kAnySet; set <= CWideSolver::Widest(); ++set) {
        CWideSolver::UseSet(static_cast<CWideSolver::ESet>(set));
        for (const PointLand& cs : cases) {
            SCOPED_TRACE(cs.name);
            SCOPED_TRACE(set);
            unsigned s = seed;
            auto next = [&s] { return static_cast<float>((s = s * 1103515245u + 12345u) >> 8 & 0xFFFF) / 65535.0f; };
            std::vector<CVector3> v;
            auto land = BumpyLand(cs.height, cs.offset, next, &v);
            body(cs, *land, v, next);
        }
    }
}

// The nearest contact over the substep list is the best of the single face tests (its quick
// refusal drops only faces they refuse), for points above, below and beside faces, on and near
// corners and edges, resting and swept: on bumpy land, on steep land whose smoothed normals tilt
// far from the faces' own (faces whose side planes do not bound the triangle), and far from the
// origin where rounding is coarse.
TEST(Land, NearestContactFindsTheBestOfEveryFaceTest)
{
    // Points meet faces four or eight to a lane group: 9 and 70 points leave groups part full.
    ForEachPointLand(7, [](const PointLand& cs, CLand& landRef, const std::vector<CVector3>& v, auto& next) {
        CLand* land = &landRef;
        TakeAllFaces(*land);
        int contacts = 0, bounded = 0;
        for (int i = 0; i < land->m_nFaces; ++i) bounded += land->m_pFaces[i].m_bFootprint;
        for (int i = 0; i < 4000; ++i) {
            CVector3 p(cs.offset + next() * 26 - 1, next() * (cs.height + 1) - 0.5f, cs.offset + next() * 26 - 1);
            if (i % 3 == 1) { // on or a hair beside a corner or an edge, just under the land
                const CVector3& a = v[static_cast<size_t>(next() * (v.size() - 1))];
                const CVector3& b = v[static_cast<size_t>(next() * (v.size() - 1))];
                const float t = i % 2 ? 0.0f : next();
                p = a + (b - a) * t + CVector3(next() - 0.5f, -next(), next() - 0.5f) * 1e-3f;
            }
            const float speed = i % 4 == 0 ? 0.0f : next() * 3;
            CVector3 sweep(speed * (next() - 0.5f), speed * (next() - 0.5f), speed * (next() - 0.5f));
            if (i % 3 == 2 && speed > 0.0f) { // swept into a face from beside its box: a long, flat sweep
                const CLandFace& face = land->m_pFaces[static_cast<int>(next() * (land->m_nFaces - 1))];
                const float wa = next(), wb = next() * (1 - wa);
                const CVector3 x = face.m_avVertex[0] * wa + face.m_avVertex[1] * wb + face.m_avVertex[2] * (1 - wa - wb);
                sweep = CVector3(next() - 0.5f, 0.0f, next() - 0.5f).Normalized() * speed - face.m_vNormal * (0.02f * speed);
                p = x + sweep * next();
            }
            float best = kNoLandContact;
            CVector3 bestNormal;
            for (int k = 0; k < land->m_nSubstepCount; ++k) {
                CVector3 nk;
                const float d = land->PointFaceContact(land->m_pFaces[land->m_anSubstepList[k]], p, sweep, &nk);
                if (d < best) {
                    best = d;
                    bestNormal = nk;
                }
            }
            CVector3 normal;
            float df = 0, cf = 0;
            const float d = land->NearestContact(p, sweep, &normal, &df, &cf);
            ASSERT_EQ(d, best) << i;
            ASSERT_EQ(normal, bestNormal) << i;
            contacts += d < 0.0f;
        }
        EXPECT_GT(contacts, 200); // the cases reach the faces
        // Points taken together (a chip's points, or more, one of them not finite now and then)
        // get what each gets alone.
        const int sizes[] = {9, 70, 1, 6};
        for (int i = 0; i < 400; ++i) {
            const CVector3 c(cs.offset + next() * 26 - 1, next() * (cs.height + 1) - 0.5f, cs.offset + next() * 26 - 1);
            const float spread = i % 2 ? 0.5f : 4.0f;
            const int size = sizes[i / 2 % 4];
            CVector3 batch[70];
            for (int k = 0; k < size; ++k) batch[k] = c + CVector3(next() - 0.5f, next() - 0.5f, next() - 0.5f) * spread;
            if (i % 50 == 0) batch[size / 2].y = NAN;
            if (i % 50 == 25) batch[size - 1].x = INFINITY;
            const float speed = i % 4 == 0 ? 0.0f : next() * 3;
            const CVector3 sweep(speed * (next() - 0.5f), speed * (next() - 0.5f), speed * (next() - 0.5f));
            CLandContact together[70];
            land->NearestContacts(batch, size, sweep, together);
            for (int k = 0; k < size; ++k) {
                CVector3 normal;
                float df = 0, cf = 0;
                const float d = land->NearestContact(batch[k], sweep, &normal, &df, &cf);
                ASSERT_EQ(std::memcmp(&together[k].m_fDepth, &d, sizeof d), 0) << i << " " << k;
                ASSERT_EQ(together[k].m_vNormal, normal) << i << " " << k;
            }
        }
        EXPECT_GT(bounded, 0);
        if (cs.height > 10) {
            EXPECT_LT(bounded, land->m_nFaces); // some faces are tested in full
        }
    });
}

// Chips that keep the faces their points may touch (owners 0 to 3) get what the whole substep
// list gives them: as they walk in contact by steps a little shorter and longer than their kept
// box was widened by, on every axis; as they rest and their sweeps grow past the kept reach; as
// they move between two trees whose substep lists come from kept lists of their own; and when the
// frame list changes.
TEST(Land, KeptPointFacesGiveWhatTheWholeSubstepListGives)
{
    ForEachPointLand(11, [](const PointLand& cs, CLand& landRef, const std::vector<CVector3>&, auto& next) {
        CLand* land = &landRef;
        const CVector3 middle(cs.offset + 12, 0, cs.offset + 12);
        auto takeAll = [&] {
            land->ClearCoarseList();
            land->CollectFaces(middle, 1000.0f);
            land->ClearFrameList();
            land->NarrowFaces(middle, 1000.0f);
        };
        takeAll();
        constexpr int kChips = 4, kPoints = 9;
        CVector3 centre[kChips], offsets[kChips][kPoints], heading[kChips];
        for (int c = 0; c < kChips; ++c) {
            centre[c] = CVector3(cs.offset + 4 + next() * 16, 0, cs.offset + 4 + next() * 16);
            for (CVector3& o : offsets[c]) o = CVector3(next() - 0.5f, (next() - 0.5f) * 0.2f, next() - 0.5f) * 0.4f;
        }
        int contacts = 0;
        for (int frame = 0; frame < 8; ++frame) {
            if (frame == 5) takeAll();
            const bool walk = frame % 2 == 0;
            // 0.03 or 0.07 a substep on each axis; a tree's two chips walk apart, so that its
            // substep list stays.
            // The trees' chips change every other frame, as they come to rest.
            const int pairs[3][kChips] = {{0, 2, 1, 3}, {0, 1, 2, 3}, {0, 3, 1, 2}};
            auto chipOf = [&](int c) { return pairs[(frame + 1) / 2 % 3][c % 2 * 2 + c / 2]; };
            for (int tree = 0; tree < 2; ++tree) {
                auto pick = [&](float a, float b) { return next() < 0.5f ? a : b; };
                const CVector3 h(pick(0.03f, -0.07f), pick(0.03f, -0.03f), pick(0.07f, -0.03f));
                heading[chipOf(tree)] = h;
                heading[chipOf(tree + 2)] = -h;
            }
            for (int substep = 0; substep < 20; ++substep) {
                for (int tree = 0; tree < 2; ++tree) {
                    // (at the height of the land's middle, tall enough for all of it)
                    CVector3 at = (centre[chipOf(tree)] + centre[chipOf(tree + 2)]) * 0.5f;
                    at.y = cs.height * 0.5f;
                    land->NarrowFacesSubstep(at, 3.0f + cs.height * 0.5f, tree);
                    for (int c = tree; c < kChips; c += 2) {
                        const int chip = chipOf(c);
                        CVector3 p[kPoints];
                        for (int k = 0; k < kPoints; ++k) p[k] = centre[chip] + offsets[chip][k];
                        // Walking chips stay (their sweep too short to use); resting ones sweep
                        // now and then along the land, up to 1 m farther than staying reaches.
                        const float speed = walk || substep % 2 == 0 ? 0.0f : 0.6f + next() * 0.6f;
                        const CVector3 along(next() - 0.5f, -0.5f * next(), next() - 0.5f);
                        const CVector3 sweep = along.Normalized() * speed;
                        float kept[kPoints], whole[kPoints];
                        int32_t keptFace[kPoints], wholeFace[kPoints];
                        land->NearestFaces(p, kPoints, sweep, kept, keptFace, chip);
                        land->NearestFaces(p, kPoints, sweep, whole, wholeFace);
                        for (int k = 0; k < kPoints; ++k) {
                            ASSERT_EQ(keptFace[k], wholeFace[k]) << frame << " " << substep << " " << chip << " " << k;
                            if (wholeFace[k] < 0) continue;
                            ASSERT_EQ(std::memcmp(&kept[k], &whole[k], sizeof kept[k]), 0);
                            ++contacts;
                        }
                    }
                }
                for (int c = 0; c < kChips; ++c) {
                    if (walk) centre[c] += heading[c];
                    const float ground = LandHeightAt(land, centre[c].x, centre[c].z);
                    if (!walk || centre[c].y > ground || centre[c].y < ground - 0.2f) centre[c].y = ground - 0.05f;
                }
            }
        }
        EXPECT_GT(contacts, 400); // the points reach the faces
    });
}

// A kept list whose faces all reach far past it is taken whole, without the box test, while the
// owner stays within it with a margin no smaller than it was made for. Owners walk in and out of
// reach of a few wide faces (their boxes flat in y, so the margin alone reaches them there), their
// margins growing and shrinking: their substep lists, and the faces their points meet, are those
// of the land that keeps nothing for them.
TEST(Land, KeptListsOfWideFacesAreThoseOfTheScan)
{
    unsigned s = TestSeed(29);
    auto next = [&s] { return static_cast<float>((s = s * 1103515245u + 12345u) >> 8 & 0xFFFF) / 65535.0f; };
    std::vector<CVector3> v;
    std::vector<Tri> f;
    AddSquare(&v, &f, 0.0f, 40.0f);
    AddSquare(&v, &f, 1.5f, 6.0f);
    const int b = static_cast<int>(v.size());
    v.insert(v.end(), {{20, -2, 20}, {20, 4, 60}, {60, -2, 20}}); // steep, across the big square's corner
    f.push_back({b, b + 1, b + 2});
    auto kept = MakeLand(v, f), whole = MakeLand(v, f);
    for (CLand* land : {kept.get(), whole.get()}) TakeAllFaces(*land);
    constexpr int kOwners = 12, kPoints = 9;
    int taken = 0, met = 0;
    for (int owner = 0; owner < kOwners; ++owner) {
        CVector3 at(next() * 110 - 50, next() * 6 - 2.5f, next() * 110 - 50);
        float margin = 0.2f + next() * 2.5f;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(testing::Message() << owner << " " << step);
            const int32_t count = kept->NarrowFacesSubstep(at, margin, owner);
            ASSERT_EQ(count, whole->NarrowFacesSubstep(at, margin));
            ASSERT_TRUE(std::equal(kept->m_anSubstepList.get(), kept->m_anSubstepList.get() + count,
                                   whole->m_anSubstepList.get()));
            taken += count;
            CVector3 p[kPoints];
            for (CVector3& q : p) q = at + CVector3(next() - 0.5f, next() - 0.9f, next() - 0.5f) * (2.0f * margin);
            const CVector3 sweep = step % 3 == 0 ? CVector3() : CVector3(next() - 0.5f, -next(), next() - 0.5f);
            float keptDepth[kPoints], wholeDepth[kPoints];
            int32_t keptFace[kPoints], wholeFace[kPoints];
            kept->NearestFaces(p, kPoints, sweep, keptDepth, keptFace, owner);
            whole->NearestFaces(p, kPoints, sweep, wholeDepth, wholeFace);
            for (int k = 0; k < kPoints; ++k) {
                ASSERT_EQ(keptFace[k], wholeFace[k]) << k;
                if (wholeFace[k] < 0) continue;
                ASSERT_EQ(std::memcmp(&keptDepth[k], &wholeDepth[k], sizeof keptDepth[k]), 0);
                ++met;
            }
            // Mostly short steps that the kept list covers, now and then a jump out of it; the
            // height drifts across the reach of the flat faces. The margin drifts, and shrinks
            // in runs below what the list was made for, so that the faces drop out of reach.
            const float stride = step % 37 == 0 ? 3.0f : 0.12f;
            at += CVector3(next() - 0.5f, next() - 0.5f, next() - 0.5f) * stride;
            if (step % 50 == 0) at.y = (next() < 0.5f ? 0.0f : 1.5f) + (next() - 0.5f) * 4.0f * margin;
            if (step % 60 >= 40) margin *= 0.85f;
            else if (step % 60 == 0) margin = 0.2f + next() * 2.5f;
            else margin = std::max(0.05f, margin + (next() - 0.5f) * (step % 5 == 0 ? 0.6f : 0.02f));
        }
    }
    EXPECT_GT(taken, 1000); // the faces are near
    EXPECT_GT(met, 200);    // and the points reach them
}

// Chips that keep the faces their points may touch take them from the grid's faces near their
// points when the tree's list is long: they get what the walk of the whole list gives (the same
// land with its grid cleared) and what the whole substep list gives, face for face and bit for
// bit, while a fraction of the faces is met. Many chips walk by steps from nothing to well past
// their kept box's widening, rest and sweep, in trees whose lists are made again as they move.
TEST(Land, KeptPointFacesThroughTheGridAreThoseOfTheWalk)
{
    ForEachPointLand(TestSeed(13), [](const PointLand& cs, CLand& gridded, const std::vector<CVector3>& v, auto& next) {
        std::vector<Tri> tris;
        for (int i = 0; i < gridded.m_nFaces; ++i)
            tris.push_back({gridded.m_pFaces[i].m_anIndex[0], gridded.m_pFaces[i].m_anIndex[1],
                            gridded.m_pFaces[i].m_anIndex[2]});
        auto walked = MakeLand(v, tris);
        walked->m_Grid.Clear();
        CLand* lands[2] = {&gridded, walked.get()};
        const CVector3 middle(cs.offset + 12, 0, cs.offset + 12);
        for (CLand* land : lands) {
            land->ClearCoarseList();
            land->CollectFaces(middle, 1000.0f);
            land->ClearFrameList();
            land->NarrowFaces(middle, 1000.0f);
            land->m_nPointFaceTests = 0;
        }
        constexpr int kChips = 12, kPoints = 8, kTrees = 3;
        CVector3 centre[kChips], offsets[kChips][kPoints];
        for (int c = 0; c < kChips; ++c) {
            centre[c] = CVector3(cs.offset + 2 + next() * 20, 0, cs.offset + 2 + next() * 20);
            const float size = 0.2f + next() * 1.3f;
            for (CVector3& o : offsets[c]) o = CVector3(next() - 0.5f, (next() - 0.5f) * 0.3f, next() - 0.5f) * size;
        }
        int contacts = 0;
        for (int substep = 0; substep < 240; ++substep) {
            for (int tree = 0; tree < kTrees; ++tree) {
                // A tree's list around its chips, wide enough for them all.
                CVector3 at(0, cs.height * 0.5f, 0);
                for (int c = tree; c < kChips; c += kTrees) at += centre[c] * (1.0f / (kChips / kTrees));
                at.y = cs.height * 0.5f;
                const float margin = 14.0f + cs.height * 0.5f + next() * 2.0f;
                for (CLand* land : lands) land->NarrowFacesSubstep(at, margin, tree);
                for (int c = tree; c < kChips; c += kTrees) {
                    CVector3 p[kPoints];
                    for (int k = 0; k < kPoints; ++k) p[k] = centre[c] + offsets[c][k];
                    const float speed = substep % 3 == 0 ? 0.0f : next() * 1.5f;
                    const CVector3 sweep = CVector3(next() - 0.5f, -0.5f * next(), next() - 0.5f).Normalized() * speed;
                    float depth[3][kPoints];
                    int32_t face[3][kPoints];
                    gridded.NearestFaces(p, kPoints, sweep, depth[0], face[0], c);
                    walked->NearestFaces(p, kPoints, sweep, depth[1], face[1], c);
                    gridded.NearestFaces(p, kPoints, sweep, depth[2], face[2]);
                    for (int k = 0; k < kPoints; ++k) {
                        for (int other : {1, 2}) {
                            ASSERT_EQ(face[0][k], face[other][k]) << substep << " " << c << " " << k << " " << other;
                            ASSERT_EQ(std::memcmp(&depth[0][k], &depth[other][k], sizeof(float)), 0);
                        }
                        contacts += face[0][k] >= 0;
                    }
                }
            }
            for (int c = 0; c < kChips; ++c) {
                // Steps of 0 to 0.2 on each axis (their kept boxes widen), some chips resting
                // a while (theirs narrow again).
                if ((substep / 40 + c) % 4 != 0)
                    centre[c] += CVector3(next() - 0.5f, 0.0f, next() - 0.5f) * (0.4f * next());
                centre[c].x = std::clamp(centre[c].x, cs.offset + 1.0f, cs.offset + 23.0f);
                centre[c].z = std::clamp(centre[c].z, cs.offset + 1.0f, cs.offset + 23.0f);
                centre[c].y = LandHeightAt(&gridded, centre[c].x, centre[c].z) - 0.05f + (next() - 0.5f) * 0.1f;
            }
        }
        EXPECT_GT(contacts, 2000); // the points reach the faces
        EXPECT_GT(walked->m_nPointFaceTests, 0u);
        // Where most faces have a footprint the grid gives a small part of the list.
        if (cs.height < 10) {
            EXPECT_LT(gridded.m_nPointFaceTests * 4, walked->m_nPointFaceTests);
        }
    });
}

// A chip's points placed by its world matrix and met with the faces at once get what placing
// each point as TransformPoint does and meeting the faces does, bit for bit, with the same points
// named as touching: rigid and other matrices (a last column of zeros too), points that are not
// finite or leave the floats, any count of points (part-full and whole lane groups), kept and
// whole substep lists.
TEST(Land, PlacedPointFacesAreThoseOfThePointsPlacedOneByOne)
{
    ForEachPointLand(TestSeed(17), [](const PointLand& cs, CLand& land, const std::vector<CVector3>&, auto& next) {
        TakeAllFaces(land);
        const CVector3 middle(cs.offset + 12, cs.height * 0.5f, cs.offset + 12);
        int contacts = 0, misses = 0;
        for (int trial = 0; trial < 600; ++trial) {
            const int kind = trial % 6; // 0-2 rigid, 3 a general matrix, 4 last column 0, 5 not finite
            CMatrix4 m;
            m.RotateAxis(CVector3(next() - 0.5f, next() - 0.5f, next() - 0.5f).Normalized(), next() * 6.3f);
            CVector3 at(cs.offset + 3 + next() * 18, 0, cs.offset + 3 + next() * 18);
            at.y = LandHeightAt(&land, at.x, at.z) + (next() - 0.7f) * 0.4f;
            m.Translate(at);
            if (kind == 3)
                for (int r = 0; r < 4; ++r) m.m[r][3] = (next() - 0.5f) * 0.02f + (r == 3 ? 1.0f : 0.0f);
            if (kind == 4)
                for (int r = 0; r < 4; ++r) m.m[r][3] = 0.0f;
            const int count = trial % 7 == 0 ? 64 : 1 + static_cast<int>(next() * 20.0f);
            CVector3 local[CLandPointHits::kPoints];
            for (int k = 0; k < count; ++k) local[k] = CVector3(next() - 0.5f, (next() - 0.5f) * 0.2f, next() - 0.5f);
            if (kind == 5) {
                const int k = static_cast<int>(next() * (count - 1));
                const float bad[] = {NAN, INFINITY, -INFINITY, 3e38f};
                (&local[k].x)[trial % 3] = bad[trial / 6 % 4];
            }
            const float speed = trial % 4 == 0 ? 0.0f : next() * 2.0f;
            const CVector3 sweep = CVector3(next() - 0.5f, -0.5f * next(), next() - 0.5f).Normalized() * speed;
            // Owners 0 to 2 keep faces from their own trees' lists; -1 meets the whole list.
            const int owner = trial % 4 - 1;
            land.NarrowFacesSubstep(owner < 0 ? middle : at, 3.0f + cs.height * 0.5f, owner);
            CLandPointHits out;
            const uint64_t hits = land.PlacedPointFaces(m, local, count, sweep, owner, out);
            CVector3 p[CLandPointHits::kPoints];
            for (int k = 0; k < count; ++k) p[k] = TransformPoint(local[k], m);
            float depth[CLandPointHits::kPoints];
            int32_t face[CLandPointHits::kPoints];
            land.NearestFaces(p, count, sweep, depth, face);
            for (int k = 0; k < count; ++k) {
                SCOPED_TRACE(testing::Message() << trial << " " << k);
                ASSERT_EQ(out.face[k], face[k]);
                if (face[k] >= 0) {
                    ASSERT_EQ(std::memcmp(out.at[k], &p[k].x, 3 * sizeof(float)), 0);
                    ASSERT_EQ(std::memcmp(&out.at[k][3], &depth[k], sizeof depth[k]), 0);
                }
                ASSERT_EQ((hits >> k & 1) != 0, face[k] >= 0);
                contacts += face[k] >= 0;
                misses += face[k] < 0;
            }
            ASSERT_EQ(count == 64 ? 0 : hits >> count, 0u) << trial;
        }
        EXPECT_GT(contacts, 1000); // the points reach the faces
        EXPECT_GT(misses, 1000);
    });
}

// A box chip's land contacts are the records that its points placed one by one, met one by one
// and appended one by one make: in point order after the contacts it has, each field set (the
// face's factors, no rolling loss, no impulse) but the friction record, which is kept, and none
// past the cap. Chips turned and swept at random over faces of their own factors, with records
// full of junk and from none to a full list of contacts before.
TEST(Land, PointContactsAreThoseAppendedOneByOne)
{
    ForEachPointLand(TestSeed(23), [](const PointLand& cs, CLand& land, const std::vector<CVector3>&, auto& next) {
        TakeAllFaces(land);
        for (int j = 0; j < land.m_nFaces; ++j) {
            land.m_pFaces[j].m_fDFactor = 0.5f + next();
            land.m_pFaces[j].m_fCFactor = 0.5f + next();
            land.m_pFaces[j].m_fRollLoss = 0.3f * next();
        }
        CWorld w(1.0f / 30.0f, 10);
        w.m_pLand = &land;
        struct Lent {
            CWorld& w;
            ~Lent() { w.m_pLand = nullptr; }
        } lent{w};
        int appended = 0, capped = 0;
        for (int trial = 0; trial < 200; ++trial) {
            CChip& c = *w.AddChip(kShapeBox, false, 0.2f + next(), 0.1f + next() * 0.5f, 0.2f + next());
            c.m_ActivePoints = c.m_FullPoints;
            CMatrix4 m;
            m.RotateAxis(CVector3(next() - 0.5f, next() - 0.5f, next() - 0.5f).Normalized(), next() * 6.3f);
            CVector3 at(cs.offset + 3 + next() * 18, 0, cs.offset + 3 + next() * 18);
            at.y = LandHeightAt(&land, at.x, at.z) + (next() - 0.6f) * 0.6f;
            m.Translate(at);
            c.m_mWorld = m;
            c.m_vVel = trial % 3 == 0 ? CVector3() : CVector3(next() - 0.5f, -next(), next() - 0.5f) * 3.0f;
            std::memset(static_cast<void*>(c.m_aContacts), 0x5a + trial, sizeof c.m_aContacts);
            const int before = trial % 4 == 0 ? kMaxContacts - static_cast<int>(next() * 6) : static_cast<int>(next() * 20);
            c.m_nContacts = before;
            CContact old[kMaxContacts];
            std::memcpy(static_cast<void*>(old), c.m_aContacts, sizeof old);

            const int count = c.m_ActivePoints.m_nCount;
            CVector3 p[kMaxCollisionPoints];
            for (int k = 0; k < count; ++k) p[k] = TransformPoint(c.m_ActivePoints.m_aPoints[k], m);
            float depth[kMaxCollisionPoints];
            int32_t face[kMaxCollisionPoints];
            land.NearestFaces(p, count, c.m_vVel * (w.m_fDt * 20.0f), depth, face, c.m_nSlot);
            w.CollideChip(c, *w.m_pLandChip);

            int n = before;
            for (int k = 0; k < count; ++k) {
                if (face[k] < 0) continue;
                if (n == kMaxContacts) {
                    ++capped;
                    break;
                }
                SCOPED_TRACE(testing::Message() << trial << " " << k);
                const CContact& r = c.m_aContacts[n];
                const CLandFace& f = land.m_pFaces[face[k]];
                EXPECT_EQ(r.m_nPoint, k);
                EXPECT_EQ(std::memcmp(&r.m_vPoint, &p[k], sizeof r.m_vPoint), 0);
                EXPECT_EQ(std::memcmp(&r.m_vNormal, &f.m_vNormal, sizeof r.m_vNormal), 0);
                EXPECT_EQ(std::memcmp(&r.m_fDepth, &depth[k], sizeof r.m_fDepth), 0);
                EXPECT_EQ(r.m_fDFactor, f.m_fDFactor);
                EXPECT_EQ(r.m_fCFactor, f.m_fCFactor);
                EXPECT_EQ(r.m_fRollLoss, 0.0f);
                EXPECT_EQ(r.m_pOther, w.m_pLandChip);
                EXPECT_EQ(std::memcmp(&r.m_vFriction, &old[n].m_vFriction, sizeof r.m_vFriction), 0);
                const CVector3 zero;
                EXPECT_EQ(std::memcmp(&r.m_vImpulse, &zero, sizeof zero), 0);
                ++n;
                ++appended;
            }
            ASSERT_EQ(c.m_nContacts, n) << trial;
            EXPECT_EQ(std::memcmp(static_cast<const void*>(c.m_aContacts), old, sizeof(CContact) * before), 0) << trial;
            EXPECT_EQ(std::memcmp(static_cast<const void*>(c.m_aContacts + n), old + n, sizeof(CContact) * (kMaxContacts - n)),
                      0)
                << trial;
        }
        EXPECT_GT(appended, 150); // the points reach the faces
        EXPECT_GT(capped, 5);
    });
}

// A top chip collides with the land as CollideChip has it: lone boxes, trees of boxes, wheels
// and balls below them, cowls and chips that take part in no collision, with the land chip in
// collisions and out of them. Two worlds on two copies of the land, one through each path.
TEST(Land, TopChipsCollideWithTheLandAsCollideChipDoes)
{
    ForEachPointLand(TestSeed(31), [](const PointLand& cs, CLand& landA, const std::vector<CVector3>& v, auto& next) {
        std::vector<Tri> tris;
        for (int32_t i = 0; i < landA.m_nFaces; ++i)
            tris.push_back({landA.m_pFaces[i].m_anIndex[0], landA.m_pFaces[i].m_anIndex[1], landA.m_pFaces[i].m_anIndex[2]});
        auto landB = MakeLand(v, tris);
        CLand* lands[2] = {&landA, landB.get()};
        std::unique_ptr<CWorld> worlds[2];
        for (int k = 0; k < 2; ++k) {
            TakeAllFaces(*lands[k]);
            worlds[k] = std::make_unique<CWorld>(1.0f / 30.0f, 10);
            worlds[k]->m_pLand = lands[k];
        }
        struct Lent {
            std::unique_ptr<CWorld>* w;
            ~Lent() { w[0]->m_pLand = w[1]->m_pLand = nullptr; }
        } lent{worlds};
        int touched = 0;
        for (int trial = 0; trial < 150; ++trial) {
            // The same draws for both worlds.
            auto chance = [&](float p) { return next() < p; };
            const bool landOut = chance(0.15f), wheel = chance(0.15f), cowl = chance(0.1f), out = chance(0.1f);
            const int shapes[3] = {kShapeBox, kShapeCylinder, kShapeEllipsoid};
            const int children = chance(0.35f) ? 1 + static_cast<int>(next() * 2.99f) : 0;
            const float size[3] = {0.3f + next(), 0.1f + next() * 0.4f, 0.3f + next()};
            CVector3 at(cs.offset + 4 + next() * 16, 0, cs.offset + 4 + next() * 16);
            at.y = LandHeightAt(lands[0], at.x, at.z) + (next() - 0.8f) * 0.5f;
            const CVector3 vel = CVector3(next() - 0.5f, -next(), next() - 0.5f) * 3.0f;
            const float turn = next() * 6.3f;
            int childShape[3];
            for (int& shape : childShape) shape = shapes[static_cast<int>(next() * 2.99f)];
            for (int k = 0; k < 2; ++k) {
                CWorld& w = *worlds[k];
                w.ClearChips();
                w.m_pLandChip->m_nNoCollision = landOut ? 1 : 0;
                CChip* top = w.AddChip(wheel ? kShapeCylinder : kShapeBox, false, size[0], size[1], size[2]);
                CChip* parent = top;
                for (int c = 0; c < children; ++c) {
                    CChip* child = w.AddChip(childShape[c], false, 0.5f, 0.5f, 0.5f);
                    ASSERT_NE(w.ConnectHinge(*parent, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 0, 0, 0), nullptr);
                    parent = child;
                }
                if (cowl) top->m_nType = kTypeCowl;
                if (out) top->m_nNoCollision = 1;
                for (int i = 0; i < w.m_nChips; ++i) {
                    CChip& c = *w.m_apChips[i];
                    c.m_ActivePoints = c.m_FullPoints;
                    CMatrix4 m;
                    m.RotateAxis(CVector3(0.3f, 1.0f, 0.2f).Normalized(), turn + 0.5f * i);
                    c.m_vPos = at + CVector3(0, 0, 0.6f * i);
                    m.Translate(c.m_vPos);
                    c.m_mWorld = m;
                    c.m_vVel = vel;
                    c.m_nContacts = 0;
                    std::memset(static_cast<void*>(c.m_aContacts), 0x3c, sizeof c.m_aContacts);
                }
                top->m_vTreeCentre = at;
                top->m_fTreeRadius = 3.0f;
                lands[k]->NarrowFacesSubstep(at, 3.0f, 0);
                if (k == 0) w.CollideChip(*top, *w.m_pLandChip);
                else w.CollideTreeWithLand(*top);
            }
            ASSERT_EQ(worlds[0]->m_nChips, worlds[1]->m_nChips);
            for (int i = 0; i < worlds[0]->m_nChips; ++i) {
                SCOPED_TRACE(testing::Message() << trial << " " << i);
                const CChip& a = *worlds[0]->m_apChips[i];
                const CChip& b = *worlds[1]->m_apChips[i];
                ASSERT_EQ(a.m_nContacts, b.m_nContacts);
                EXPECT_EQ(std::memcmp(a.m_anHits, b.m_anHits, sizeof a.m_anHits), 0);
                for (int n = 0; n < a.m_nContacts; ++n) {
                    const CContact& p = a.m_aContacts[n];
                    const CContact& q = b.m_aContacts[n];
                    EXPECT_EQ(p.m_nPoint, q.m_nPoint);
                    EXPECT_EQ(std::memcmp(&p.m_vPoint, &q.m_vPoint, sizeof p.m_vPoint + sizeof p.m_vNormal), 0);
                    EXPECT_EQ(std::memcmp(&p.m_fDepth, &q.m_fDepth, 4 * sizeof p.m_fDepth), 0);
                    EXPECT_EQ(p.m_pOther == worlds[0]->m_pLandChip, q.m_pOther == worlds[1]->m_pLandChip);
                }
                touched += a.m_nContacts > 0;
            }
        }
        EXPECT_GT(touched, 20); // the chips reach the land
    });
}

// Points that stay meet a face along its normal, which on a steep face carries them a long way
// beside it: points just under faces, at up to the normal's whole reach below them and from near
// their edges, alone and in chips, meet the face that the single tests of every face give, through
// the whole substep list and through kept faces. Each point is met by the faces it may touch only.
TEST(Land, PointsThatStayMeetTheFacesAlongTheirNormals)
{
    ForEachPointLand(TestSeed(19), [](const PointLand& cs, CLand& land, const std::vector<CVector3>&, auto& next) {
        TakeAllFaces(land);
        const CVector3 middle(cs.offset + 12, cs.height * 0.5f, cs.offset + 12);
        int contacts = 0, besides = 0;
        // The steepest faces: their normals carry the points farthest.
        std::vector<int32_t> steep;
        for (int j = 0; j < land.m_nFaces; ++j) {
            const CVector3& n = land.m_pFaces[j].m_vNormal;
            if (std::max(std::fabs(n.x), std::fabs(n.z)) > 0.6f) steep.push_back(j);
        }
        for (int i = 0; i < 1500; ++i) {
            const bool tilted = i % 2 == 0 && !steep.empty();
            const CLandFace& f = land.m_pFaces[tilted ? steep[static_cast<size_t>(next() * (steep.size() - 1))]
                                                      : static_cast<int>(next() * (land.m_nFaces - 1))];
            // From a point of the face near an edge (or a corner), along the normal downwards,
            // most of its reach.
            const float wa = next(), wb = next() * (1 - wa) * (i % 3 ? 0.02f : 1.0f);
            const CVector3 x = f.m_avVertex[i % 3] * wa + f.m_avVertex[(i + 1) % 3] * (1 - wa - wb) +
                               f.m_avVertex[(i + 2) % 3] * wb;
            const CVector3 p = x - f.m_vNormal * (0.3f * (i % 5 ? 0.8f + 0.2f * next() : next()));
            // Beside the face's box by more than a third of the reach.
            const bool outside = std::max(std::fabs(p.x - f.m_vCentre.x) - f.m_vHalf.x,
                                          std::fabs(p.z - f.m_vCentre.z) - f.m_vHalf.z) > 0.1f;
            // A chip of points around it, or the point alone.
            const int count = i % 3 == 2 ? 9 : 1;
            CVector3 points[9] = {p};
            for (int k = 1; k < count; ++k) points[k] = p + CVector3(next() - 0.5f, next() - 0.5f, next() - 0.5f) * 0.1f;
            const int owner = i % 4 - 1;
            land.NarrowFacesSubstep(owner < 0 ? CVector3() : middle, 1000.0f, owner);
            float depth[9];
            int32_t face[9];
            land.NearestFaces(points, count, CVector3(), depth, face, owner);
            for (int k = 0; k < count; ++k) {
                float best = kNoLandContact;
                int32_t bestFace = -1;
                for (int j = 0; j < land.m_nSubstepCount; ++j) {
                    CVector3 n;
                    const int32_t index = land.m_anSubstepList[j];
                    const float d = land.PointFaceContact(land.m_pFaces[index], points[k], CVector3(), &n);
                    if (d < best) {
                        best = d;
                        bestFace = index;
                    }
                }
                ASSERT_EQ(face[k], bestFace) << i << " " << k;
                if (bestFace >= 0) ASSERT_EQ(std::memcmp(&depth[k], &best, sizeof best), 0) << i << " " << k;
                contacts += bestFace >= 0;
                besides += k == 0 && outside && bestFace == &f - land.m_pFaces.get();
            }
        }
        EXPECT_GT(contacts, 3000); // the points reach the faces
        if (cs.height > 10) {
            EXPECT_GT(besides, 4); // and on steep land, from well beside the faces' boxes
        }
    });
}
