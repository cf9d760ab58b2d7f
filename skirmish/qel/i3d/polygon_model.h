#pragma once
// Polygon models: named lists of triangle meshes read from ".obj" or ".mqo" files.

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

#include "qel/i3d/mesh.h"

namespace qel {

class IPolygonModel {
public:
    virtual ~IPolygonModel() = default;
    // Empties the model, reads the file by its extension (".obj" or ".mqo", case-sensitive) and
    // builds its meshes; false when the extension is neither or the file does not open.
    virtual bool load(const std::string& file_name) = 0;
    virtual void draw() = 0;
    virtual unsigned meshCount() const = 0;
    // The first mesh of that name (case-sensitive), null when none.
    virtual MeshPtr findMesh(const std::string& name) const = 0;
    // The mesh at position i, null when i is not below meshCount().
    virtual MeshPtr meshAt(unsigned i) const = 0;
};

class PolygonModel : public IPolygonModel {
public:
    bool load(const std::string& file_name) override;
    void draw() override;
    unsigned meshCount() const override { return static_cast<unsigned>(meshes.size()); }
    MeshPtr findMesh(const std::string& name) const override;
    MeshPtr meshAt(unsigned i) const override;

    virtual void addMesh(boost::intrusive_ptr<Mesh> mesh, const std::string& name);
    virtual void buildMeshes();
    // A new, empty mesh of the kind this model draws.
    virtual boost::intrusive_ptr<Mesh> createMesh();

    // The readers add the file's meshes; false only when the file does not open. One model is
    // read at a time.
    // Every named group of a Wavefront file becomes a mesh.
    bool loadObj(const std::string& file_name);
    // Every Object chunk becomes a mesh.
    bool loadMqo(const std::string& file_name);

    // Kept in step: the name at a position belongs to the mesh at that position.
    std::vector<boost::intrusive_ptr<Mesh>> meshes;
    std::vector<std::string> mesh_names;
};

// A polygon model whose meshes draw with vertex arrays.
class VertexArrayPolygonModel : public PolygonModel {
public:
    ~VertexArrayPolygonModel() override = default;
    boost::intrusive_ptr<Mesh> createMesh() override;
};

std::unique_ptr<IPolygonModel> create_polygon_model();

} // namespace qel
