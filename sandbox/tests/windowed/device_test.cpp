#include "platform/windowed/image_file.h"
#include "platform/windowed/mesh.h"
#include "platform/windowed/texture.h"
#include "require_display.h"
#include "test_seed.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace gfx;

namespace {

constexpr int kW = 160, kH = 120;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_EQ(app.Create(), 0);
        dev = &app.Device();
        ASSERT_EQ(dev->Width(), kW);
        ASSERT_EQ(dev->Height(), kH);
        dev->SetRenderState(RenderState::Lighting, 0);
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
    }

    Color Pixel(int x, int y) const { return dev->ReadPixels(x, y, 1, 1).at(0); }

    RecordingApp app{kW, kH};
    Device* dev = nullptr;
};

// A triangle in clip space, wound clockwise as seen on screen.
void DrawTriangle(Device& dev, float top, float bottom, float z, Color c)
{
    const ColorVertex v[3] = {{-1, top, z, c}, {1, top, z, c}, {0, bottom, z, c}};
    dev.Draw(Primitive::TriangleList, v, 3);
}

} // namespace

TEST_F(DeviceTest, ClearAndTriangleReadBackTopDownWithArgbColours)
{
    REQUIRE_DISPLAY();
    dev->Clear(ClearTarget, 0xFF102030u, 1.0f);
    // Upper half only: y = +1 is the top of the screen.
    DrawTriangle(*dev, 1.0f, 0.0f, 0.5f, 0xFFFF0000u);
    EXPECT_EQ(Pixel(kW / 2, 2), 0xFFFF0000u);         // near the top: the red triangle
    EXPECT_EQ(Pixel(kW / 2, kH - 3), 0xFF102030u);    // near the bottom: the clear colour
    const std::vector<Color> row = dev->ReadPixels(0, 0, kW, kH);
    ASSERT_EQ(row.size(), static_cast<size_t>(kW * kH));
    EXPECT_EQ(row[static_cast<size_t>(2) * kW + kW / 2], 0xFFFF0000u);
    // Rectangles are clipped to the back buffer.
    EXPECT_EQ(dev->ReadPixels(kW - 2, kH - 2, 10, 10).size(), 4u);
    EXPECT_TRUE(dev->ReadPixels(kW, 0, 5, 5).empty());
}

TEST_F(DeviceTest, ClearTouchesOnlyTheViewportCountedFromTheTop)
{
    REQUIRE_DISPLAY();
    dev->Clear(ClearTarget, 0xFF000000u, 1.0f);
    dev->SetViewport({10, 5, 64, 64, 0, 1});
    dev->Clear(ClearTarget, 0xFF00FF00u, 1.0f);
    EXPECT_EQ(Pixel(10, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(73, 68), 0xFF00FF00u);
    EXPECT_EQ(Pixel(9, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(10, 4), 0xFF000000u);
    EXPECT_EQ(Pixel(74, 69), 0xFF000000u);
    // Drawing fills the viewport: the whole screen's triangle lands inside it.
    DrawTriangle(*dev, 1.0f, -1.0f, 0.5f, 0xFF0000FFu);
    EXPECT_EQ(Pixel(42, 6), 0xFF0000FFu);
    EXPECT_EQ(Pixel(42, 3), 0xFF000000u);
}

TEST_F(DeviceTest, DepthRunsFromZeroToOneAndCullingFollowsScreenWinding)
{
    REQUIRE_DISPLAY();
    // Far first, then near: less-or-equal depth keeps the near one.
    DrawTriangle(*dev, 1, -1, 0.8f, 0xFFFF0000u);
    DrawTriangle(*dev, 1, -1, 0.2f, 0xFF00FF00u);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFF00FF00u);
    // Depth 0 is still inside, past 1 is clipped.
    DrawTriangle(*dev, 1, -1, 0.0f, 0xFF0000FFu);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFF0000FFu);
    DrawTriangle(*dev, 1, -1, 1.5f, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFF0000FFu);

    // Counter-clockwise on screen is culled by default; with culling off it draws.
    dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
    const ColorVertex ccw[3] = {{-1, 1, 0.5f, 0xFFFFFF00u}, {0, -1, 0.5f, 0xFFFFFF00u}, {1, 1, 0.5f, 0xFFFFFF00u}};
    dev->Draw(Primitive::TriangleList, ccw, 3);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFF000000u);
    dev->SetRenderState(RenderState::CullMode, CullNone);
    dev->Draw(Primitive::TriangleList, ccw, 3);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFFFFFF00u);
}

TEST_F(DeviceTest, ProjectionAndViewOfTheProgramsConventions)
{
    REQUIRE_DISPLAY();
    // A camera at z = -5 looking at the origin sees a point at (0, 1, 0) above the centre.
    dev->SetTransform(TransformKind::View, LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}));
    dev->SetTransform(TransformKind::Projection, PerspectiveFovLH(0.785398f, float(kW) / kH, 1.0f, 100.0f));
    dev->SetRenderState(RenderState::CullMode, CullNone);
    const ColorVertex up[3] = {{-0.2f, 0.8f, 0, 0xFFFFFFFFu}, {0.2f, 0.8f, 0, 0xFFFFFFFFu}, {0, 1.2f, 0, 0xFFFFFFFFu}};
    dev->Draw(Primitive::TriangleList, up, 3);
    const std::vector<Color> px = dev->ReadPixels(0, 0, kW, kH);
    int firstRow = -1, lastRow = -1;
    for (int y = 0; y < kH; ++y)
        if (px[static_cast<size_t>(y) * kW + kW / 2] == 0xFFFFFFFFu) {
            if (firstRow < 0) firstRow = y;
            lastRow = y;
        }
    ASSERT_GE(firstRow, 0);
    EXPECT_LT(lastRow, kH / 2); // above the centre
    // +x is to the right: a point at x = +1 lands right of the centre.
    dev->Clear(ClearTarget, 0xFF000000u, 1.0f);
    const ColorVertex right[3] = {{0.8f, -0.2f, 0, 0xFFFFFFFFu}, {0.8f, 0.2f, 0, 0xFFFFFFFFu}, {1.2f, 0, 0, 0xFFFFFFFFu}};
    dev->Draw(Primitive::TriangleList, right, 3);
    const std::vector<Color> mid = dev->ReadPixels(0, kH / 2, kW, 1);
    const auto hit = std::find(mid.begin(), mid.end(), 0xFFFFFFFFu);
    ASSERT_NE(hit, mid.end());
    EXPECT_GT(hit - mid.begin(), kW / 2);
}

TEST_F(DeviceTest, TexturesLoadWithTheirFirstRowAtTheTop)
{
    REQUIRE_DISPLAY();
    TempFolder dir;
    Image img;
    img.width = 2;
    img.height = 2;
    img.pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    ASSERT_TRUE(WritePng(dir / "t.png", img));
    Image back;
    ASSERT_TRUE(ReadPng(dir / "t.png", back));
    EXPECT_EQ(back.pixels, img.pixels);

    const std::unique_ptr<Texture> tex = Texture::FromFile(dir / "t.png");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->Width(), 2);
    dev->SetTexture(tex.get());
    dev->SetStageState(StageState::ColorOp, OpModulate);
    dev->SetRenderState(RenderState::CullMode, CullNone);
    // A full-screen quad of two triangles; (0, 0) of the texture at the top-left.
    const MeshVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                                {1, 1, 0.5f, 0, 0, -1, 1, 0},
                                {-1, -1, 0.5f, 0, 0, -1, 0, 1},
                                {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    const uint32_t idx[6] = {0, 1, 2, 2, 1, 3};
    dev->DrawIndexed(Primitive::TriangleList, quad, 4, idx, 6);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(kW - 5, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(5, kH - 5), 0xFF0000FFu);

    // Indices past the vertices leave their triangle out.
    dev->SetTexture(nullptr);
    dev->Clear(ClearTarget, 0xFF000000u, 1.0f);
    const uint32_t bad[6] = {0, 1, 2, 2, 1, 99};
    dev->DrawIndexed(Primitive::TriangleList, quad, 4, bad, 6);
    EXPECT_NE(Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(kW - 5, kH - 5), 0xFF000000u);

    EXPECT_EQ(Texture::FromFile(dir / "missing.png"), nullptr);
    std::ofstream(dir / "bad.png") << "not a png at all";
    EXPECT_EQ(Texture::FromFile(dir / "bad.png"), nullptr);
}

TEST_F(DeviceTest, LightingFollowsTheMaterialAndTheWorldSpaceLight)
{
    REQUIRE_DISPLAY();
    dev->SetRenderState(RenderState::Lighting, 1);
    dev->SetRenderState(RenderState::Ambient, 0);
    Material m;
    m.diffuse = {1, 0, 0, 1};
    m.ambient = {1, 0, 0, 1};
    dev->SetMaterial(m);
    Light light;
    light.direction = {0, 0, 1}; // shining along +z, onto faces whose normal is -z
    light.diffuse = {1, 1, 1, 1};
    dev->SetLight(light);
    dev->LightEnable(true);
    const MeshVertex tri[3] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 0, 0}, {0, -1, 0.5f, 0, 0, -1, 0, 0}};
    const uint32_t idx[3] = {0, 1, 2};
    dev->DrawIndexed(Primitive::TriangleList, tri, 3, idx, 3);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFFFF0000u);
    // The light turned away leaves only the ambient part, here none.
    light.direction = {0, 0, -1};
    dev->SetLight(light);
    dev->DrawIndexed(Primitive::TriangleList, tri, 3, idx, 3);
    EXPECT_EQ(Pixel(kW / 2, kH / 4), 0xFF000000u);
}

// A state set again to the value it has is not sent again: what other code changed in OpenGL
// behind the device comes back with Reapply, and every change the device is given draws.
TEST_F(DeviceTest, MaterialsAndStatesDrawAsSetAcrossRepeatsAndReapply)
{
    REQUIRE_DISPLAY();
    dev->SetRenderState(RenderState::Lighting, 1);
    dev->SetRenderState(RenderState::Ambient, 0xFFFFFFFFu);
    const MeshVertex tri[3] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 0, 0}, {0, -1, 0.5f, 0, 0, -1, 0, 0}};
    const uint32_t idx[3] = {0, 1, 2};
    const auto lit = [](float r, float g, float b) {
        Material m;
        m.ambient = {r, g, b, 1};
        return m;
    };
    const GLfloat blue[4] = {0, 0, 1, 1};
    struct Case {
        const char* what;
        Material material;
        int outside;  // other code first sets in OpenGL: 0 nothing, 1 a blue material, 2 and no lighting
        bool reapply; // and the device is told
        Color expected;
    } cases[] = {
        {"a first material", lit(1, 0, 0), 0, false, 0xFFFF0000u},
        {"a changed material", lit(0, 1, 0), 0, false, 0xFF00FF00u},
        {"the same material again", lit(0, 1, 0), 0, false, 0xFF00FF00u},
        {"the same after outside code and Reapply", lit(0, 1, 0), 2, true, 0xFF00FF00u},
        {"a changed one after an outside material", lit(1, 0, 0), 1, false, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.outside >= 1) glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, blue);
        if (c.outside >= 2) glDisable(GL_LIGHTING);
        if (c.reapply) dev->Reapply();
        dev->SetRenderState(RenderState::Lighting, 1);
        dev->SetMaterial(c.material);
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
        dev->DrawIndexed(Primitive::TriangleList, tri, 3, idx, 3);
        EXPECT_EQ(Pixel(kW / 2, kH / 4), c.expected);
        dev->Reapply(); // what the outside code left is the device's again
    }
}

// The specular colour is added after texturing while specular light is on; off, nothing is.
TEST_F(DeviceTest, SpecularLightAddsAfterTheTextureOnlyWhileOn)
{
    REQUIRE_DISPLAY();
    const Color black = 0xFF000000u;
    const std::unique_ptr<Texture> texture = Texture::FromPixels(1, 1, &black);
    ASSERT_NE(texture, nullptr);
    dev->SetRenderState(RenderState::Lighting, 1);
    dev->SetRenderState(RenderState::Ambient, 0);
    Material m;
    m.diffuse = {1, 1, 1, 1};
    m.specular = {1, 1, 1, 1};
    m.power = 0; // a full highlight wherever the light falls
    dev->SetMaterial(m);
    Light light;
    light.direction = {0, 0, 1};
    light.diffuse = {1, 1, 1, 1};
    light.specular = {1, 1, 1, 1};
    dev->SetLight(light);
    dev->LightEnable(true);
    dev->SetTexture(texture.get());
    const MeshVertex tri[3] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 0, 0}, {0, -1, 0.5f, 0, 0, -1, 0, 0}};
    const uint32_t idx[3] = {0, 1, 2};
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        dev->SetRenderState(RenderState::SpecularEnable, on ? 1 : 0);
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
        dev->DrawIndexed(Primitive::TriangleList, tri, 3, idx, 3);
        // The black texture darkens the lit colour; only the highlight added after it shows.
        EXPECT_EQ(Pixel(kW / 2, kH / 4), on ? 0xFFFFFFFFu : 0xFF000000u);
    }
    dev->SetTexture(nullptr);
}

// A triangle with an index past the vertex array is left out; the others draw, whether the
// indices' least and greatest are worked out or given.
TEST_F(DeviceTest, TrianglesIndexingPastTheVerticesAreLeftOut)
{
    REQUIRE_DISPLAY();
    // The upper half's triangle, then one that would reach a vertex that is not there.
    const MeshVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 0, 0}, {0, 0, 0.5f, 0, 0, -1, 0, 0},
                             {0, -1, 0.5f, 0, 0, -1, 0, 0}};
    const uint32_t idx[6] = {0, 1, 2, 0, 1, 7};
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "given" : "worked out");
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
        if (given) dev->DrawIndexedRange(Primitive::TriangleList, v, 4, idx, 6, 0, 7);
        else dev->DrawIndexed(Primitive::TriangleList, v, 4, idx, 6);
        EXPECT_EQ(Pixel(kW / 2, kH / 8), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(kW / 2, kH * 7 / 8), 0xFF000000u);
    }
}

// The vertex arrays stay on from draw to draw: generated runs of coloured and mesh draws from a
// few vertex buffers (the same one again, another one, the other kind), with other code drawing
// in between (immediate mode in another colour, its own arrays) and Reapply after it, give the
// picture of every draw made by a device of its own.
TEST_F(DeviceTest, DrawsKeepTheirArraysAndColourOnlyWhileNothingElseChangesThem)
{
    REQUIRE_DISPLAY();
    std::mt19937 rng(TestSeed(7404));
    const auto number = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    std::vector<std::vector<ColorVertex>> coloured(3);
    std::vector<std::vector<MeshVertex>> meshes(3);
    for (auto& v : coloured)
        for (int i = 0; i < 6; ++i)
            v.push_back({uniform(-1, 1), uniform(-1, 1), uniform(0, 1), static_cast<Color>(0xFF000000u | (rng() & 0xFFFFFFu))});
    for (auto& v : meshes)
        for (int i = 0; i < 6; ++i)
            v.push_back({uniform(-1, 1), uniform(-1, 1), uniform(0, 1), 0, 0, -1, uniform(0, 1), uniform(0, 1)});
    const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    struct Step {
        int kind, buffer; // kind 0 coloured, 1 mesh, 2 other code
        Color colour;
    };
    std::vector<Step> steps;
    for (int i = 0; i < 200; ++i) {
        const Step s{number(0, 2), number(0, 2), static_cast<Color>(0xFF000000u | (rng() & 0xFFFFFFu))};
        steps.push_back(s);
        // Often the device's last draw again after the other code: its arrays must be set anew.
        const auto last = std::find_if(steps.rbegin(), steps.rend(), [](const Step& t) { return t.kind != 2; });
        if (s.kind == 2 && last != steps.rend() && number(0, 1) == 1) steps.push_back(*last);
    }
    dev->SetRenderState(RenderState::CullMode, CullNone);
    const auto run = [&](bool fresh) {
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
        for (const Step& s : steps) {
            std::optional<Device> own;
            if (fresh) {
                own.emplace(kW, kH, true);
                own->SetRenderState(RenderState::Lighting, 0);
                own->SetRenderState(RenderState::CullMode, CullNone);
            }
            Device& d = fresh ? *own : *dev;
            if (s.kind == 0) {
                d.Draw(Primitive::TriangleList, coloured[s.buffer].data(), 6);
            } else if (s.kind == 1) {
                d.DrawIndexed(Primitive::TriangleList, meshes[s.buffer].data(), 6, indices, 6);
            } else {
                const ColorVertex& v = coloured[s.buffer][0];
                glColor4ub(static_cast<GLubyte>(s.colour >> 16), static_cast<GLubyte>(s.colour >> 8),
                           static_cast<GLubyte>(s.colour), 255);
                glEnableClientState(GL_VERTEX_ARRAY);
                glVertexPointer(3, GL_FLOAT, sizeof(ColorVertex), &v.x);
                glDisableClientState(GL_NORMAL_ARRAY);
                glBegin(GL_TRIANGLES);
                glVertex3f(v.x, v.y, v.z);
                glVertex3f(v.x + 0.3f, v.y, v.z);
                glVertex3f(v.x, v.y + 0.3f, v.z);
                glEnd();
                d.Reapply();
            }
        }
        return dev->ReadPixels(0, 0, kW, kH);
    };
    const std::vector<Color> each = run(true);
    EXPECT_TRUE(run(false) == each);
    EXPECT_GT(std::count(each.begin(), each.end(), 0xFF000000u), 0);
    EXPECT_LT(std::count(each.begin(), each.end(), 0xFF000000u), kW * kH / 2) << "the draws cover the picture";
}

// A mesh drawn leaving out the triangles wholly beyond a side of the view volume gives the
// picture of the whole mesh drawn: generated meshes of two materials (one translucent, blended)
// spread about and through the view, seen from generated eyes, fields of view, far planes and
// world transforms; most views leave triangles out.
TEST_F(DeviceTest, MeshesDrawnInViewLeaveOutOnlyTrianglesThatDrawNoPixel)
{
    REQUIRE_DISPLAY();
    std::mt19937 rng(TestSeed(7405));
    const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    size_t given = 0, whole = 0;
    for (int k = 0; k < 30; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        auto data = std::make_shared<platform::MeshData>();
        const int faces = 300;
        for (int f = 0; f < faces; ++f) {
            const platform::MeshVec3 c{uniform(-200, 200), uniform(-50, 50), uniform(-200, 200)};
            const float size = uniform(0.5f, 40.0f);
            for (int v = 0; v < 3; ++v) {
                platform::MeshVertex mv;
                mv.pos = {c.x + uniform(-size, size), c.y + uniform(-size, size), c.z + uniform(-size, size)};
                mv.normal = {0, 1, 0};
                data->indices.push_back(static_cast<uint32_t>(data->vertices.size()));
                data->vertices.push_back(mv);
            }
            data->attributes.push_back(f % 3 == 0 ? 1 : 0);
        }
        data->materials.resize(2);
        data->materials[0].diffuse[0] = uniform(0, 1);
        data->materials[1].diffuse[2] = 1.0f;
        data->materials[1].diffuse[3] = 0.5f;
        const std::unique_ptr<Mesh> mesh = Mesh::FromData(data);
        ASSERT_NE(mesh, nullptr);
        dev->SetRenderState(RenderState::Lighting, 0);
        dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
        dev->SetRenderState(RenderState::SrcBlend, BlendSrcAlpha);
        dev->SetRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
        dev->SetRenderState(RenderState::CullMode, k % 2 == 0 ? CullNone : CullCounterClockwise);
        dev->SetTransform(TransformKind::Projection,
                          PerspectiveFovLH(uniform(0.2f, 2.0f), float(kW) / kH, 1.0f, uniform(30.0f, 500.0f)));
        dev->SetTransform(TransformKind::View, LookAtLH({uniform(-250, 250), uniform(-60, 120), uniform(-250, 250)},
                                                        {uniform(-100, 100), uniform(-30, 30), uniform(-100, 100)},
                                                        {0, 1, 0}));
        Matrix world = Matrix::Identity();
        world.m[0][0] = uniform(0.5f, 2.0f);
        world.m[2][2] = uniform(0.5f, 2.0f);
        world.m[3][0] = uniform(-20, 20);
        dev->SetTransform(TransformKind::World, world);
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
        mesh->Render(*dev);
        const std::vector<Color> all = dev->ReadPixels(0, 0, kW, kH);
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
        given += mesh->RenderInView(*dev);
        whole += faces;
        EXPECT_TRUE(dev->ReadPixels(0, 0, kW, kH) == all);
    }
    EXPECT_LT(given, whole * 3 / 4) << "a good part of the triangles lay outside the views";
    EXPECT_GT(given, 0u);
}

// A mesh that says every pixel it draws passes an alpha test draws the same picture with the
// test on as off: generated meshes of up to three materials side by side (diffuse alphas from 0
// to 1, some textured with generated images whose least alpha lies anywhere, one texel of it in
// any place), lit or not, against generated references. The land's own case, opaque textures
// at a diffuse alpha of a half against its reference, passes.
TEST_F(DeviceTest, MeshesPassingAnAlphaTestDrawAlikeWithoutIt)
{
    REQUIRE_DISPLAY();
    std::mt19937 rng(TestSeed(7406));
    const auto number = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    TempFolder dir;
    Light light;
    light.direction = {0, 0, 1};
    light.diffuse = {1, 1, 1, 1};
    dev->SetLight(light);
    dev->LightEnable(true);
    dev->SetStageState(StageState::ColorOp, OpModulate);
    dev->SetRenderState(RenderState::CullMode, CullNone);
    dev->SetRenderState(RenderState::AlphaFunc, CompareGreaterEqual);
    int passing = 0, cut = 0;
    for (int k = 0; k < 60; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const bool land = k == 0;
        auto data = std::make_shared<platform::MeshData>();
        data->folder = dir.Path();
        const int materials = land ? 3 : number(1, 3);
        for (int m = 0; m < materials; ++m) {
            platform::MeshMaterial mat;
            mat.diffuse[0] = number(0, 255) / 255.0f;
            mat.diffuse[3] = land ? 0.5f : std::vector<float>{0.0f, 0.3f, 0.5f, 1.0f, number(0, 255) / 255.0f}[number(0, 4)];
            if (land || number(0, 2) > 0) {
                Image img;
                img.width = number(1, 6);
                img.height = number(1, 6);
                const int least = land ? 255 : std::vector<int>{0, 0x66, 0xCC, 255, number(0, 255)}[number(0, 4)];
                for (int i = 0; i < img.width * img.height; ++i) {
                    const int alpha = number(least, 255), red = number(0, 255), green = number(0, 255);
                    img.pixels.push_back(MakeColor(alpha, red, green, 200));
                }
                img.pixels[number(0, img.width * img.height - 1)] =
                    MakeColor(static_cast<uint32_t>(least), 40, 80, 120);
                mat.texture = "t" + std::to_string(k) + "_" + std::to_string(m) + ".png";
                ASSERT_TRUE(WritePng(dir / mat.texture, img));
            }
            data->materials.push_back(mat);
        }
        // One full-height strip of two triangles a material, across the picture.
        for (int m = 0; m < materials; ++m) {
            const float x0 = -1.0f + 2.0f * m / materials, x1 = -1.0f + 2.0f * (m + 1) / materials;
            const uint32_t first = static_cast<uint32_t>(data->vertices.size());
            for (const auto& [x, y, u, v] : {std::array<float, 4>{x0, 1, 0, 0}, {x1, 1, 1, 0}, {x0, -1, 0, 1},
                                             {x1, -1, 1, 1}}) {
                platform::MeshVertex mv;
                mv.pos = {x, y, 0.5f};
                mv.normal = {0, 0, -1};
                mv.u = u;
                mv.v = v;
                data->vertices.push_back(mv);
            }
            for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) data->indices.push_back(first + i);
            data->attributes.push_back(static_cast<uint32_t>(m));
            data->attributes.push_back(static_cast<uint32_t>(m));
        }
        const std::unique_ptr<Mesh> mesh = Mesh::FromData(data);
        ASSERT_NE(mesh, nullptr);
        mesh->RestoreDeviceObjects();
        const int ref = land ? 0x66 : number(0, 255);
        dev->SetRenderState(RenderState::Lighting, land || number(0, 1) == 1);
        dev->SetRenderState(RenderState::AlphaRef, static_cast<uint32_t>(ref));
        const auto picture = [&](bool test) {
            dev->SetRenderState(RenderState::AlphaTestEnable, test);
            dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
            mesh->Render(*dev);
            dev->SetRenderState(RenderState::AlphaTestEnable, 0);
            return dev->ReadPixels(0, 0, kW, kH);
        };
        const bool same = picture(true) == picture(false);
        if (land) EXPECT_TRUE(mesh->PassesAlphaTest(ref));
        if (mesh->PassesAlphaTest(ref)) {
            ++passing;
            EXPECT_TRUE(same) << "reference " << ref;
        }
        if (!same) ++cut;
    }
    EXPECT_GT(passing, 5);
    EXPECT_GT(cut, 5) << "the test rejects pixels in a good part of the cases";
}
