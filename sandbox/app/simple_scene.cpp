/*
 * Draws the land and then the chips with one shared set of render states. The land's vertices and
 * textures are converted once and kept until the global land mesh changes, while chips are read
 * from the world on each call and drawn as one shared unit box, scaled and posed per chip. Both
 * passes set their own world transform and material, and the land pass leaves no texture bound for
 * the chips. The cached textures tie the scene to the device, so Release has to run before the
 * device goes.
 */
#include "app/simple_scene.h"

#include "platform/mesh_data.h"
#include "platform/paths.h"
#include "world/land_loader.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {


// The clamp comes before the cast because converting a float outside the target's range is
// undefined; fractions are cut off, so 127.9 gives 127 and -3 gives 0.
uint32_t Byte(float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); }

gfx::ColorValue Rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }

// A unit box (-0.5..0.5) as 12 triangles with face normals.
const std::vector<gfx::MeshVertex>& UnitBox()
{
    // Built on the first call and shared afterwards: 3 axes x 2 sides x 6 vertices = 36, with no
    // vertex shared between triangles.
    static const std::vector<gfx::MeshVertex> box = [] {
        std::vector<gfx::MeshVertex> v;
        for (int axis = 0; axis < 3; ++axis) {
            for (float side : {-0.5f, 0.5f}) {
                gfx::MeshVertex c[4];
                const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
                for (int k = 0; k < 4; ++k) {
                    float p[3], n[3] = {0, 0, 0};
                    p[axis] = side;
                    // The other two axes follow cyclically. For axis 1 and side 0.5, corner 0 has
                    // y = 0.5, z = -0.5 and x = -0.5, and its normal is (0, 1, 0).
                    p[(axis + 1) % 3] = corners[k][0];
                    p[(axis + 2) % 3] = corners[k][1];
                    n[axis] = side * 2.0f;
                    c[k] = {p[0], p[1], p[2], n[0], n[1], n[2], 0, 0};
                }
                // Two triangles share the diagonal 0-2. The corner order is the same for both
                // sides of an axis, so opposite faces wind opposite ways when seen from outside.
                for (int k : {0, 1, 2, 0, 2, 3}) v.push_back(c[k]);
            }
        }
        return v;
    }();
    return box;
}

} // namespace

void SimpleScene::Draw(gfx::Device& device, const world::CWorld& world, const world::CVector3& fogColour,
                       float far)
{
    const gfx::Color fog = gfx::MakeColor(255, Byte(fogColour.x), Byte(fogColour.y), Byte(fogColour.z));
    device.SetRenderState(gfx::RenderState::Lighting, 1);
    // The chip matrices contain a scale, which would change the length of the normals and with it
    // the brightness.
    device.SetRenderState(gfx::RenderState::NormalizeNormals, 1);
    // The unit box does not wind its faces consistently, so culling either way would remove some
    // of its outer faces.
    device.SetRenderState(gfx::RenderState::CullMode, gfx::CullNone);
    device.SetRenderState(gfx::RenderState::FogEnable, 1);
    device.SetRenderState(gfx::RenderState::FogColor, fog);
    // The fog begins halfway: with far = 400 it starts at 200 and is full at 400.
    device.SetRenderStateF(gfx::RenderState::FogStart, far * 0.5f);
    device.SetRenderStateF(gfx::RenderState::FogEnd, far);
    device.SetTexture(nullptr);
    device.SetStageState(gfx::StageState::ColorOp, gfx::OpModulate);
    device.SetStageState(gfx::StageState::AddressU, gfx::AddressWrap);
    device.SetStageState(gfx::StageState::AddressV, gfx::AddressWrap);
    device.SetStageState(gfx::StageState::MinFilter, gfx::FilterLinear);
    device.SetStageState(gfx::StageState::MagFilter, gfx::FilterLinear);

    DrawLand(device);
    DrawChips(device, world);
    // Only the fog is switched off again; the other states set above stay as they are for whatever
    // draws next.
    device.SetRenderState(gfx::RenderState::FogEnable, 0);
}

void SimpleScene::DrawLand(gfx::Device& device)
{
    // The cache is keyed on the mesh pointer, so a mesh edited in place would not be noticed.
    // Holding land_ keeps the old mesh alive, so a new one cannot appear at the same address.
    if (world::g_pLandMesh != land_) {
        // Has to come before the assignment, since Release also resets land_.
        Release();
        land_ = world::g_pLandMesh;
        if (land_) {
            for (const platform::MeshVertex& v : land_->vertices)
                landVertices_.push_back({v.pos.x, v.pos.y, v.pos.z, v.normal.x, v.normal.y, v.normal.z, v.u, v.v});
            for (const platform::MeshMaterial& m : land_->materials) {
                std::unique_ptr<gfx::Texture> texture;
                if (!m.texture.empty())
                    if (const auto file = platform::ResolvePath(platform::JoinPath(land_->folder, m.texture)))
                        texture = gfx::Texture::FromFile(*file);
                // Pushed even when null, for a material without a texture name or resolved file,
                // so that the index stays equal to the material's.
                landTextures_.push_back(std::move(texture));
            }
        }
    }
    if (!land_ || landVertices_.empty()) return;
    device.SetTransform(gfx::TransformKind::World, gfx::Matrix::Identity());
    for (const platform::AttributeRange& r : land_->AttributeTable()) {
        gfx::Material m;
        // A range whose attribute has no material is still drawn, in mid grey and without a
        // texture.
        if (r.attribId < land_->materials.size()) {
            const float* d = land_->materials[r.attribId].diffuse;
            m.diffuse = m.ambient = Rgb(d[0], d[1], d[2]);
        } else {
            m.diffuse = m.ambient = Rgb(0.5f, 0.5f, 0.5f);
        }
        device.SetMaterial(m);
        device.SetTexture(r.attribId < landTextures_.size() ? landTextures_[r.attribId].get() : nullptr);
        // Ranges count faces and the index buffer counts corners: faceStart 10 begins at index 30.
        device.DrawIndexed(gfx::Primitive::TriangleList, landVertices_.data(), landVertices_.size(),
                           land_->indices.data() + static_cast<size_t>(r.faceStart) * 3,
                           static_cast<size_t>(r.faceCount) * 3);
    }
    device.SetTexture(nullptr);
}

void SimpleScene::Release()
{
    land_.reset();
    landVertices_.clear();
    landTextures_.clear();
}

void SimpleScene::DrawChips(gfx::Device& device, const world::CWorld& world)
{
    const std::vector<gfx::MeshVertex>& box = UnitBox();
    // The box has no shared vertices, so its index list is simply 0 to 35.
    std::vector<uint32_t> indices(box.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
    for (int i = 0; i < world.m_nChips; ++i) {
        const world::CChip& c = *world.m_apChips[i];
        // The colour is a 0xRRGGBB number held in a float, which is exact for whole numbers of 24
        // bits. 16711680 gives red 255, green 0 and blue 0.
        const uint32_t rgb = static_cast<uint32_t>(std::clamp(c.m_fColour, 0.0f, 16777215.0f));
        gfx::Material m;
        m.diffuse = m.ambient =
            Rgb(static_cast<float>((rgb >> 16) & 255) / 255.0f, static_cast<float>((rgb >> 8) & 255) / 255.0f,
                static_cast<float>(rgb & 255) / 255.0f);
        device.SetMaterial(m);
        // The scale is the leftmost factor of the product, so it acts first, along the shape's own
        // axes, before either rotation.
        gfx::Matrix scale = gfx::Matrix::Identity();
        scale.m[0][0] = c.m_vSize.x;
        scale.m[1][1] = c.m_vSize.y;
        scale.m[2][2] = c.m_vSize.z;
        // The shape's own initial orientation (a wheel stands in its plane) comes before the pose.
        device.SetTransform(gfx::TransformKind::World, scale * gfx::Matrix::FromFloats(&c.m_mInitial.m[0][0]) *
                                                           gfx::Matrix::FromFloats(&c.m_mWorld.m[0][0]));
        device.DrawIndexed(gfx::Primitive::TriangleList, box.data(), box.size(), indices.data(), indices.size());
    }
}

} // namespace app
