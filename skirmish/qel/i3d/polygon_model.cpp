/*
 * Loads a model by file extension, then builds, finds and draws its meshes. The readers obtain
 * meshes through the virtual createMesh, so the model's class decides how they draw.
 */
#include "qel/i3d/polygon_model.h"

namespace qel {

namespace {
bool ends_with(const std::string& s, const char* tail)
{
    const std::string t(tail);
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // tail.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}
} // namespace

bool PolygonModel::load(const std::string& file_name)
{
    // Emptied before the extension is checked, so a failed load leaves no meshes.
    meshes.clear();
    mesh_names.clear();
    bool ok = false;
    if (ends_with(file_name, ".mqo"))
        ok = loadMqo(file_name);
    else if (ends_with(file_name, ".obj"))
        ok = loadObj(file_name);
    if (!ok) return false;
    buildMeshes();
    return true;
}

void PolygonModel::draw()
{
    for (const auto& m : meshes) m->draw();
}

MeshPtr PolygonModel::findMesh(const std::string& name) const
{
    for (std::size_t i = 0; i < meshes.size(); ++i)
        if (mesh_names[i] == name) return meshes[i];
    return nullptr;
}

MeshPtr PolygonModel::meshAt(unsigned i) const
{
    if (i >= meshes.size()) return nullptr;
    return meshes[i];
}

void PolygonModel::addMesh(boost::intrusive_ptr<Mesh> mesh, const std::string& name)
{
    meshes.push_back(std::move(mesh));
    mesh_names.push_back(name);
}

void PolygonModel::buildMeshes()
{
    for (const auto& m : meshes) m->build();
}

// A new mesh starts at count zero; the returned pointer takes the first reference.
boost::intrusive_ptr<Mesh> PolygonModel::createMesh() { return new Mesh; }

boost::intrusive_ptr<Mesh> VertexArrayPolygonModel::createMesh() { return new VertexArrayMesh; }

std::unique_ptr<IPolygonModel> create_polygon_model() { return std::make_unique<VertexArrayPolygonModel>(); }

} // namespace qel
