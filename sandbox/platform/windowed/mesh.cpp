/*
 * Turns mesh data into arrays ready for drawing and draws them range by range, each with its
 * material. The constructor builds vertices, sorted indices, ranges and materials once, while
 * textures are loaded and dropped separately as the device comes and goes. Both drawing methods
 * end in RenderRanges; RenderInView first marks in outside_ where each vertex lies. That scratch
 * memory changes even in const calls, so one mesh must not be drawn in view from two threads at
 * once.
 */
#include "platform/windowed/mesh.h"

#include "platform/paths.h"
#include "platform/windowed/device.h"
#include "platform/windowed/texture.h"
#include "platform/xfile_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gfx {

std::unique_ptr<Mesh> Mesh::Create(const std::string& path, std::string* error)
{
    auto data = std::make_shared<platform::MeshData>();
    const platform::ReadResult read = platform::LoadXFile(path, data.get());
    // Assigned whether or not the read succeeded, so text left from an earlier call is replaced.
    if (error != nullptr) *error = read.message;
    if (!read) return nullptr;
    return FromData(std::move(data));
}

std::unique_ptr<Mesh> Mesh::FromData(std::shared_ptr<const platform::MeshData> data)
{
    if (!data) return nullptr;
    return std::unique_ptr<Mesh>(new Mesh(std::move(data)));
}

Mesh::Mesh(std::shared_ptr<const platform::MeshData> data) : data_(std::move(data))
{
    vertices_.reserve(data_->vertices.size());
    for (const platform::MeshVertex& v : data_->vertices)
        vertices_.push_back({v.pos.x, v.pos.y, v.pos.z, v.normal.x, v.normal.y, v.normal.z, v.u, v.v});
    // The box starts at the first vertex, not at zero: a mesh reaching from x 5 to 9 gets least x
    // 5.
    if (!vertices_.empty()) least_ = greatest_ = {vertices_[0].x, vertices_[0].y, vertices_[0].z};
    for (const MeshVertex& v : vertices_) {
        least_ = {std::min(least_.x, v.x), std::min(least_.y, v.y), std::min(least_.z, v.z)};
        greatest_ = {std::max(greatest_.x, v.x), std::max(greatest_.y, v.y), std::max(greatest_.z, v.z)};
    }
    // The sorted copy leaves data_ in file order. Its indices are used with the vertices of data_,
    // so the sort may reorder faces but must not renumber vertices.
    const platform::MeshData sorted = data_->SortedByAttribute();
    indices_ = sorted.indices;
    ranges_ = sorted.AttributeTable();
    for (const platform::AttributeRange& r : ranges_) {
        // Faces become indices three at a time: faceStart 4 and faceCount 2 cover indices 12 up to
        // 18, cut to 15 if only 15 exist.
        const size_t begin = std::min<size_t>(static_cast<size_t>(r.faceStart) * 3, indices_.size());
        const size_t end = std::min<size_t>(begin + static_cast<size_t>(r.faceCount) * 3, indices_.size());
        IndexSpan span;
        if (begin < end) {
            const auto [least, greatest] = std::minmax_element(indices_.begin() + begin, indices_.begin() + end);
            span = {*least, *greatest};
        }
        // Pushed for an empty range too, as 0 and 0, because RenderRanges reads spans_ by the
        // index of the range.
        spans_.push_back(span);
    }
    for (const platform::MeshMaterial& m : data_->materials) {
        Material g;
        g.diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]};
        g.ambient = g.diffuse;
        g.specular = {m.specular[0], m.specular[1], m.specular[2], 1.0f};
        g.emissive = {m.emissive[0], m.emissive[1], m.emissive[2], 1.0f};
        g.power = m.power;
        materials_.push_back(g);
    }
    // One null slot per material, so textures_[i] can be read before any texture is loaded.
    textures_.resize(materials_.size());
}

Mesh::~Mesh() = default;

void Mesh::RestoreDeviceObjects()
{
    for (size_t i = 0; i < materials_.size(); ++i) {
        // Dropped before the search, so a texture that no longer loads leaves null instead of the
        // old one.
        textures_[i].reset();
        const std::string& name = data_->materials[i].texture;
        if (name.empty()) continue;
        // Beside the mesh file first, then from the current folder.
        std::string why = "cannot find the texture " + name;
        for (const std::string& candidate : {platform::JoinPath(data_->folder, name), name})
            if (const auto file = platform::ResolvePath(candidate)) {
                // A file that is found but does not load lets the loop go on to the next
                // candidate.
                textures_[i] = Texture::FromFile(*file, &why);
                if (textures_[i]) break;
            }
        if (!textures_[i] && !toldTextures_) std::fprintf(stderr, "%s\n", why.c_str());
    }
    toldTextures_ = true; // once for a mesh, not at every reset of the device
}

void Mesh::InvalidateDeviceObjects()
{
    for (auto& t : textures_) t.reset();
}

Material* Mesh::MaterialAt(int i)
{
    return i >= 0 && i < NumMaterials() ? &materials_[static_cast<size_t>(i)] : nullptr;
}

const Material* Mesh::MaterialAt(int i) const
{
    return i >= 0 && i < NumMaterials() ? &materials_[static_cast<size_t>(i)] : nullptr;
}

bool Mesh::PassesAlphaTest(int ref) const
{
    for (size_t i = 0; i < materials_.size(); ++i) {
        // Two steps of 8 bits to spare for the rounding of filtering and modulating.
        const float texture = textures_[i] ? static_cast<float>(textures_[i]->LeastAlpha()) / 255.0f : 1.0f;
        // With ref 8 the product must reach 10/255: diffuse alpha 0.5 and a least texture alpha of
        // 30 give 15/255 and pass, while 16 gives 8/255 and fails. The negated comparison also
        // makes a value that is not a number fail.
        if (!(std::clamp(materials_[i].diffuse.a, 0.0f, 1.0f) * texture >= (static_cast<float>(ref) + 2.0f) / 255.0f))
            return false;
    }
    return true;
}

void Mesh::Render(Device& device, bool opaque, bool alpha) const { RenderRanges(device, opaque, alpha, false); }

size_t Mesh::RenderInView(Device& device) const
{
    // Clip coordinates of the program's convention: x and y within -w..w, depth within 0..w.
    const Matrix m = device.GetTransform(TransformKind::World) * device.GetTransform(TransformKind::View) *
                     device.GetTransform(TransformKind::Projection);
    outside_.resize(vertices_.size());
    for (size_t i = 0; i < vertices_.size(); ++i) {
        const MeshVertex& v = vertices_[i];
        float c[4];
        // The vertex is a row vector with w taken as 1, so row 3 of the matrix is added as the
        // translation.
        for (int k = 0; k < 4; ++k) c[k] = v.x * m.m[0][k] + v.y * m.m[1][k] + v.z * m.m[2][k] + m.m[3][k];
        // A side counts only when the vertex lies clearly beyond it, past any rounding of the
        // pipeline's own transform; a vertex not a number lies beyond none.
        const float margin = 1e-3f * (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3])) + 1e-6f;
        // One bit per side: 1 right, 2 left, 4 top, 8 bottom, 16 near, 32 far. For x 10.005, y 0,
        // depth 5 and w 10 the margin is about 0.025, so the vertex still counts as inside; x 11
        // sets bit 1.
        uint8_t sides = 0;
        if (c[3] - c[0] < -margin) sides |= 1;
        if (c[3] + c[0] < -margin) sides |= 2;
        if (c[3] - c[1] < -margin) sides |= 4;
        if (c[3] + c[1] < -margin) sides |= 8;
        if (c[2] < -margin) sides |= 16;
        if (c[3] - c[2] < -margin) sides |= 32;
        outside_[i] = sides;
    }
    return RenderRanges(device, true, true, true);
}

size_t Mesh::RenderRanges(Device& device, bool opaque, bool alpha, bool inView) const
{
    size_t triangles = 0;
    static const Material kWhite{{1, 1, 1, 1}, {1, 1, 1, 1}, {}, {}, 0.0f};
    // Opaque ranges come first so that translucent ones blend over what is already drawn.
    for (int pass = 0; pass < 2; ++pass) {
        if ((pass == 0 && !opaque) || (pass == 1 && !alpha)) continue;
        for (size_t k = 0; k < ranges_.size(); ++k) {
            const platform::AttributeRange& r = ranges_[k];
            // A range whose attribId has no material is drawn in plain white, in the opaque pass.
            const Material* m = MaterialAt(static_cast<int>(r.attribId));
            // Read at each draw, so a caller's change of diffuse alpha moves the range to the
            // other pass.
            const bool translucent = m != nullptr && m->diffuse.a != 1.0f;
            if (translucent != (pass == 1)) continue;
            device.SetMaterial(m != nullptr ? *m : kWhite);
            device.SetTexture(m != nullptr ? textures_[r.attribId].get() : nullptr);
            const uint32_t* indices = indices_.data() + static_cast<size_t>(r.faceStart) * 3;
            const size_t count = static_cast<size_t>(r.faceCount) * 3;
            if (!inView) {
                device.DrawIndexedRange(Primitive::TriangleList, vertices_.data(), vertices_.size(), indices, count,
                                        spans_[k].least, spans_[k].greatest);
                triangles += count / 3;
                continue;
            }
            // The triangles in their order, without those wholly beyond one side; an index past
            // the vertices keeps its triangle, for the device to leave out.
            inView_.clear();
            const auto sides = [&](uint32_t i) { return i < outside_.size() ? outside_[i] : uint8_t{0}; };
            // The AND keeps only sides that all three corners lie beyond. Corners marked 1, 3 and
            // 1 leave 1 and the triangle is dropped; 1, 2 and 4 leave 0 and it is kept, even if it
            // should miss the view.
            for (size_t t = 0; t + 3 <= count; t += 3)
                if ((sides(indices[t]) & sides(indices[t + 1]) & sides(indices[t + 2])) == 0)
                    inView_.insert(inView_.end(), indices + t, indices + t + 3);
            triangles += inView_.size() / 3;
            // With nothing dropped, the stored indices and their known span serve as they are. The
            // span was not worked out for a shortened list, which therefore goes through
            // DrawIndexed.
            if (inView_.size() == count)
                device.DrawIndexedRange(Primitive::TriangleList, vertices_.data(), vertices_.size(), indices, count,
                                        spans_[k].least, spans_[k].greatest);
            else if (!inView_.empty())
                device.DrawIndexed(Primitive::TriangleList, vertices_.data(), vertices_.size(), inView_.data(),
                                   inView_.size());
        }
    }
    // Keeps the last range's texture from staying set for whatever is drawn next.
    device.SetTexture(nullptr);
    return triangles;
}

} // namespace gfx
