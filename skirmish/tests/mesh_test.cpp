#include <cmath>

#include <gtest/gtest.h>

#include "qel/i3d/corner_normals.h"
#include "qel/i3d/mesh.h"

using namespace qel;

namespace {

void ExpectNormal(const float3& n, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(n[0], x, 1e-6f) << what;
    EXPECT_NEAR(n[1], y, 1e-6f) << what;
    EXPECT_NEAR(n[2], z, 1e-6f) << what;
}

// Two triangles on the edge (0,0,0)-(1,0,0): one in the plane z = 0 facing +z, one in the plane
// y = 0 facing -y, so their faces meet at 90 degrees. The second triangle is twice as large.
boost::intrusive_ptr<Mesh> Hinge(float smoothing)
{
    boost::intrusive_ptr<Mesh> m = new Mesh;
    m->vertex_positions = {vector4(0, 0, 0), vector4(1, 0, 0), vector4(0, 1, 0), vector4(0, 0, 2)};
    m->vertex_indices = {0, 1, 2, 0, 1, 3};
    m->smoothing_angle = smoothing;
    m->build();
    return m;
}

} // namespace

TEST(Mesh, SingleTriangleNormalsAndBounds)
{
    boost::intrusive_ptr<Mesh> m = new Mesh;
    m->vertex_positions = {vector4(0, 0, 0), vector4(1, 0, 0), vector4(0, 1, 0)};
    m->vertex_indices = {0, 1, 2};
    m->build();
    EXPECT_EQ(m->face_count, 1u);
    ASSERT_EQ(m->face_normals.size(), 1u);
    EXPECT_EQ(m->face_normals[0], vector4(0, 0, 1, 0));
    ASSERT_EQ(m->corner_normals.size(), 3u);
    for (const float3& n : m->corner_normals) ExpectNormal(n, 0, 0, 1, "corner");
    EXPECT_EQ(m->box.box_min, vector4(0, 0, 0));
    EXPECT_EQ(m->box.box_max, vector4(1, 1, 0));
    EXPECT_EQ(m->sphere.centre, vector4(0.5f, 0.5f, 0));
    EXPECT_NEAR(m->sphere.radius, 0.70710678f, 1e-6f);
}

TEST(Mesh, SmoothingAngleDecidesWhetherAHingeIsRounded)
{
    // Within 60 degrees nothing is shared: every corner keeps its own face's normal.
    const auto sharp = Hinge(60);
    for (int k = 0; k < 3; ++k) ExpectNormal(sharp->corner_normals[k], 0, 0, 1, "flat face");
    for (int k = 3; k < 6; ++k) ExpectNormal(sharp->corner_normals[k], 0, -1, 0, "side face");

    // Within 95 the corners on the shared edge (vertices 0 and 1) get the sum of both face
    // normals, weighted by area: (0,0,1) + (0,-2,0), normalised. The others keep their own.
    const auto round = Hinge(95);
    const float s = 1 / std::sqrt(5.0f);
    const int shared[] = {0, 1, 3, 4}, own[] = {2, 5};
    for (int k : shared) ExpectNormal(round->corner_normals[k], 0, -2 * s, s, "shared edge");
    ExpectNormal(round->corner_normals[own[0]], 0, 0, 1, "own corner of the flat face");
    ExpectNormal(round->corner_normals[own[1]], 0, -1, 0, "own corner of the side face");
    // Face normals end unit length with w = 0.
    EXPECT_EQ(round->face_normals[1], vector4(0, -1, 0, 0));
}

TEST(Mesh, CoplanarFanKeepsTheFaceNormalAtAnyAngle)
{
    for (float angle : {0.0f, 60.0f, 180.0f}) {
        boost::intrusive_ptr<Mesh> m = new Mesh;
        m->vertex_positions = {vector4(0, 0, 0), vector4(2, 0, 0), vector4(3, 2, 0), vector4(1, 3, 0), vector4(-1, 1, 0)};
        m->vertex_indices = {0, 1, 2, 0, 2, 3, 0, 3, 4};
        m->smoothing_angle = angle;
        m->build();
        ASSERT_EQ(m->corner_normals.size(), 9u);
        for (const float3& n : m->corner_normals) ExpectNormal(n, 0, 0, 1, "coplanar");
    }
}

TEST(Mesh, NormalsFromTheFileStayAndDegenerateDataIsSafe)
{
    // Given corner normals are kept and no face normals are made.
    boost::intrusive_ptr<Mesh> given = new Mesh;
    given->vertex_positions = {vector4(0, 0, 0), vector4(1, 0, 0), vector4(0, 1, 0)};
    given->vertex_indices = {0, 1, 2};
    given->corner_normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    given->build();
    EXPECT_TRUE(given->face_normals.empty());
    ExpectNormal(given->corner_normals[2], 1, 0, 0, "given");

    // A zero-area triangle, an index outside the positions and a trailing partial triangle
    // give zero normals instead of reading past the data.
    boost::intrusive_ptr<Mesh> bad = new Mesh;
    bad->vertex_positions = {vector4(0, 0, 0), vector4(1, 0, 0)};
    bad->vertex_indices = {0, 1, 1, 0, 1, 7, 0};
    bad->smoothing_angle = 180;
    bad->build();
    EXPECT_EQ(bad->face_count, 2u);
    ASSERT_EQ(bad->corner_normals.size(), 7u);
    for (const float3& n : bad->corner_normals) ExpectNormal(n, 0, 0, 0, "degenerate");
}

TEST(Mesh, ClearKeepsCornerPositionsAndFaceCount)
{
    boost::intrusive_ptr<Mesh> m = Hinge(60);
    m->corner_positions = {{1, 2, 3}};
    m->clear();
    EXPECT_TRUE(m->vertex_positions.empty() && m->face_normals.empty() && m->corner_normals.empty() && m->vertex_indices.empty());
    EXPECT_EQ(m->sphere.radius, 0.0f);
    EXPECT_EQ(m->box.box_max, vector4());
    EXPECT_EQ(m->face_count, 2u);
    EXPECT_EQ(m->corner_positions.size(), 1u);
}

TEST(Mesh, ReferenceCountDeletesWithTheLastPointer)
{
    struct Probe : Mesh {
        bool* gone;
        explicit Probe(bool* g) : gone(g) {}
        ~Probe() override { *gone = true; }
    };
    bool gone = false;
    {
        MeshPtr a(new Probe(&gone));
        MeshPtr b = a;
        EXPECT_EQ(a->refCount(), 2u);
        b.reset();
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

TEST(VertexArrayMesh, PacksExactlyThreeEntriesPerFaceInEverySection)
{
    // Without texture coordinates (an .obj without vt) the section is zero-filled, so drawing
    // never reads past the packed array.
    boost::intrusive_ptr<VertexArrayMesh> m = new VertexArrayMesh;
    m->vertex_positions = {vector4(0, 0, 0), vector4(1, 0, 0), vector4(0, 1, 0), vector4(1, 1, 0)};
    m->vertex_indices = {0, 1, 2, 2, 1, 3};
    m->tex_coords = {{0.25f, 0.5f}};
    m->build();
    const std::size_t F = 2;
    ASSERT_EQ(m->packed.size(), 24 * F);
    EXPECT_TRUE(m->corner_positions.empty());
    // Corner positions: corner 5 is vertex 3.
    EXPECT_EQ(m->packed[15], 1.0f);
    EXPECT_EQ(m->packed[16], 1.0f);
    // Corner normals start at 9F.
    EXPECT_NEAR(m->packed[9 * F + 2], 1.0f, 1e-6f);
    // Texture coordinates at 18F: the one given, then zeros.
    EXPECT_EQ(m->packed[18 * F], 0.25f);
    EXPECT_EQ(m->packed[18 * F + 1], 0.5f);
    for (std::size_t i = 18 * F + 2; i < 24 * F; ++i) EXPECT_EQ(m->packed[i], 0.0f) << i;
    // Bounds come from the positions.
    EXPECT_EQ(m->box.box_max, vector4(1, 1, 0));
}

TEST(CornerNormals, TrianglesThatShareAVertexTwiceCountOnce)
{
    // Triangle 1 uses vertex 0 twice; it must add its normal to corner 0 once.
    const std::vector<vector4> faces = {vector4(0, 0, 1), vector4(0, 1, 1)};
    const std::vector<std::uint32_t> idx = {0, 1, 2, 0, 0, 3};
    const auto n = smooth_corner_normals(faces, idx, 90);
    const float s = 1 / std::sqrt(5.0f);
    ExpectNormal(n[0], 0, s, 2 * s, "vertex 0 of triangle 0");
}

TEST(CornerNormals, AVertexOfTooManyTrianglesKeepsTheirOwnNormals)
{
    // Triangles around vertex 0, each tilted toward its own side: smoothed at a vertex of few
    // triangles, each corner's own beyond the limit (where smoothing would be quadratic).
    for (const std::size_t count : {std::size_t(4), MAX_SMOOTHED_TRIANGLES_PER_VERTEX + 1}) {
        std::vector<vector4> faces;
        std::vector<std::uint32_t> idx;
        for (std::size_t t = 0; t < count; ++t) {
            faces.push_back(t % 2 ? vector4(0, 1, 1) : vector4(0, -1, 1));
            for (std::uint32_t k : {0u, std::uint32_t(2 * t + 1), std::uint32_t(2 * t + 2)}) idx.push_back(k);
        }
        const auto n = smooth_corner_normals(faces, idx, 120);
        const float s = 1 / std::sqrt(2.0f), t = 1 / std::sqrt(10.0f);
        // Its own (0,-1,1) and the two differing (0,1,1); the equal one is not added again.
        if (count == 4) ExpectNormal(n[0], 0, t, 3 * t, "smoothed at the shared vertex");
        else ExpectNormal(n[0], 0, -s, s, "own normal past the limit");
        ExpectNormal(n[1], 0, -s, s, "corner of one triangle");
    }
}
