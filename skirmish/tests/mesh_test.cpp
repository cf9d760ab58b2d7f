#include <cmath>
#include <random>
#include <vector>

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

TEST(CornerNormals, EveryVertexIsSmoothedHoweverManyTrianglesShareIt)
{
    // Triangles around vertex 0, tilted in turn to either side: each corner at vertex 0 adds
    // every triangle of the other tilt (the equal ones are not added again).
    for (const std::size_t count : {std::size_t(4), std::size_t(257), std::size_t(1000), std::size_t(2049)}) {
        std::vector<vector4> faces;
        std::vector<std::uint32_t> idx;
        for (std::size_t t = 0; t < count; ++t) {
            faces.push_back(t % 2 ? vector4(0, 1, 1) : vector4(0, -1, 1));
            for (std::uint32_t k : {0u, std::uint32_t(2 * t + 1), std::uint32_t(2 * t + 2)}) idx.push_back(k);
        }
        const auto n = smooth_corner_normals(faces, idx, 120);
        const float odd = float(count / 2), even = float((count + 1) / 2);
        const float a = std::sqrt((odd - 1) * (odd - 1) + (odd + 1) * (odd + 1));
        const float b = std::sqrt((1 - even) * (1 - even) + (1 + even) * (1 + even));
        ExpectNormal(n[0], 0, (odd - 1) / a, (odd + 1) / a, "an even triangle's corner at the shared vertex");
        ExpectNormal(n[3], 0, (1 - even) / b, (1 + even) / b, "an odd triangle's corner at the shared vertex");
        const float s = 1 / std::sqrt(2.0f);
        ExpectNormal(n[1], 0, -s, s, "corner of one triangle");
    }
}

TEST(CornerNormals, MatchAScanOfEveryTriangleBitForBit)
{
    // Random small meshes whose face normals often lie within a hair of the smoothing angle of
    // each other, against the smoothing done the plain way: every corner against every triangle.
    std::mt19937 rng(51);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const float angles[] = {0, 1, 30, 59.5f, 60, 89.99f, 90, 120, 171.9f, 179, 180, 200, -5};
    for (int round = 0; round < 3000; ++round) {
        const float angle = round % 4 ? angles[rng() % std::size(angles)] : float(uniform(-10, 200));
        const double limit = double(angle * DEG_TO_RAD);
        const std::uint32_t vertices = 3 + rng() % 5, triangles = 1 + rng() % 10;
        std::vector<std::uint32_t> idx;
        for (std::uint32_t i = 0; i < 3 * triangles; ++i) idx.push_back(rng() % vertices);
        std::vector<vector4> faces;
        for (std::uint32_t t = 0; t < triangles; ++t) {
            const double len = uniform(0.01, 10);
            if (t == 0 || rng() % 3 == 0) {
                const double z = uniform(-1, 1), a = uniform(0, 6.283), s = std::sqrt(1 - z * z);
                faces.push_back(vector4(float(len * s * std::cos(a)), float(len * s * std::sin(a)), float(len * z), 1));
            } else if (rng() % 4 == 0) {
                faces.push_back(faces[rng() % faces.size()]); // an equal normal
            } else {
                // An earlier normal turned about z by the limit, give or take a hair.
                const vector4& r = faces[rng() % faces.size()];
                const double hair[] = {0, 1e-7, -1e-7, 1e-5, -1e-5, 1e-3, -1e-3};
                const double turn = limit + hair[rng() % std::size(hair)], c = std::cos(turn), s = std::sin(turn);
                const double k = len / std::max(1e-9, double(r.length()));
                faces.push_back(vector4(float(k * (c * r.x - s * r.y)), float(k * (s * r.x + c * r.y)), float(k * r.z), 1));
            }
        }
        const auto n = smooth_corner_normals(faces, idx, angle);
        ASSERT_EQ(n.size(), idx.size());
        const float limit_f = angle * DEG_TO_RAD;
        for (std::size_t k = 0; k < idx.size(); ++k) {
            const vector4 r = faces[k / 3];
            vector4 sum = r;
            for (std::uint32_t j = 0; j < triangles; ++j) {
                const bool uses = idx[3 * j] == idx[k] || idx[3 * j + 1] == idx[k] || idx[3 * j + 2] == idx[k];
                const vector4& f = faces[j];
                const bool equal = f.x == r.x && f.y == r.y && f.z == r.z && f.w == r.w;
                if (uses && !equal && angle_between(r, f) <= limit_f) sum += f;
            }
            sum.normalize();
            ASSERT_TRUE(n[k][0] == sum.x && n[k][1] == sum.y && n[k][2] == sum.z)
                << "round " << round << ", angle " << angle << ", corner " << k;
        }
    }
}

TEST(Mesh, ThePolesOfAFineSphereAreSmoothLikeTheRest)
{
    // The cap of a sphere of `around` columns and 8 rows: its pole is a fan of `around`
    // triangles, each tilted away from the pole by some 11 degrees.
    for (const std::uint32_t around : {12u, 300u, 1031u}) {
        boost::intrusive_ptr<Mesh> m = new Mesh;
        const float pi = 3.14159265f, lat = pi / 8;
        m->vertex_positions.push_back(vector4(0, 0, 1)); // the pole, vertex 0
        for (std::uint32_t c = 0; c < around; ++c) {
            const float lon = 2 * pi * float(c) / float(around);
            m->vertex_positions.push_back(
                vector4(std::sin(lat) * std::cos(lon), std::sin(lat) * std::sin(lon), std::cos(lat)));
        }
        for (std::uint32_t c = 0; c < around; ++c)
            for (std::uint32_t k : {0u, 1 + c, 1 + (c + 1) % around}) m->vertex_indices.push_back(k);
        m->smoothing_angle = 60;
        m->build();
        // Every corner at the pole gets the pole's own direction, the same for all of them.
        for (std::size_t k = 0; k < m->vertex_indices.size(); k += 3) {
            const float3& n = m->corner_normals[k];
            ASSERT_NEAR(n[0], 0, 1e-4f) << around << " corner " << k;
            ASSERT_NEAR(n[1], 0, 1e-4f) << around << " corner " << k;
            ASSERT_NEAR(n[2], 1, 1e-4f) << around << " corner " << k;
        }
    }
}
