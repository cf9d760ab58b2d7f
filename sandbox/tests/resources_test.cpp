// The generated start-up files: every mesh the program loads reads back with our ".x" reader,
// closed shapes face outwards, and every HUD image is there.
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/xfile_reader.h"

namespace {

// The macro must expand to a string. The tests add the slash before a file name themselves.
const std::string kDir = SANDBOX_RESOURCES_DIR;

// Upper and lower case must match the files on disk, including odd ones such as "water.X" and
// "Land.x", because some file systems tell them apart.
const char* const kMeshes[] = {
    "Core.X",   "Chip.X",       "Wheel.X",   "NWheel.X",  "Rudder.X",     "Trim.X",   "Dummy.X",
    "Chip2.X",  "Wheel2.X",     "NWheel2.X", "Jet.X",     "Fire.X",       "Compus.X", "Compus2.X",
    "water.X",  "CheckPoint.X", "RudderF.X", "TrimF.X",   "Dust.X",       "Splash.X", "Ball.X",
    "ChipH.X",  "WheelT.X",     "Type0.X",   "Type1.X",   "Type2.X",      "Type3.X",  "Type4.X",
    "Type5.X",  "JetEffect.X",  "ARM.X",     "Fire2.X",   "Bullet.X",     "Jet2.X",   "user.X",
    "SkyBox.X", "Land.x",
};

const char* const kImages[] = {
    "Meter1.png", "Meter2.png", "Meter3.png", "Meter4.png",  "Meter5.png",     "Stick1.png",
    "Stick2.png", "Stick3.png", "Stick4.png", "Stick5.png",  "Stick6.png",     "Stick7.png",
    "Stick8.png", "Stick9.png", "Stick10.png", "Title.png",  "State.png",      "State2.png",
    "ViewState.png", "Edge.png", "CCD.png",   "CheckPoint.png",
};

platform::MeshVec3 Sub(platform::MeshVec3 a, platform::MeshVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

platform::MeshVec3 Cross(platform::MeshVec3 a, platform::MeshVec3 b)
{
    // The order of the arguments matters: swapping a and b flips the sign and with it the meaning
    // of inside and outside.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(platform::MeshVec3 a, platform::MeshVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Share of faces whose winding normal (B - A) x (C - A) points away from `centre`.
float OutwardShare(const platform::MeshData& m, platform::MeshVec3 centre)
{
    int outward = 0;
    for (uint32_t f = 0; f < m.FaceCount(); ++f) {
        const auto& a = m.vertices[m.indices[3 * f]].pos;
        const auto& b = m.vertices[m.indices[3 * f + 1]].pos;
        const auto& c = m.vertices[m.indices[3 * f + 2]].pos;
        const platform::MeshVec3 mid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        // Only the sign counts, so nothing is normalised. For A (1,0,0), B (0,1,0), C (0,0,1) and
        // centre 0 the normal is (1,1,1), the midpoint (1/3,1/3,1/3) and the product 1, so the
        // face counts as outward. A face without area gives 0 and does not count.
        if (Dot(Cross(Sub(b, a), Sub(c, a)), Sub(mid, centre)) > 0) ++outward;
    }
    // Converted to float first, since integer division would round any share below 1 down to 0. A
    // mesh without faces gives NaN, which equals no expected share.
    return float(outward) / float(m.FaceCount());
}

} // namespace

TEST(StartUpFiles, EveryMeshReadsBackWithMaterials)
{
    for (const char* name : kMeshes) {
        platform::MeshData mesh;
        const platform::ReadResult read = platform::LoadXFile(kDir + "/" + name, &mesh);
        // Stops the test here, because the checks below need a mesh that was read.
        ASSERT_TRUE(read) << name << ": " << read.message;
        EXPECT_GT(mesh.FaceCount(), 0u) << name;
        EXPECT_FALSE(mesh.materials.empty()) << name;
        // An attribute is an index into the materials, so one equal to the size is already out of
        // range.
        for (uint32_t id : mesh.attributes) EXPECT_LT(id, mesh.materials.size()) << name;
    }
}

TEST(StartUpFiles, FrontFacesAreClockwiseSeenFromOutside)
{
    // Closed convex shapes around their centre face outwards; the sky box faces inwards.
    struct Case {
        const char* name;
        float outward;
    };
    // The test on the sign holds only for convex shapes with the origin inside, where the line
    // from the centre to a face leaves through that face. Other meshes do not belong in this
    // table.
    const Case cases[] = {{"Chip.X", 1.0f}, {"Chip2.X", 1.0f}, {"Ball.X", 1.0f}, {"Dummy.X", 1.0f},
                          {"Type0.X", 1.0f}, {"Jet2.X", 1.0f}, {"SkyBox.X", 0.0f}};
    for (const Case& c : cases) {
        platform::MeshData mesh;
        ASSERT_TRUE(platform::LoadXFile(kDir + "/" + c.name, &mesh)) << c.name;
        EXPECT_FLOAT_EQ(OutwardShare(mesh, {0, 0, 0}), c.outward) << c.name;
    }
    // The land faces up everywhere.
    platform::MeshData land;
    ASSERT_TRUE(platform::LoadXFile(kDir + "/Land.x", &land));
    for (uint32_t f = 0; f < land.FaceCount(); ++f) {
        const auto& a = land.vertices[land.indices[3 * f]].pos;
        const auto& b = land.vertices[land.indices[3 * f + 1]].pos;
        const auto& c = land.vertices[land.indices[3 * f + 2]].pos;
        // The y part alone tells up from down: edges (0,0,1) and (1,0,0) give +1, and the opposite
        // winding gives -1. A vertical face or one without area gives 0 and fails too.
        ASSERT_GT(Cross(Sub(b, a), Sub(c, a)).y, 0.0f) << "face " << f;
    }
}

TEST(StartUpFiles, TheLandAroundTheStartLiesAtExactlyZero)
{
    // A height a hair below 0 makes a core at rest read as below the land.
    platform::MeshData land;
    ASSERT_TRUE(platform::LoadXFile(kDir + "/Land.x", &land));
    int near = 0;
    for (const auto& v : land.vertices) {
        // Compares squared distances, which needs no square root; vertices exactly 30 away are
        // already outside the checked circle.
        if (v.pos.x * v.pos.x + v.pos.z * v.pos.z >= 30.0f * 30.0f) continue;
        ++near;
        EXPECT_EQ(v.pos.y, 0.0f) << v.pos.x << ", " << v.pos.z;
        // Negative zero equals 0.0f in the check above, so its sign has to be tested separately.
        EXPECT_FALSE(std::signbit(v.pos.y)) << v.pos.x << ", " << v.pos.z;
    }
    // Without a vertex inside the circle the loop would check nothing and still pass.
    EXPECT_GT(near, 0);
}

TEST(StartUpFiles, EveryHudImageIsThere)
{
    for (const char* name : kImages) {
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(kDir + "/" + name, ec), 100u) << name;
    }
}
