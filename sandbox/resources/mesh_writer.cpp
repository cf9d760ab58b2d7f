/*
 * Builds solids as indexed triangle lists and turns them into text. A shape method works out
 * corner positions, stores them through AddVertex and joins the returned indices through Triangle,
 * directly or by way of the flat helpers. Calls append to the same lists, so one builder can hold
 * several shapes. Neighbouring facets store their own copies of a shared corner, each with its own
 * normal and texture coordinates. ToText only reads the lists, and Write sends its text to a file.
 */
#include "mesh_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace resgen {

namespace {
constexpr float kTau = 6.2831853f;

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void AppendF(std::string& out, const char* fmt, double a, double b, double c)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    out += buf;
}

std::string Num(float v)
{
    char buf[32];
    // The comparison also holds for -0.0, which is then replaced by 0.0 and prints as 0.000000
    // instead of -0.000000.
    std::snprintf(buf, sizeof buf, "%.6f", v == 0.0f ? 0.0f : v);
    return buf;
}
} // namespace

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Unit(Vec3 a)
{
    const float l = std::sqrt(Dot(a, a));
    // A zero vector is returned as it is, which avoids a division by zero.
    return l > 0 ? a * (1.0f / l) : a;
}

Material Colour(float r, float g, float b, float a)
{
    Material m;
    m.diffuse[0] = r;
    m.diffuse[1] = g;
    m.diffuse[2] = b;
    m.diffuse[3] = a;
    return m;
}

int MeshBuilder::AddMaterial(const Material& m)
{
    materials_.push_back(m);
    return static_cast<int>(materials_.size()) - 1;
}

int MeshBuilder::AddVertex(Vec3 pos, Vec3 normal, float u, float v)
{
    // The normal may have any length, so callers can pass a raw cross product.
    vertices_.push_back({pos, Unit(normal), u, v});
    return static_cast<int>(vertices_.size()) - 1;
}

void MeshBuilder::Triangle(int a, int b, int c, int material)
{
    // Both lists must grow together: entry i of faceMaterials_ belongs to face i. Indices are
    // stored as given, so a, b and c must come from AddVertex.
    faces_.push_back({a, b, c});
    faceMaterials_.push_back(material);
}

namespace {
// Orders (b, c) so that the face's normal points along `want`; false for a degenerate face.
bool Orient(Vec3 a, Vec3& b, Vec3& c, Vec3 want, bool* swapped)
{
    const Vec3 n = Cross(b - a, c - a);
    // This is a squared length, so a triangle counts as degenerate when twice its area is under
    // 1e-7. The corners and *swapped then stay untouched.
    if (Dot(n, n) < 1e-14f) return false;
    *swapped = Dot(n, want) < 0;
    // Exchanging two corners reverses the cross product. Callers must read b and c after the call,
    // because they may have traded places.
    if (*swapped) std::swap(b, c);
    return true;
}
} // namespace

void MeshBuilder::FlatTriangle(Vec3 a, Vec3 b, Vec3 c, int material)
{
    const Vec3 n = Cross(b - a, c - a);
    if (Dot(n, n) < 1e-14f) return;
    // Arguments may be evaluated in any order, but the winding holds because each index comes from
    // its own call.
    Triangle(AddVertex(a, n), AddVertex(b, n), AddVertex(c, n), material);
}

void MeshBuilder::FlatQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, int material)
{
    // The normal comes from a, b and c alone, so d must lie in their plane. The quad is split
    // along a-c.
    const Vec3 n = Cross(b - a, c - a);
    const int ia = AddVertex(a, n, 0, 1), ib = AddVertex(b, n, 0, 0);
    const int ic = AddVertex(c, n, 1, 0), id = AddVertex(d, n, 1, 1);
    Triangle(ia, ib, ic, material);
    Triangle(ia, ic, id, material);
}

void MeshBuilder::Box(Vec3 at, Vec3 size, int material)
{
    const Vec3 h = size * 0.5f;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // The face's up direction is y for the four sides and z for top and bottom, where y would
        // be parallel to n and the cross product zero.
        const Vec3 v0 = std::fabs(n.y) < 0.5f ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
        const Vec3 u0 = Cross(n, v0);
        const Vec3 scale = h;
        auto scaled = [&](Vec3 d) { return Vec3{d.x * scale.x, d.y * scale.y, d.z * scale.z}; };
        // For size (2,4,6), h is (1,2,3); the +x face gets u = (0,0,3) and v = (0,2,0). As u0 is n
        // x v0, the corner order below makes FlatQuad's normal point along n.
        const Vec3 c = at + scaled(n), u = scaled(u0), v = scaled(v0);
        FlatQuad(c - u - v, c - u + v, c + u + v, c + u - v, material);
    }
}

void MeshBuilder::Cylinder(Vec3 at, float r, float h, int segments, int sideMaterial, int capMaterial)
{
    const float y0 = at.y - h * 0.5f, y1 = at.y + h * 0.5f;
    for (int i = 0; i < segments; ++i) {
        const float t0 = kTau * i / segments, t1 = kTau * (i + 1) / segments;
        const Vec3 n0{std::cos(t0), 0, std::sin(t0)}, n1{std::cos(t1), 0, std::sin(t1)};
        const Vec3 p0 = at + n0 * r, p1 = at + n1 * r;
        // Radial normals match across a seam, so the wall shades smoothly. With 4 segments, i = 1
        // spans u from 0.25 to 0.5; the last segment ends at u = 1 on its own vertices.
        const int a = AddVertex({p0.x, y0, p0.z}, n0, float(i) / segments, 1);
        const int b = AddVertex({p0.x, y1, p0.z}, n0, float(i) / segments, 0);
        const int c = AddVertex({p1.x, y1, p1.z}, n1, float(i + 1) / segments, 0);
        const int d = AddVertex({p1.x, y0, p1.z}, n1, float(i + 1) / segments, 1);
        Triangle(a, b, c, sideMaterial);
        Triangle(a, c, d, sideMaterial);
        // Caps: (centre, p1, p0) faces +y, (centre, p0, p1) faces -y.
        FlatTriangle({at.x, y1, at.z}, {p1.x, y1, p1.z}, {p0.x, y1, p0.z}, capMaterial);
        FlatTriangle({at.x, y0, at.z}, {p0.x, y0, p0.z}, {p1.x, y0, p1.z}, capMaterial);
    }
}

void MeshBuilder::Tube(Vec3 at, float inner, float outer, float h, int segments, int material)
{
    const float y0 = at.y - h * 0.5f, y1 = at.y + h * 0.5f;
    for (int i = 0; i < segments; ++i) {
        const float t0 = kTau * i / segments, t1 = kTau * (i + 1) / segments;
        const Vec3 n0{std::cos(t0), 0, std::sin(t0)}, n1{std::cos(t1), 0, std::sin(t1)};
        for (int side = 0; side < 2; ++side) {
            const float r = side == 0 ? outer : inner;
            const Vec3 p0 = at + n0 * r, p1 = at + n1 * r;
            // The inner wall faces the axis, so its normals are negated here and its triangles
            // below take the reverse winding.
            const Vec3 m0 = side == 0 ? n0 : n0 * -1.0f, m1 = side == 0 ? n1 : n1 * -1.0f;
            const int a = AddVertex({p0.x, y0, p0.z}, m0), b = AddVertex({p0.x, y1, p0.z}, m0);
            const int c = AddVertex({p1.x, y1, p1.z}, m1), d = AddVertex({p1.x, y0, p1.z}, m1);
            if (side == 0) {
                Triangle(a, b, c, material);
                Triangle(a, c, d, material);
            } else {
                Triangle(a, c, b, material);
                Triangle(a, d, c, material);
            }
        }
        const Vec3 i0 = at + n0 * inner, i1 = at + n1 * inner, o0 = at + n0 * outer, o1 = at + n1 * outer;
        for (float y : {y0, y1}) {
            Vec3 a{i0.x, y, i0.z}, b{o0.x, y, o0.z}, c{o1.x, y, o1.z}, d{i1.x, y, i1.z};
            const Vec3 want{0, y == y1 ? 1.0f : -1.0f, 0};
            bool swapped = false;
            if (Orient(a, b, c, want, &swapped)) FlatTriangle(a, b, c, material);
            Vec3 a2{i0.x, y, i0.z}, c2{o1.x, y, o1.z};
            // Uses fresh copies of the corners, because the first Orient may have exchanged b and
            // c. With inner = 0, d coincides with a2 and the triangle is dropped.
            if (Orient(a2, c2, d, want, &swapped)) FlatTriangle(a2, c2, d, material);
        }
    }
}

void MeshBuilder::Sphere(Vec3 at, float r, int rings, int segments, int material, int stripeMaterial)
{
    auto point = [&](int ring, int seg, Vec3* n) {
        const float phi = 3.1415927f * ring / rings, theta = kTau * seg / segments;
        *n = {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
        return at + *n * r;
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int seg = 0; seg < segments; ++seg) {
            Vec3 na, nb, nc, nd;
            const Vec3 a = point(ring + 1, seg, &na), b = point(ring, seg, &nb);
            const Vec3 c = point(ring, seg + 1, &nc), d = point(ring + 1, seg + 1, &nd);
            // Pairs of segments alternate: with 8 segments, 2, 3, 6 and 7 get the stripe. A
            // negative stripeMaterial turns stripes off.
            const int m = (stripeMaterial >= 0 && (seg / 2) % 2 == 1) ? stripeMaterial : material;
            const float u0 = float(seg) / segments, u1 = float(seg + 1) / segments;
            const float v0 = float(ring) / rings, v1 = float(ring + 1) / rings;
            const int ia = AddVertex(a, na, u0, v1), ib = AddVertex(b, nb, u0, v0);
            const int ic = AddVertex(c, nc, u1, v0), id = AddVertex(d, nd, u1, v1);
            // In the first ring b and c meet at the pole, in the last a and d do, so the collapsed
            // triangle is left out. 8 rings of 12 segments give 2 * 12 * 7 = 168 faces.
            if (ring != 0) Triangle(ia, ib, ic, m);
            if (ring != rings - 1) Triangle(ia, ic, id, m);
        }
    }
}

void MeshBuilder::Cone(Vec3 at, float r, float length, int segments, int material)
{
    const Vec3 apex = at + Vec3{0, length, 0};
    // Carries the side of the apex into the normals. For r = 3 and length = 4 the side normal is
    // 0.8 outwards and 0.6 up, at right angles to the slope from (3,0) to (0,4).
    const float dir = length >= 0 ? 1.0f : -1.0f;
    for (int i = 0; i < segments; ++i) {
        const float t0 = kTau * i / segments, t1 = kTau * (i + 1) / segments;
        const Vec3 n0{std::cos(t0), 0, std::sin(t0)}, n1{std::cos(t1), 0, std::sin(t1)};
        Vec3 p0 = at + n0 * r, p1 = at + n1 * r;
        // Side normals lean towards the apex.
        const Vec3 s0 = Unit(n0 * std::fabs(length) + Vec3{0, dir * r, 0});
        const Vec3 s1 = Unit(n1 * std::fabs(length) + Vec3{0, dir * r, 0});
        Vec3 b = p1, c = apex;
        bool swapped = false;
        if (Orient(p0, b, c, n0 + n1, &swapped)) {
            // After an exchange, as happens for a positive length, b is the apex and c is p1, so
            // the normals trade places too. The apex gets the mean of the two edge normals.
            const int ia = AddVertex(p0, s0), ib = AddVertex(b, swapped ? Unit(s0 + s1) : s1);
            const int ic = AddVertex(c, swapped ? s1 : Unit(s0 + s1));
            Triangle(ia, ib, ic, material);
        }
        Vec3 q1 = p1, q2 = at;
        // The base faces away from the apex, so a negative length turns it upwards.
        if (Orient(p0, q1, q2, Vec3{0, -dir, 0}, &swapped)) FlatTriangle(p0, q1, q2, material);
    }
}

void MeshBuilder::TorusXY(float R, float r, int segments, int sides, int material)
{
    auto point = [&](int i, int j, Vec3* n) {
        const float a = kTau * i / segments, b = kTau * j / sides;
        *n = {std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
        // i steps round the ring and j round the tube. With R = 2 and r = 0.5, the distance from
        // the z axis runs from 2.5 down to 1.5.
        return Vec3{(R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a), r * std::sin(b)};
    };
    for (int i = 0; i < segments; ++i) {
        for (int j = 0; j < sides; ++j) {
            Vec3 na, nb, nc, nd;
            const Vec3 a = point(i, j, &na), b = point(i + 1, j, &nb);
            const Vec3 c = point(i + 1, j + 1, &nc), d = point(i, j + 1, &nd);
            const int ia = AddVertex(a, na), ib = AddVertex(b, nb), ic = AddVertex(c, nc), id = AddVertex(d, nd);
            const Vec3 want = na + nc;
            // The sum of two opposite normals stands for the quad's outward direction; one test on
            // the first triangle settles the winding of both.
            const bool flip = Dot(Cross(b - a, c - a), want) < 0;
            if (flip) {
                Triangle(ia, ic, ib, material);
                Triangle(ia, id, ic, material);
            } else {
                Triangle(ia, ib, ic, material);
                Triangle(ia, ic, id, material);
            }
        }
    }
}

void MeshBuilder::DiscXY(float r, int segments, int material)
{
    for (int i = 0; i < segments; ++i) {
        const float t0 = kTau * i / segments, t1 = kTau * (i + 1) / segments;
        Vec3 a{0, 0, 0}, b{r * std::cos(t0), r * std::sin(t0), 0}, c{r * std::cos(t1), r * std::sin(t1), 0};
        bool swapped = false;
        if (Orient(a, b, c, Vec3{0, 0, -1}, &swapped)) {
            const Vec3 n{0, 0, -1};
            const int ia = AddVertex(a, n, 0.5f, 0.5f);
            // Coordinates come from the corner itself, so an exchange by Orient does not matter.
            // With r = 2, (2,0) maps to (1,0.5) and (0,2) to (0.5,0). A radius of 0 never gets
            // here, as Orient rejects it.
            const int ib = AddVertex(b, n, 0.5f + 0.5f * b.x / r, 0.5f - 0.5f * b.y / r);
            const int ic = AddVertex(c, n, 0.5f + 0.5f * c.x / r, 0.5f - 0.5f * c.y / r);
            Triangle(ia, ib, ic, material);
        }
    }
}

std::string MeshBuilder::ToText(const std::string& name) const
{
    std::string out = "xof 0303txt 0032\n\n";
    out += "Mesh " + name + " {\n";
    out += " " + std::to_string(vertices_.size()) + ";\n";
    for (size_t i = 0; i < vertices_.size(); ++i) {
        const Vec3& p = vertices_[i].pos;
        out += " " + Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + ";" + (i + 1 < vertices_.size() ? ",\n" : ";\n");
    }
    auto faceList = [&](std::string& o) {
        o += " " + std::to_string(faces_.size()) + ";\n";
        for (size_t i = 0; i < faces_.size(); ++i) {
            const auto& f = faces_[i];
            AppendF(o, " 3;%.0f,%.0f,%.0f;", f[0], f[1], f[2]);
            o += i + 1 < faces_.size() ? ",\n" : ";\n";
        }
    };
    faceList(out);
    out += "\n MeshNormals {\n ";
    out += std::to_string(vertices_.size()) + ";\n";
    for (size_t i = 0; i < vertices_.size(); ++i) {
        const Vec3& n = vertices_[i].normal;
        out += " " + Num(n.x) + ";" + Num(n.y) + ";" + Num(n.z) + ";" + (i + 1 < vertices_.size() ? ",\n" : ";\n");
    }
    // Normals are stored one per vertex in vertex order, so the same index triples serve for them.
    faceList(out);
    out += " }\n\n MeshTextureCoords {\n ";
    out += std::to_string(vertices_.size()) + ";\n";
    for (size_t i = 0; i < vertices_.size(); ++i) {
        out += " " + Num(vertices_[i].u) + ";" + Num(vertices_[i].v) + ";" + (i + 1 < vertices_.size() ? ",\n" : ";\n");
    }
    out += " }\n\n MeshMaterialList {\n ";
    out += std::to_string(materials_.size()) + ";\n " + std::to_string(faces_.size()) + ";\n";
    for (size_t i = 0; i < faceMaterials_.size(); ++i) {
        out += " " + std::to_string(faceMaterials_[i]) + (i + 1 < faceMaterials_.size() ? ",\n" : ";\n");
    }
    for (const Material& m : materials_) {
        out += "\n  Material {\n   " + Num(m.diffuse[0]) + ";" + Num(m.diffuse[1]) + ";" + Num(m.diffuse[2]) + ";" +
               Num(m.diffuse[3]) + ";;\n   " + Num(m.power) + ";\n   " + Num(m.specular[0]) + ";" +
               Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;\n   " + Num(m.emissive[0]) + ";" +
               Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;\n";
        if (!m.texture.empty()) out += "   TextureFilename {\n    \"" + m.texture + "\";\n   }\n";
        out += "  }\n";
    }
    out += " }\n}\n";
    return out;
}

bool MeshBuilder::Write(const std::string& path, const std::string& name) const
{
    // Binary mode keeps the line ends as written on every platform. If the file cannot be opened,
    // the stream is in a failed state and the result is false.
    std::ofstream f(path, std::ios::binary);
    f << ToText(name);
    return static_cast<bool>(f);
}

} // namespace resgen
