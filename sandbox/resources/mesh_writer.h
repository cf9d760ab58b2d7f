#pragma once
// Builds small triangle meshes and writes them as text ".x" files.
// Front faces are clockwise seen from outside: the outward normal is (B - A) x (C - A)
// in the sandbox's left-handed, y-up coordinates.

#include <array>
#include <string>
#include <vector>

namespace resgen {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
Vec3 Cross(Vec3 a, Vec3 b);
Vec3 Unit(Vec3 a);

struct Material {
    float diffuse[4] = {1, 1, 1, 1};
    float power = 10.0f;
    float specular[3] = {0.3f, 0.3f, 0.3f};
    float emissive[3] = {0, 0, 0};
    std::string texture; // empty: none
};

Material Colour(float r, float g, float b, float a = 1.0f);

struct Vertex {
    Vec3 pos, normal;
    float u = 0, v = 0;
};

class MeshBuilder {
public:
    int AddMaterial(const Material& m);
    int AddVertex(Vec3 pos, Vec3 normal, float u = 0, float v = 0);
    void Triangle(int a, int b, int c, int material);
    // Flat triangle and quad (corners clockwise seen from the front).
    void FlatTriangle(Vec3 a, Vec3 b, Vec3 c, int material);
    void FlatQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, int material);

    // Primitives, centred on `at`.
    void Box(Vec3 at, Vec3 size, int material);
    // Axis y; caps of radius r at y = at.y +- h/2.
    void Cylinder(Vec3 at, float r, float h, int segments, int sideMaterial, int capMaterial);
    // Ring tube around the y axis between radii inner..outer, height h.
    void Tube(Vec3 at, float inner, float outer, float h, int segments, int material);
    void Sphere(Vec3 at, float r, int rings, int segments, int material, int stripeMaterial = -1);
    // Cone along the y axis: base circle at y = at.y, apex at y = at.y + length (length may be negative).
    void Cone(Vec3 at, float r, float length, int segments, int material);
    // Torus in the xy plane (facing z): ring radius R, tube radius r.
    void TorusXY(float R, float r, int segments, int sides, int material);
    // Flat disc in the xy plane facing -z (towards a camera looking along +z).
    void DiscXY(float r, int segments, int material);

    std::string ToText(const std::string& name) const;
    bool Write(const std::string& path, const std::string& name) const;

    size_t VertexCount() const { return vertices_.size(); }
    size_t FaceCount() const { return faces_.size(); }

private:
    std::vector<Material> materials_;
    std::vector<Vertex> vertices_;
    std::vector<std::array<int, 3>> faces_;
    std::vector<int> faceMaterials_;
};

} // namespace resgen
