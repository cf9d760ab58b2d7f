// Reader of text ".x" meshes: frames, n-gons, materials by reference, normals, malformed files.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/xfile_reader.h"

using platform::MeshData;
using platform::ReadXText;

namespace {

// The header names the format: the magic word, version 3.02, text encoding and 32-bit floats. The
// reader has to see it before any object.
const char* kHeader = "xof 0302txt 0032\n";

std::string X(const std::string& body) { return kHeader + body; }

// A unit quad in the y = 0 plane written as one 4-sided face.
const char* kQuadMesh = R"(
Mesh Quad {
 4;
 0.0;0.0;0.0;,
 0.0;0.0;1.0;,
 1.0;0.0;1.0;,
 1.0;0.0;0.0;;
 1;
 4;0,1,2,3;;
}
)";

} // namespace

TEST(XFileReader, NGonBecomesTriangleFanWithComputedNormals)
{
    MeshData m;
    const platform::ReadResult read = ReadXText(X(kQuadMesh), &m);
    ASSERT_TRUE(read) << read.message;
    ASSERT_EQ(m.vertices.size(), 4u);
    ASSERT_EQ(m.FaceCount(), 2u);
    // The fan keeps corner 0 in each triangle: 0,1,2,3 becomes 0,1,2 and 0,2,3.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // No MeshNormals: normals come from the faces; this winding faces up.
    for (const auto& v : m.vertices) {
        // The first triangle has the edges (0,0,1) and (1,0,1), whose cross product is (0,1,0).
        EXPECT_FLOAT_EQ(v.normal.y, 1.0f);
        EXPECT_FLOAT_EQ(v.u, 0.0f);
    }
    ASSERT_EQ(m.materials.size(), 1u); // a default material for a mesh without a list
    // There is one entry per triangle, not per face in the file, so the single quad fills two.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0}));
}

TEST(XFileReader, FramesApplyNestedTransformsAndMeshesMerge)
{
    // Outer frame scales by 2, inner frame moves by (10, 0, 0): a point p ends at 2p + (20, 0, 0)
    // (row vectors: the inner matrix applies first). A second mesh at top level stays put.
    const std::string text = X(std::string(R"(
template Dummy { <3D82AB43-62DA-11cf-AB39-0020AF71E433> FLOAT x; }
Frame Outer {
 FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }
 Frame Inner {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  Mesh Tri { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; }
 }
}
)") + kQuadMesh);
    MeshData m;
    const platform::ReadResult read = ReadXText(text, &m);
    ASSERT_TRUE(read) << read.message;
    ASSERT_EQ(m.vertices.size(), 7u);
    // The inner move takes x from 0 to 10, then the outer scale doubles it to 20. In the opposite
    // order the result would be 10.
    EXPECT_EQ(m.vertices[0].pos, (platform::MeshVec3{20, 0, 0}));
    EXPECT_EQ(m.vertices[1].pos, (platform::MeshVec3{20, 0, 2}));
    EXPECT_EQ(m.vertices[2].pos, (platform::MeshVec3{22, 0, 0}));
    // Vertex 5 is number 2 of the second mesh, after the three of the first. It keeps its
    // coordinates from the file, so the frame's matrix no longer applies once the frame is closed.
    EXPECT_EQ(m.vertices[5].pos, (platform::MeshVec3{1, 0, 1}));
    EXPECT_EQ(m.FaceCount(), 3u);
    EXPECT_EQ(m.indices[3], 3u); // the quad's indices are moved past the first mesh's vertices
    // Neither mesh lists a material, so each brings a default one, and the second mesh's faces
    // point to entry 1.
    EXPECT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 1, 1}));
}

TEST(XFileReader, MaterialsInlineAndByReferenceWithTextureAndEmissive)
{
    const std::string text = X(R"(
// a comment
Material Rough {
 0.5;0.6;0.7;1.0;;
 8.0;
 0.1;0.2;0.3;;
 -1.0;-1.0;-1.0;;
 TextureFilename { "Grass.PNG"; }
}
Mesh Two {
 4; 0;0;0;, 0;0;1;, 1;0;1;, 1;0;0;;
 2; 3;0,1,2;, 3;0,2,3;;
 MeshTextureCoords { 4; 0;0;, 0;1;, 1;1;, 1;0;; }
 MeshMaterialList {
  2; 2; 1,0;;
  Material { 1;1;1;1;; 0; 0;0;0;; 0.5;0;0;; }
  { Rough }
 }
 VertexDuplicationIndices { 4; 4; 0,1,2,3; }
}
)");
    MeshData m;
    const platform::ReadResult read = ReadXText(text, &m);
    ASSERT_TRUE(read) << read.message;
    // The order is that of the list inside the mesh: the inline material is 0 and Rough is 1,
    // although Rough stands first in the text.
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_FLOAT_EQ(m.materials[0].emissive[0], 0.5f);
    EXPECT_EQ(m.materials[0].texture, "");
    EXPECT_FLOAT_EQ(m.materials[1].diffuse[1], 0.6f);
    EXPECT_FLOAT_EQ(m.materials[1].power, 8.0f);
    EXPECT_FLOAT_EQ(m.materials[1].specular[2], 0.3f);
    // Negative colours come through unchanged instead of being clamped to 0.
    EXPECT_FLOAT_EQ(m.materials[1].emissive[2], -1.0f);
    EXPECT_EQ(m.materials[1].texture, "Grass.PNG");
    // One index per face, read against the list: the first triangle uses Rough, the second the
    // inline material.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{1, 0}));
    EXPECT_FLOAT_EQ(m.vertices[2].u, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].v, 1.0f);

    // Sorting by attribute keeps the face order within a material and gives one range each.
    const MeshData sorted = m.SortedByAttribute();
    EXPECT_EQ(sorted.attributes, (std::vector<uint32_t>{0, 1}));
    // The second face has material 0 and so moves to the front, which turns 0,1,2,0,2,3 into
    // 0,2,3,0,1,2.
    EXPECT_EQ(sorted.indices, (std::vector<uint32_t>{0, 2, 3, 0, 1, 2}));
    const auto table = sorted.AttributeTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].attribId, 1u);
    // Counted in sorted faces: material 1 owns the face at position 1, whose corners are the
    // vertices 0 to 2.
    EXPECT_EQ(table[1].faceStart, 1u);
    EXPECT_EQ(table[1].faceCount, 1u);
    EXPECT_EQ(table[1].vertexStart, 0u);
    EXPECT_EQ(table[1].vertexCount, 3u);
}

TEST(XFileReader, FewerMaterialIndicesThanFacesRepeatTheLast)
{
    const std::string text = X(R"(
Mesh M { 4; 0;0;0;, 0;0;1;, 1;0;1;, 1;0;0;; 2; 3;0,1,2;, 3;0,2,3;;
 MeshMaterialList { 2; 1; 1;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }
)");
    MeshData m;
    ASSERT_TRUE(ReadXText(text, &m));
    // The list gives one index, 1, for two faces. The second face takes the last index given;
    // falling back to material 0 would yield 1,0.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{1, 1}));
}

TEST(XFileReader, NormalsSplitVerticesUsedWithDifferentNormals)
{
    // Two faces share vertices 0 and 2 but give them different normals: the shared records
    // are copied for the second face.
    const std::string text = X(R"(
Mesh M { 4; 0;0;0;, 0;0;1;, 1;0;1;, 1;0;0;; 2; 3;0,1,2;, 3;0,2,3;;
 MeshNormals { 2; 0;1;0;, 0;0;2;; 2; 3;0,0,0;, 3;1,1,1;; } }
)");
    MeshData m;
    const platform::ReadResult read = ReadXText(text, &m);
    ASSERT_TRUE(read) << read.message;
    // Four vertices come from the file and two are copies, of vertex 0 and vertex 2.
    ASSERT_EQ(m.vertices.size(), 6u);
    // The second face's corners 0 and 2 already carry the first normal, so they go to the copies 4
    // and 5. Vertex 3 was not used before and takes the second normal in place.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 4, 5, 3}));
    EXPECT_EQ(m.vertices[0].normal, (platform::MeshVec3{0, 1, 0}));
    EXPECT_EQ(m.vertices[4].normal, (platform::MeshVec3{0, 0, 1})); // normalised
    // A copy takes over the position, so the surface stays closed where the normals differ.
    EXPECT_EQ(m.vertices[4].pos, m.vertices[0].pos);
    EXPECT_EQ(m.vertices[3].normal, (platform::MeshVec3{0, 0, 1}));
}

TEST(XFileReader, NumbersUseADecimalPointWhateverTheLocale)
{
    // A locale with a decimal comma must not change what "0.5" means.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old != nullptr ? old : "C";
    // Fails without changing anything where the locale is not installed. The test then goes on in
    // the old locale and says so at the end.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    MeshData m;
    const bool ok = ReadXText(X("Mesh M { 3; 0.5;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; }"), &m).ok();
    // The locale belongs to the whole process. It is put back before the first ASSERT, which could
    // return early and leave the comma locale to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(m.vertices[0].pos.x, 0.5f);
    if (!switched) GTEST_LOG_(INFO) << "no de_DE locale here; read in the C locale only";
}

TEST(XFileReader, MalformedFilesFailCleanly)
{
    const std::string quad = kQuadMesh;
    std::string nested;
    // One hundred thousand frames are opened and none is closed. A reader that recursed once per
    // frame without a limit would run out of stack here.
    for (int i = 0; i < 100000; ++i) nested += "Frame{";
    // Most cases break one thing in a small triangle mesh, so the failure can be put down to that
    // one thing. Several state counts far above the data that follows, up to 4000000000 vertices,
    // and have to fail like a small mismatch.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not an x file", "hello world, this is text"},
        {"binary", "xof 0302bin 0032\x01\x02\x03"},
        {"compressed", "xof 0303tzip0032xxxx"},
        {"truncated", X(quad.substr(0, quad.size() / 2))},
        {"missing close", X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;;")},
        {"vertex count larger than data", X("Mesh M { 30; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; }")},
        {"huge vertex count", X("Mesh M { 4000000000; 0;0;0;; 1; 3;0,1,2;; }")},
        {"huge face count", X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 99999999; 3;0,1,2;; }")},
        {"huge corner count", X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 2000000000;0,1,2;; }")},
        {"index out of range", X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,3;; }")},
        {"two-cornered face", X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 2;0,1;; }")},
        {"negative count", X("Mesh M { -3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; }")},
        {"float as count", X("Mesh M { 3.5; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; }")},
        {"bad number", X("Mesh M { 3; 0;0;0x;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; }")},
        {"unterminated string", X("Material M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.png; } }")},
        {"material index out of range",
         X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 1;; "
           "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }")},
        {"missing material",
         X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 2; 1; 1;; "
           "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }")},
        {"unknown material reference",
         X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; { Nope } } }")},
        {"normals for other faces",
         X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;1;0;; 1; 4;0,0,0,0;; } }")},
        {"normal index out of range",
         X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;1;0;; 1; 3;0,0,1;; } }")},
        {"texture coordinate count",
         X("Mesh M { 3; 0;0;0;, 0;0;1;, 1;0;0;; 1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }")},
        {"short matrix", X("Frame F { FrameTransformMatrix { 1,0,0,0; } }")},
        {"frames nested without end", X(nested)},
    };
    for (const Case& c : cases) {
        // A fresh mesh for each case, so nothing read before one failure can affect the next.
        MeshData m;
        const platform::ReadResult read = ReadXText(c.text, &m);
        EXPECT_FALSE(read) << c.what;
        // Failing is not enough: each refusal must also come with a text. The case's name is
        // printed because all cases share these two lines.
        EXPECT_FALSE(read.message.empty()) << c.what;
    }
}

TEST(XFileReader, RayQueryFindsTheNearestFaceFromEitherSide)
{
    // Two horizontal unit quads at y = 0 and y = 2.
    const std::string text = X(R"(
Mesh M { 8; 0;0;0;, 0;0;1;, 1;0;1;, 1;0;0;, 0;2;0;, 0;2;1;, 1;2;1;, 1;2;0;;
 2; 4;0,1,2,3;, 4;4,5,6,7;; }
)");
    MeshData m;
    ASSERT_TRUE(ReadXText(text, &m));
    platform::RayHit hit;
    ASSERT_TRUE(m.IntersectRay({0.5f, 100000.0f, 0.25f}, {0, -1, 0}, &hit));
    // Near 100000 neighbouring floats are about 0.008 apart, so the distance cannot be expected to
    // be closer than the tolerance of 0.01.
    EXPECT_NEAR(hit.distance, 99998.0f, 0.01f);
    // Each quad becomes two triangles: faces 0 and 1 lie at y = 0, faces 2 and 3 at y = 2.
    EXPECT_GE(hit.face, 2u);
    ASSERT_TRUE(m.IntersectRay({0.5f, -1.0f, 0.75f}, {0, 1, 0}, &hit)); // from below: back faces count
    EXPECT_FLOAT_EQ(hit.distance, 1.0f);
    EXPECT_LT(hit.face, 2u);
    // The ray meets the quad on the diagonal where its two triangles join, so a point on an edge
    // has to count as a hit.
    ASSERT_TRUE(m.IntersectRay({0.5f, 1.0f, 0.5f}, {0, 1, 0}, &hit)); // between: only ahead
    EXPECT_FLOAT_EQ(hit.distance, 1.0f);
    EXPECT_FALSE(m.IntersectRay({1.5f, 10.0f, 0.5f}, {0, -1, 0}, &hit)); // beside the quads
    EXPECT_FALSE(m.IntersectRay({0.5f, 3.0f, 0.5f}, {0, 1, 0}, &hit));   // pointing away
}
