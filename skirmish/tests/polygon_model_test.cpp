/*
 * Writes small .obj and .mqo texts to temporary files, loads them through PolygonModel and checks
 * the meshes that come out. The extension of the file name picks the reader, so each test chooses
 * its format by the name it passes to Load. Expected indices count from 0: .obj faces count from 1
 * in the text, while .mqo faces already count from 0 but come out with their winding reversed. Bad
 * input should cost no more than the face or object it stands in, so many tests put a bad face
 * beside a good one and check that just the good one is left.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/i3d/polygon_model.h"
#include "temp_dir.h"

using namespace qel;

namespace {

// Passes the bytes on unchanged, so line ends such as "\r\n" reach the reader as written, and
// returns the path to load.
std::string Write(const TempDir& dir, const std::string& name, const std::string& text)
{
    return dir.write(name, std::vector<char>(text.begin(), text.end()));
}

// Loads the text as a file of that name into a model whose meshes draw nothing.
PolygonModel Load(const std::string& name, const std::string& text)
{
    // The directory ends with this call, so the returned model has to stand without its file. A
    // failed load is reported but does not stop the test, which is why callers check the mesh
    // count before they use a mesh.
    TempDir dir;
    PolygonModel model;
    EXPECT_TRUE(model.load(Write(dir, name, text))) << name;
    return model;
}

// A wrong index throws from at() and fails the test instead of reading past the end.
Mesh& MeshOf(const PolygonModel& model, unsigned i) { return *model.meshes.at(i); }

using Indices = std::vector<std::uint32_t>;

const char* const kQuadObj =
    "# a quad\n"
    "g box\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "f 1 2 3 4\n";

} // namespace

TEST(ObjReader, GroupWithAQuadBecomesTwoTriangles)
{
    const PolygonModel m = Load("quad.obj", kQuadObj);
    ASSERT_EQ(m.meshCount(), 1u);
    EXPECT_EQ(m.mesh_names[0], "box");
    const Mesh& box = MeshOf(m, 0);
    EXPECT_EQ(box.vertex_positions.size(), 4u);
    // A face is split as a fan from its first corner: 1 2 3 4 gives 1 2 3 and 1 3 4, and each
    // number less one is the index.
    EXPECT_EQ(box.vertex_indices, (Indices{0, 1, 2, 0, 2, 3}));
    // Built after loading: normals and bounds.
    EXPECT_EQ(box.corner_normals.size(), 6u);
    // The bounds span the four corners, from the origin to (1, 1, 0).
    EXPECT_EQ(box.box.box_max, vector4(1, 1, 0));
    EXPECT_EQ(m.findMesh("box").get(), m.meshes[0].get());
    EXPECT_EQ(m.findMesh("Box"), nullptr);
    // One reference is the model's and the other is the temporary that meshAt returns; the
    // pointers from the lines above have been released by now.
    EXPECT_EQ(m.meshAt(0)->refCount(), 2u);
    EXPECT_EQ(m.meshAt(1), nullptr);
}

TEST(ObjReader, GroupsTakeTheirOwnRunOfVerticesAndEmptyGroupsGo)
{
    // Vertex numbers run through the whole file, but a mesh stores just its own run. The second
    // group uses 4 5 6, which become 0 1 2 in its mesh.
    const PolygonModel m = Load("two.obj",
                                "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 0 0\nv 6 0 0\nv 5 1 0\n"
                                "g first\nf 1 2 3\n"
                                "g empty\n"
                                "g second\nf 4 5 6\n"
                                "g \nf 1 2 3\n");
    ASSERT_EQ(m.meshCount(), 2u);
    // The group without faces and the one without a name leave no entry, so names and meshes stay
    // in step.
    EXPECT_EQ(m.mesh_names, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(MeshOf(m, 1).vertex_indices, (Indices{0, 1, 2}));
    ASSERT_EQ(MeshOf(m, 1).vertex_positions.size(), 3u);
    EXPECT_EQ(MeshOf(m, 1).vertex_positions[0], vector4(5, 0, 0));
    // The first line of the file is a vertex line: it still reaches the pool.
    EXPECT_EQ(MeshOf(m, 0).vertex_positions[0], vector4(0, 0, 0));
}

TEST(ObjReader, FacesBeforeAnyGroupAndUnnamedGroupsAreDropped)
{
    // Both faces name valid vertices, so the lack of a named group is the only reason to drop
    // them.
    const PolygonModel m = Load("nogroup.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng \nf 1 2 3\n");
    EXPECT_EQ(m.meshCount(), 0u);
}

TEST(ObjReader, CornerFormsFollowTheKindsOfVertexLineSeen)
{
    const PolygonModel uv = Load("uv.obj",
                                 "g t\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                 "vt 0 0\nvt 1 0\nvt 0 1\n"
                                 "f 1/1 2/2 3/3\n");
    // Texture coordinates are stored per corner, in the order of the indices, not per vertex.
    EXPECT_EQ(MeshOf(uv, 0).tex_coords, (std::vector<float2>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(MeshOf(uv, 0).corner_normals.size(), 3u); // computed, unit +z
    EXPECT_NEAR(MeshOf(uv, 0).corner_normals[0][2], 1.0f, 1e-6f);

    const PolygonModel vn = Load("vn.obj",
                                 "g n\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                 "vn 1 0 0\nvn 0 1 0\nvn 0 0 -1\n"
                                 "f 1//3 2//2 3//1\n");
    // The corners name normals 3, 2 and 1, so the file's list comes out in reverse. Normals given
    // by the file are kept and not computed anew.
    EXPECT_EQ(MeshOf(vn, 0).corner_normals, (std::vector<float3>{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}));
    EXPECT_TRUE(MeshOf(vn, 0).tex_coords.empty());

    // Carriage returns and the blank after the last corner must not spoil a number or add a
    // corner.
    const PolygonModel all = Load("all.obj",
                                  "g a\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0.5 0.5\r\nvn 0 0 1\r\n"
                                  "f 1/1/1 2/1/1 3/1/1 \r\n");
    EXPECT_EQ(MeshOf(all, 0).vertex_indices, (Indices{0, 1, 2}));
    // All three corners name the one coordinate, and it is still stored three times, once per
    // corner.
    EXPECT_EQ(MeshOf(all, 0).tex_coords.size(), 3u);
}

TEST(ObjReader, FacesWithBadCornersAreDroppedWhole)
{
    // Four vertices make 5 the first number beyond the pool, and the good face shows what must
    // survive.
    const std::string head = "g m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n";
    const struct {
        const char* face;
        const char* why;
    } cases[] = {
        {"f 1 2 5", "position beyond the pool"},
        {"f 0 1 2", "position number 0"},
        {"f -1 -2 -3", "relative numbers"},
        {"f 1 2 x", "not a number"},
        {"f 1 2 99999999999999999999", "number too large"},
    };
    for (const auto& c : cases) {
        const PolygonModel m = Load("bad.obj", head + c.face + "\n");
        ASSERT_EQ(m.meshCount(), 1u) << c.why;
        // Two good corners do not save a face: "f 1 2 5" must add no index at all.
        EXPECT_EQ(MeshOf(m, 0).vertex_indices, (Indices{0, 1, 2})) << c.why;
    }
    // With texture coordinates seen, a corner must name one inside the pool, in the same form.
    const std::string uv = "g m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n";
    // Only one coordinate was read, so 2 is beyond the pool; the second face names no coordinate,
    // and the third names a normal where none was seen.
    for (const char* face : {"f 1/2 2/1 3/1", "f 1 2 3", "f 1//1 2//1 3//1"}) {
        const PolygonModel m = Load("baduv.obj", uv + face + "\n");
        EXPECT_EQ(MeshOf(m, 0).vertex_indices.size(), 3u) << face;
        EXPECT_EQ(MeshOf(m, 0).tex_coords.size(), 3u) << face;
    }
    // Texture coordinates and normals but no positions: faces read nothing.
    const PolygonModel none = Load("nopos.obj", "g m\nvt 0 0\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n");
    EXPECT_EQ(none.meshCount(), 0u);
}

TEST(ObjReader, LongLinesAndLongNamesAreReadWhole)
{
    // A face of 400 corners on one line (far past any fixed line buffer) and a 2000-character
    // group name.
    std::string text = "g " + std::string(2000, 'n') + "\n";
    std::string face = "f";
    for (int i = 1; i <= 400; ++i) {
        // The changing third coordinate keeps the corners from all lying on one line.
        text += "v " + std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
        face += " " + std::to_string(i);
    }
    const PolygonModel m = Load("long.obj", text + face + "\n");
    ASSERT_EQ(m.meshCount(), 1u);
    EXPECT_EQ(m.mesh_names[0].size(), 2000u);
    // A fan over n corners has n - 2 triangles, so 400 corners give 398.
    EXPECT_EQ(MeshOf(m, 0).vertex_indices.size(), 3u * 398);
    // The last triangle is made of corners 1, 399 and 400, and 400 is stored as 399.
    EXPECT_EQ(MeshOf(m, 0).vertex_indices.back(), 399u);
}

TEST(PolygonModel, LoadChoosesTheReaderByExtensionAndFailsEmpty)
{
    TempDir dir;
    PolygonModel m;
    // The model is filled first, so the first refused load below must also clear what an earlier
    // load left behind.
    ASSERT_TRUE(m.load(Write(dir, "a.obj", kQuadObj)));
    ASSERT_EQ(m.meshCount(), 1u);
    const struct {
        std::string name;
        const char* why;
    } refused[] = {
        {Write(dir, "b.OBJ", kQuadObj), "capital extension"},
        {Write(dir, "c.txt", kQuadObj), "other extension"},
        {Write(dir, "obj", kQuadObj), "name shorter than the extension"},
        {dir.file("missing.obj"), "missing file"},
        {dir.file("missing.mqo"), "missing file"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(m.load(c.name)) << c.why;
        EXPECT_EQ(m.meshCount(), 0u) << c.why;
    }
    // A mesh made by the plain model draws nothing and needs no GL.
    ASSERT_TRUE(m.load(Write(dir, "d.obj", kQuadObj)));
    m.draw();
}

namespace {
// Each UV pair belongs to the corner at the same place in V: corner 1 has (1, 0) and corner 2 has
// (1, 1). The object name holds a space, so it has to be read up to its closing quote.
const char* const kQuadMqo =
    "Metasequoia Document\n"
    "Format Text Ver 1.0\n"
    "\n"
    "Material 1 {\n"
    "\t\"mat1\" col(1.000 1.000 1.000 1.000)\n"
    "}\n"
    "Object \"quad one\" {\n"
    "\tdepth 0\n"
    "\tfacet 59.5\n"
    "\tvertex 4 {\n"
    "\t\t0.0000 0.0000 0.0000\n"
    "\t\t1.0000 0.0000 0.0000\n"
    "\t\t1.0000 1.0000 0.0000\n"
    "\t\t0.0000 1.0000 0.0000\n"
    "\t}\n"
    "\tface 1 {\n"
    "\t\t4 V(0 1 2 3) M(0) UV(0.0 0.0 1.0 0.0 1.0 1.0 0.0 1.0)\n"
    "\t}\n"
    "}\n"
    "Eof\n";
} // namespace

TEST(MqoReader, ObjectWithFacetVerticesAndAQuad)
{
    const PolygonModel m = Load("quad.mqo", kQuadMqo);
    ASSERT_EQ(m.meshCount(), 1u);
    EXPECT_EQ(m.mesh_names[0], "quad one");
    const Mesh& q = MeshOf(m, 0);
    // The facet value of the object becomes the smoothing angle of its mesh.
    EXPECT_EQ(q.smoothing_angle, 59.5f);
    EXPECT_EQ(q.vertex_positions.size(), 4u);
    // The fan gives 0 1 2 and 0 2 3, and swapping the last two corners of each reverses the
    // winding.
    EXPECT_EQ(q.vertex_indices, (Indices{0, 2, 1, 0, 3, 2}));
    // The coordinates are swapped together with their corners: the first triangle takes those of
    // corners 0, 2 and 1.
    EXPECT_EQ(q.tex_coords, (std::vector<float2>{{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}}));
    // Reversed winding faces -z.
    EXPECT_NEAR(q.face_normals[0].z, -1.0f, 1e-6f);
}

TEST(MqoReader, FaceRowsOutsideTheFormAreDropped)
{
    // The text stops inside the face chunk after one good row; each case adds its row and closes
    // both braces. With five vertices, the row of five corners names valid ones only, so its count
    // alone is at fault, and 5 is the first index beyond the chunk.
    const std::string head =
        "Object \"o\" {\n"
        "\tvertex 5 {\n"
        "\t\t0 0 0\n\t\t1 0 0\n\t\t1 1 0\n\t\t0 1 0\n\t\t2 2 0\n"
        "\t}\n"
        "\tface 2 {\n"
        "\t\t3 V(0 1 2)\n";
    const struct {
        const char* row;
        const char* why;
    } cases[] = {
        {"\t\t5 V(0 1 2 3 4)", "five corners"},
        {"\t\t3 V(0 1 5)", "vertex beyond the chunk"},
        {"\t\t3 V(0 -1 2)", "negative vertex"},
        {"\t\t3 V(0 1 2 3)", "more values than corners"},
        {"\t\t3 UV(0 0 1 0 1 1)", "coordinates without vertices"},
        {"\t\tx V(0 1 2)", "no corner count"},
        {"\t\t3 V(0 1", "cut short"},
        {"\t\t2147483647 V(0 1 2) UV(0 0 1 0 1 1)", "corner count past the largest face"},
    };
    for (const auto& c : cases) {
        // The last case gives the largest signed 32-bit number as its corner count. Twice that,
        // the number of UV values it would call for, does not fit the same type, so the count has
        // to be refused before it is used in sums.
        const PolygonModel m = Load("rows.mqo", head + c.row + "\n\t}\n}\n");
        ASSERT_EQ(m.meshCount(), 1u) << c.why;
        EXPECT_EQ(MeshOf(m, 0).vertex_indices, (Indices{0, 2, 1})) << c.why;
        // Two of the rows carry coordinates, and a dropped row must not leave them behind.
        EXPECT_TRUE(MeshOf(m, 0).tex_coords.empty()) << c.why;
    }
}

TEST(MqoReader, SeveralObjectsAndFilesCutShort)
{
    // The second object comes after the "Eof" line of the first text and is still read. It has a
    // vertex but no faces, and unlike an empty .obj group it is kept.
    const std::string two = std::string(kQuadMqo) + "Object \"second\" {\n\tvertex 1 {\n\t\t5 5 5\n\t}\n}\n";
    const PolygonModel m = Load("two.mqo", two);
    ASSERT_EQ(m.meshCount(), 2u);
    EXPECT_EQ(m.findMesh("second")->positions().size(), 1u);
    // Objects without a name, or without a closing quote, start nothing.
    EXPECT_EQ(Load("noname.mqo", "Object \"\" {\n}\nObject \"open {\n}\n").meshCount(), 0u);
    // Every prefix of a valid file reads without error.
    const std::string whole(kQuadMqo);
    // Steps of seven bytes put the cut inside names, numbers and chunks as well as between them.
    for (std::size_t n = 0; n <= whole.size(); n += 7) {
        const PolygonModel cut = Load("cut.mqo", whole.substr(0, n));
        // A short cut may give no mesh. When there is one, its faces may use only the vertices
        // that were read before the cut.
        if (cut.meshCount() == 1) {
            const Mesh& q = MeshOf(cut, 0);
            for (std::uint32_t i : q.vertex_indices) EXPECT_LT(i, q.vertex_positions.size());
        }
    }
}

TEST(ModelReaders, NumbersBeyondAFloatReadAsZeroOrInfinityAndKeepTheVertexCount)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 1e39 is past the largest float but not the largest double, and 1e-400 and 1e400 are past a
    // double too. 2.5e-46 is less than half the smallest float above zero, so it rounds to zero.
    const struct {
        const char* number;
        float read; // what the number reads as
    } cases[] = {
        {"1e-50", 0.0f}, {"-1e-50", -0.0f}, {"1e-400", 0.0f}, {"2.5e-46", 0.0f},
        {"1e300", inf},  {"-1e300", -inf},  {"1e39", inf},    {"+1e400", inf},
    };
    for (const auto& c : cases) {
        const bool finite = std::isfinite(c.read);
        // Vertex 2 holds the number as its y; faces use vertices 1 2 3 and 1 3 4 (1-based).
        const std::string obj = std::string("g m\nv 0 0 0\nv 1 ") + c.number +
                                " 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
        const std::string mqo = std::string("Object \"m\" {\n\tvertex 4 {\n\t\t0 0 0\n\t\t1 ") + c.number +
                                " 0\n\t\t1 1 0\n\t\t0 1 0\n\t}\n\tface 2 {\n\t\t3 V(0 1 2)\n\t\t3 V(0 2 3)\n\t}\n}\n";
        // The .mqo reader reverses the winding.
        const Indices obj_both{0, 1, 2, 0, 2, 3}, mqo_both{0, 2, 1, 0, 3, 2};
        // Only the first face uses vertex 2, so with an infinite y the second face is all that is
        // left.
        const Indices obj_kept{0, 2, 3}, mqo_kept{0, 3, 2};
        const struct {
            const char* name;
            const std::string& text;
            const Indices& both;
            const Indices& kept;
        } files[] = {{"n.obj", obj, obj_both, obj_kept}, {"n.mqo", mqo, mqo_both, mqo_kept}};
        for (const auto& f : files) {
            const PolygonModel m = Load(f.name, f.text);
            ASSERT_EQ(m.meshCount(), 1u) << f.name << " " << c.number;
            const Mesh& mesh = MeshOf(m, 0);
            // The vertex itself stays even when no face may use it; without it, the later vertices
            // would move down by one and the remaining face would join the wrong points.
            ASSERT_EQ(mesh.vertex_positions.size(), 4u) << f.name << " " << c.number;
            const float y = mesh.vertex_positions[1].y;
            // Zero and minus zero compare equal, so the sign is checked on its own.
            EXPECT_TRUE(y == c.read && std::signbit(y) == std::signbit(c.read)) << f.name << " " << c.number << ": " << y;
            EXPECT_EQ(mesh.vertex_positions[3], vector4(0, 1, 0)) << f.name << " " << c.number;
            // A face on a position that is not finite is dropped; the bounds stay finite.
            EXPECT_EQ(mesh.vertex_indices, finite ? f.both : f.kept) << f.name << " " << c.number;
            // The other three vertices already span (0, 0, 0) to (1, 1, 0), so the bounds are the
            // same whether vertex 2 reads as zero or is left out as infinite.
            EXPECT_EQ(mesh.box.box_min, vector4(0, 0, 0)) << f.name << " " << c.number;
            EXPECT_EQ(mesh.box.box_max, vector4(1, 1, 0)) << f.name << " " << c.number;
            // An infinite position taken into a normal would make it infinite or not a number, so
            // this also shows that no such vertex was used.
            for (const float3& n : mesh.corner_normals) EXPECT_TRUE(is_finite_point(n)) << f.name << " " << c.number;
        }
    }
}
