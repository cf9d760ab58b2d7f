/*
 * Reads text .x models and merges all their meshes into one triangle mesh. The text is first cut
 * into tokens; a recursive parser then walks them with one shared position and collects frames,
 * raw meshes and named materials. Once the whole file is read, a merge step applies the frame
 * transforms, copies vertices that need several normals, splits faces into triangles and computes
 * missing normals. Counts in the file drive the reading, so they are checked against limits and
 * the tokens left before storage is sized by them. Tokens are views into the input, which must
 * outlive the parser.
 */
#include "platform/xfile_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/paths.h"
#include "platform/regular_file.h"

namespace platform {

namespace {

// Largest vertex or face count of the merged mesh.
constexpr size_t kMaxElements = size_t{1} << 24;
// Deepest nesting of frames.
constexpr int kMaxFrameDepth = 64;
// Largest corner count of one face.
constexpr uint32_t kMaxCorners = 1024;

// Other keeps a stray character as a token: a skipped block passes over it, while a place that
// expects something else fails on it.
enum class Tok { Name, Number, String, Open, Close, Other };

// offset counts from the start of the whole text, header included, so that an error can be given
// its line number. The text of a String leaves out the quotes.
struct Token {
    Tok kind;
    std::string_view text;
    size_t offset;
};

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// A '-' or '.' may go on a name but not start one, which keeps "Box-01.a" a single token and
// leaves "-1" to the number branch.
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Separators (',' and ';') carry no meaning once counts drive the reading: they are dropped.
bool Tokenize(std::string_view s, size_t start, std::vector<Token>* out, std::string* error)
{
    size_t i = start;
    const size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < n && s[i + 1] == '/')) {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '{' || c == '}') {
            out->push_back({c == '{' ? Tok::Open : Tok::Close, s.substr(i, 1), i});
            ++i;
        } else if (c == '<') {
            // An <...> id yields no token, so the data of an object follows its '{' directly.
            const size_t e = s.find('>', i);
            if (e == std::string_view::npos) {
                *error = "unterminated <...>";
                return false;
            }
            i = e + 1;
        } else if (c == '"') {
            // There are no escapes: a backslash is an ordinary character and the next quote ends
            // the string, even on a later line.
            const size_t e = s.find('"', i + 1);
            if (e == std::string_view::npos) {
                *error = "unterminated string";
                return false;
            }
            out->push_back({Tok::String, s.substr(i + 1, e - i - 1), i});
            i = e + 1;
        } else if (IsDigit(c) || ((c == '-' || c == '+' || c == '.') && i + 1 < n &&
                                  (IsDigit(s[i + 1]) || s[i + 1] == '.'))) {
            // A sign or dot starts a number only before a digit or another dot. The "..." of a
            // template thus becomes a Number token as well, which is passed over with the
            // template's body.
            size_t e = i + 1;
            // A sign belongs to the number only right after an exponent letter: "1e-5" is one
            // token, "1-5" is two. The form is not checked here; "1.2.3" passes as a token and is
            // refused when it is read as a value.
            while (e < n && (IsDigit(s[e]) || s[e] == '.' || s[e] == 'e' || s[e] == 'E' ||
                             ((s[e] == '-' || s[e] == '+') && (s[e - 1] == 'e' || s[e - 1] == 'E'))))
                ++e;
            out->push_back({Tok::Number, s.substr(i, e - i), i});
            i = e;
        } else if (IsNameStart(c)) {
            size_t e = i + 1;
            while (e < n && IsNameChar(s[e])) ++e;
            out->push_back({Tok::Name, s.substr(i, e - i), i});
            i = e;
        } else {
            out->push_back({Tok::Other, s.substr(i, 1), i});
            ++i;
        }
    }
    return true;
}

// Row-major 4x4 with row vectors, as the file writes it.
struct Mat4 {
    // Starts as the identity, which is what a frame without a matrix of its own keeps. The
    // translation sits in m[12] to m[14].
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// With row vectors the product applies a first and then b, so a child's local matrix goes on the
// left and its parent's world matrix on the right.
Mat4 Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[4 * i + k] * b.m[4 * k + j];
            r.m[4 * i + j] = s;
        }
    return r;
}

// One mesh as the file gives it: faces of any allowed corner count, with normals indexed apart
// from positions. Merge turns this into triangles with one index per vertex.
struct RawMesh {
    int frame = -1; // index into the frame table, -1 at top level
    std::vector<MeshVec3> positions;
    // A triangle followed by a quad gives {0, 3, 7}: face f owns the corners from entry f up to,
    // but not including, entry f + 1.
    std::vector<uint32_t> faceStarts; // into corners; one more entry than faces
    std::vector<uint32_t> corners;
    bool hasNormals = false;
    std::vector<MeshVec3> normals;
    std::vector<uint32_t> normalCorners; // parallel to corners
    bool hasUv = false;
    // Two floats, u then v, for each position.
    std::vector<float> uv;
    // Empty when the mesh has no material list; Merge then gives every face the mesh's first
    // material.
    std::vector<uint32_t> faceMaterials; // per face, into materials
    std::vector<MeshMaterial> materials;
};

// A frame is stored before its children are read, so parent is smaller than the frame's own index.
// Merge relies on that order.
struct Frame {
    int parent = -1;
    Mat4 local;
};

// The methods share m_pos. Those that read an object start just after its '{' and leave m_pos just
// after its '}'. A parse method that returns false has stored a message in m_error, and its
// callers give up at once.
class Parser {
public:
    Parser(std::string_view text, std::vector<Token> tokens) : m_text(text), m_tok(std::move(tokens)) {}

    bool Run(MeshData* out);
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what)
    {
        if (m_error.empty()) {
            size_t line = 1;
            const size_t at = m_pos < m_tok.size() ? m_tok[m_pos].offset : m_text.size();
            for (size_t i = 0; i < at && i < m_text.size(); ++i)
                if (m_text[i] == '\n') ++line;
            m_error = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }
    bool AtEnd() const { return m_pos >= m_tok.size(); }
    bool Is(Tok k) const { return !AtEnd() && m_tok[m_pos].kind == k; }
    // m_pos moves only after a check that a token is there, so it stops at m_tok.size() and this
    // cannot wrap.
    size_t Remaining() const { return m_tok.size() - m_pos; }

    bool Expect(Tok k, const char* what)
    {
        if (!Is(k)) return Fail(std::string("expected ") + what);
        ++m_pos;
        return true;
    }
    // Skips to just after the '}' that closes a block whose '{' was already taken.
    bool SkipBody()
    {
        // Only brace tokens count. Braces inside a quoted string are part of a String token and do
        // not upset the depth. The loop does not recurse, so deep nesting in a skipped block costs
        // no stack.
        int depth = 1;
        while (!AtEnd()) {
            const Tok k = m_tok[m_pos++].kind;
            if (k == Tok::Open) ++depth;
            else if (k == Tok::Close && --depth == 0) return true;
        }
        return Fail("unexpected end of file");
    }
    bool ReadFloat(float* v)
    {
        if (!Is(Tok::Number)) return Fail("expected a number");
        std::string_view t = m_tok[m_pos].text;
        // std::from_chars accepts a leading '-' but no '+'.
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        const auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
        // The end check refuses tokens that are a number only in part: "1.2.3" stops after "1.2".
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(*v))
            return Fail("bad number");
        ++m_pos;
        return true;
    }
    // A count or index: a whole number in [0, limit].
    bool ReadUint(uint32_t* v, uint64_t limit)
    {
        if (!Is(Tok::Number)) return Fail("expected a whole number");
        std::string_view t = m_tok[m_pos].text;
        uint64_t x = 0;
        // Reading into an unsigned type refuses any sign, and the end check refuses "3.0", which
        // stops at the dot.
        const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return Fail("bad whole number");
        // Compared in 64 bits before narrowing. No caller passes a limit above UINT32_MAX, so the
        // stored value is exact.
        if (x > limit) return Fail("number out of range");
        *v = static_cast<uint32_t>(x);
        ++m_pos;
        return true;
    }
    // A count of elements of `per` numbers each, which the rest of the file must be able to hold.
    bool ReadCount(uint32_t* v, size_t per)
    {
        if (!ReadUint(v, kMaxElements)) return false;
        // Each number is one token, so 1000 vertices at 3 numbers each need at least 3000 tokens
        // to be left. This keeps a short file with a huge count from causing a large allocation.
        if (static_cast<uint64_t>(*v) * per > Remaining()) return Fail("count larger than the data");
        return true;
    }
    bool ReadVec3(MeshVec3* v) { return ReadFloat(&v->x) && ReadFloat(&v->y) && ReadFloat(&v->z); }

    // After the type name: an optional object name, then '{'. Leaves the name in *name.
    bool OpenObject(std::string_view* name)
    {
        *name = {};
        if (Is(Tok::Name)) *name = m_tok[m_pos++].text;
        return Expect(Tok::Open, "'{'");
    }

    // Reads the child objects of a block through its '}': a reference "{ Name }" goes to
    // ref (skipped when none is given), every data object to child(type, name) once its '{'
    // is taken; child reads it through its '}'.
    template <class Child, class Ref> bool ReadChildren(const char* block, Child child, Ref ref)
    {
        // A child that stopped short of its own '}' would end this loop early, and the parent
        // would then read the leftovers as its own.
        while (!Is(Tok::Close)) {
            if (AtEnd()) return Fail(std::string("unexpected end of file in ") + block);
            if (Is(Tok::Open)) {
                ++m_pos;
                if (!ref()) return false;
                continue;
            }
            if (!Is(Tok::Name)) return Fail(std::string("unexpected token in ") + block);
            const std::string_view type = m_tok[m_pos++].text;
            std::string_view name;
            if (!OpenObject(&name) || !child(type, name)) return false;
        }
        ++m_pos;
        return true;
    }
    template <class Child> bool ReadChildren(const char* block, Child child)
    {
        return ReadChildren(block, child, [this] { return SkipBody(); });
    }

    bool ParseTopLevel();
    bool ParseFrame(int parent);
    bool ParseMesh(int frame);
    bool ParseFaces(uint32_t count, uint32_t limit, std::vector<uint32_t>* starts, std::vector<uint32_t>* corners);
    bool ParseNormals(RawMesh* mesh);
    bool ParseTextureCoords(RawMesh* mesh);
    bool ParseMaterialList(RawMesh* mesh);
    bool ParseMaterial(MeshMaterial* mat);
    bool Merge(MeshData* out) const;

    std::string_view m_text;
    std::vector<Token> m_tok;
    size_t m_pos = 0;
    std::string m_error;
    std::vector<Frame> m_frames;
    std::vector<RawMesh> m_meshes;
    // Filled while parsing and searched at the moment a reference is met, so a material has to be
    // defined earlier in the file than its use. std::less<> allows a search by string_view without
    // building a string.
    std::map<std::string, MeshMaterial, std::less<>> m_namedMaterials;
};

bool Parser::Run(MeshData* out)
{
    while (!AtEnd())
        if (!ParseTopLevel()) return false;
    // A file without any mesh is no error: the merge then succeeds with an empty result.
    return Merge(out);
}

bool Parser::ParseTopLevel()
{
    if (Is(Tok::Open)) { // a reference at top level means nothing
        ++m_pos;
        return SkipBody();
    }
    if (!Is(Tok::Name)) return Fail("expected a template or data object");
    const std::string_view type = m_tok[m_pos++].text;
    std::string_view name;
    if (!OpenObject(&name)) return false;
    // A template only describes a layout. The layouts needed here are built into the parse
    // methods, so its body is skipped like that of an unknown object type.
    if (EqualNoCase(type, "template")) return SkipBody();
    if (EqualNoCase(type, "Frame")) return ParseFrame(-1);
    if (EqualNoCase(type, "Mesh")) return ParseMesh(-1);
    if (EqualNoCase(type, "Material")) {
        MeshMaterial mat;
        if (!ParseMaterial(&mat)) return false;
        // A later material of the same name replaces the earlier one. One without a name cannot be
        // referred to and is dropped.
        if (!name.empty()) m_namedMaterials[std::string(name)] = mat;
        return true;
    }
    return SkipBody();
}

bool Parser::ParseFrame(int parent)
{
    // An index rather than a reference, because nested frames grow m_frames and may move its
    // elements while this frame is still being read.
    const int self = static_cast<int>(m_frames.size());
    int depth = 0;
    // Counts the ancestors, so 64 nested frames pass and the 65th fails. Frames are the only
    // objects that parse themselves recursively, so this bounds the stack.
    for (int f = parent; f >= 0; f = m_frames[f].parent) ++depth;
    if (depth >= kMaxFrameDepth) return Fail("frames nested too deeply");
    m_frames.push_back({parent, Mat4{}});
    return ReadChildren("Frame", [this, self](std::string_view type, std::string_view) {
        if (EqualNoCase(type, "FrameTransformMatrix")) {
            Mat4 m;
            for (float& v : m.m)
                if (!ReadFloat(&v)) return false;
            m_frames[self].local = m;
            return SkipBody();
        }
        if (EqualNoCase(type, "Frame")) return ParseFrame(self);
        if (EqualNoCase(type, "Mesh")) return ParseMesh(self);
        return SkipBody();
    });
}

// Reads count faces, each a corner count followed by that many indices below limit. starts is
// reset but corners is appended to, so the caller hands in an empty one.
bool Parser::ParseFaces(uint32_t count, uint32_t limit, std::vector<uint32_t>* starts,
                        std::vector<uint32_t>* corners)
{
    starts->assign(1, 0);
    starts->reserve(size_t{count} + 1);
    for (uint32_t f = 0; f < count; ++f) {
        uint32_t n = 0;
        if (!ReadUint(&n, kMaxCorners)) return false;
        if (n < 3) return Fail("a face needs at least three corners");
        if (n > Remaining()) return Fail("count larger than the data");
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t idx = 0;
            if (!ReadUint(&idx, UINT32_MAX)) return false;
            if (idx >= limit) return Fail("index out of range");
            corners->push_back(idx);
        }
        // Bounds the total as well as the single face; the running total then fits the 32-bit
        // entries of starts.
        if (corners->size() > 3 * kMaxElements) return Fail("too many faces");
        starts->push_back(static_cast<uint32_t>(corners->size()));
    }
    return true;
}

bool Parser::ParseMesh(int frame)
{
    RawMesh mesh;
    mesh.frame = frame;
    uint32_t nv = 0, nf = 0;
    // Positions and faces come first in a fixed order, and the child objects are checked against
    // both, so they cannot be read before them.
    if (!ReadCount(&nv, 3)) return false;
    mesh.positions.resize(nv);
    for (MeshVec3& p : mesh.positions)
        if (!ReadVec3(&p)) return false;
    // The smallest face takes four numbers: its corner count and three indices.
    if (!ReadCount(&nf, 4)) return false;
    if (!ParseFaces(nf, nv, &mesh.faceStarts, &mesh.corners)) return false;
    const bool ok = ReadChildren("Mesh", [this, &mesh](std::string_view type, std::string_view) {
        if (EqualNoCase(type, "MeshNormals")) return ParseNormals(&mesh);
        if (EqualNoCase(type, "MeshTextureCoords")) return ParseTextureCoords(&mesh);
        if (EqualNoCase(type, "MeshMaterialList")) return ParseMaterialList(&mesh);
        return SkipBody();
    });
    if (!ok) return false;
    m_meshes.push_back(std::move(mesh));
    return true;
}

bool Parser::ParseNormals(RawMesh* mesh)
{
    uint32_t nn = 0, nf = 0;
    if (!ReadCount(&nn, 3)) return false;
    mesh->normals.resize(nn);
    for (MeshVec3& v : mesh->normals)
        if (!ReadVec3(&v)) return false;
    if (!ReadCount(&nf, 4)) return false;
    const uint32_t faces = static_cast<uint32_t>(mesh->faceStarts.size() - 1);
    // Normals bring a face list of their own. It must match the mesh's in the number of faces and,
    // further down, in the corners of each face, so that normalCorners[c] belongs to corners[c].
    if (nf != faces) return Fail("MeshNormals face count differs from the mesh");
    std::vector<uint32_t> starts;
    // A second MeshNormals block replaces the first instead of adding to it.
    mesh->normalCorners.clear();
    if (!ParseFaces(nf, nn, &starts, &mesh->normalCorners)) return false;
    if (starts != mesh->faceStarts) return Fail("MeshNormals faces differ from the mesh faces");
    mesh->hasNormals = true;
    return SkipBody();
}

bool Parser::ParseTextureCoords(RawMesh* mesh)
{
    uint32_t n = 0;
    if (!ReadCount(&n, 2)) return false;
    // Coordinates belong to positions, not to face corners, and Merge uses the same index for
    // both.
    if (n != mesh->positions.size()) return Fail("MeshTextureCoords count differs from the vertex count");
    mesh->uv.resize(size_t{2} * n);
    for (float& v : mesh->uv)
        if (!ReadFloat(&v)) return false;
    mesh->hasUv = true;
    return SkipBody();
}

bool Parser::ParseMaterialList(RawMesh* mesh)
{
    uint32_t nm = 0, ni = 0;
    if (!ReadCount(&nm, 1)) return false;
    if (!ReadCount(&ni, 1)) return false;
    const uint32_t faces = static_cast<uint32_t>(mesh->faceStarts.size() - 1);
    if (ni > faces) return Fail("more material indices than faces");
    // Without an index there is nothing to carry on to the faces. A list with no materials at all
    // is accepted, and Merge then supplies a default one.
    if (ni == 0 && faces > 0 && nm > 0) return Fail("no material indices");
    // Indices {0, 2} for five faces end up as {0, 2, 2, 2, 2}.
    mesh->faceMaterials.assign(faces, 0);
    for (uint32_t f = 0; f < ni; ++f) {
        uint32_t idx = 0;
        if (!ReadUint(&idx, UINT32_MAX)) return false;
        // The materials themselves follow later, so the index is checked against the announced
        // count. The size check at the end makes that count true.
        if (idx >= nm) return Fail("material index out of range");
        mesh->faceMaterials[f] = idx;
    }
    // Fewer indices than faces: the last one goes on for the remaining faces.
    for (uint32_t f = ni; f < faces && ni > 0; ++f) mesh->faceMaterials[f] = mesh->faceMaterials[ni - 1];
    mesh->materials.clear();
    auto reference = [this, mesh] {
        if (!Is(Tok::Name)) return Fail("expected a material name");
        const std::string_view ref = m_tok[m_pos++].text;
        if (!Expect(Tok::Close, "'}'")) return false;
        auto it = m_namedMaterials.find(ref);
        // An exact match wins; otherwise the first name in map order that differs only in letter
        // case is taken.
        if (it == m_namedMaterials.end()) {
            for (it = m_namedMaterials.begin(); it != m_namedMaterials.end(); ++it)
                if (EqualNoCase(it->first, ref)) break;
        }
        if (it == m_namedMaterials.end()) return Fail("unknown material " + std::string(ref));
        mesh->materials.push_back(it->second);
        return true;
    };
    auto child = [this, mesh](std::string_view type, std::string_view name) {
        if (!EqualNoCase(type, "Material")) return SkipBody();
        MeshMaterial mat;
        if (!ParseMaterial(&mat)) return false;
        // A named material defined inside one mesh's list can be referred to by later meshes too.
        if (!name.empty()) m_namedMaterials[std::string(name)] = mat;
        mesh->materials.push_back(mat);
        return true;
    };
    if (!ReadChildren("MeshMaterialList", child, reference)) return false;
    if (mesh->materials.size() != nm) return Fail("MeshMaterialList lists a different number of materials");
    return true;
}

// The leading numbers have no labels and are told apart by position alone: diffuse, power,
// specular, emissive. Child objects such as the texture name come after them.
bool Parser::ParseMaterial(MeshMaterial* mat)
{
    for (float& v : mat->diffuse)
        if (!ReadFloat(&v)) return false;
    if (!ReadFloat(&mat->power)) return false;
    for (float& v : mat->specular)
        if (!ReadFloat(&v)) return false;
    for (float& v : mat->emissive)
        if (!ReadFloat(&v)) return false;
    return ReadChildren("Material", [this, mat](std::string_view type, std::string_view) {
        if (EqualNoCase(type, "TextureFilename")) {
            if (!Is(Tok::String)) return Fail("expected a texture file name");
            mat->texture = std::string(m_tok[m_pos++].text);
        }
        return SkipBody();
    });
}

MeshVec3 TransformPoint(const MeshVec3& p, const Mat4& m)
{
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

MeshVec3 Normalised(const MeshVec3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector is handed back as it is, since dividing by its length would give NaN.
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

// Normals go through the inverse transpose of the upper 3x3 block: its cofactors, with the
// sign of the determinant, normalised afterwards.
Mat4 NormalMatrix(const Mat4& a)
{
    auto e = [&a](int r, int c) { return a.m[4 * r + c]; };
    Mat4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Stepping the indices cyclically builds the alternating cofactor signs in: for i = 0,
            // j = 1 it gives e(1,2)*e(2,0) - e(1,0)*e(2,2), with no separate sign factor.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            r.m[4 * i + j] = e(i1, j1) * e(i2, j2) - e(i1, j2) * e(i2, j1);
        }
    // Cofactors are the inverse transpose times the determinant. A scale of (2, 1, 1) gives (1, 2,
    // 2), twice the inverse (0.5, 1, 1), and normalising removes the factor. A negative
    // determinant, as from a mirroring frame, would turn the normals round, hence the sign change.
    const float det = e(0, 0) * r.m[0] + e(0, 1) * r.m[1] + e(0, 2) * r.m[2];
    if (det < 0.0f)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[4 * i + j] = -r.m[4 * i + j];
    // TransformPoint adds these three, and a direction must not be moved.
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    return r;
}

bool Parser::Merge(MeshData* out) const
{
    *out = MeshData{};
    std::vector<Mat4> world(m_frames.size());
    for (size_t i = 0; i < m_frames.size(); ++i) // parents come before their children
        world[i] = m_frames[i].parent < 0 ? m_frames[i].local
                                          : Multiply(m_frames[i].local, world[m_frames[i].parent]);
    for (const RawMesh& mesh : m_meshes) {
        const Mat4 m = mesh.frame < 0 ? Mat4{} : world[mesh.frame];
        const Mat4 nm = NormalMatrix(m);
        // Indices in a raw mesh start at 0; base and matBase shift them past what earlier meshes
        // have added.
        const uint32_t base = static_cast<uint32_t>(out->vertices.size());
        const uint32_t matBase = static_cast<uint32_t>(out->materials.size());
        if (base + mesh.positions.size() > kMaxElements) {
            out->vertices.clear();
            return false;
        }
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            MeshVertex v;
            v.pos = TransformPoint(mesh.positions[i], m);
            if (mesh.hasUv) {
                v.u = mesh.uv[2 * i];
                v.v = mesh.uv[2 * i + 1];
            }
            out->vertices.push_back(v);
        }
        // Each mesh adds at least one material, so matBase + 0 is a valid index even for a mesh
        // without any.
        if (mesh.materials.empty()) out->materials.push_back(MeshMaterial{});
        else out->materials.insert(out->materials.end(), mesh.materials.begin(), mesh.materials.end());

        // Vertex of each corner: the position's own record for its first normal, a copy for others.
        std::vector<uint32_t> corner(mesh.corners.size());
        // A signed 64-bit entry holds every 32-bit normal index and still has -1 free for a
        // position not used yet.
        std::vector<int64_t> firstNormal(mesh.positions.size(), -1);
        // Maps a position and normal index to the copy made for them. If position 5 is met with
        // normals 0, 3 and 3, the first use fills its own record, the second appends a copy and
        // the third finds that copy again.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> split;
        for (size_t c = 0; c < mesh.corners.size(); ++c) {
            const uint32_t p = mesh.corners[c];
            corner[c] = base + p;
            if (!mesh.hasNormals) continue;
            const uint32_t n = mesh.normalCorners[c];
            const MeshVec3 normal = Normalised(TransformPoint(mesh.normals[n], nm));
            if (firstNormal[p] < 0) {
                firstNormal[p] = n;
                out->vertices[base + p].normal = normal;
            } else if (static_cast<uint32_t>(firstNormal[p]) != n) {
                // The stored index is the current size, which is right only because the new vertex
                // is appended straight afterwards.
                auto [it, added] = split.try_emplace({p, n}, static_cast<uint32_t>(out->vertices.size()));
                if (added) {
                    if (out->vertices.size() >= kMaxElements) return false;
                    MeshVertex v = out->vertices[base + p];
                    v.normal = normal;
                    out->vertices.push_back(v);
                }
                corner[c] = it->second;
            }
        }
        const size_t faces = mesh.faceStarts.size() - 1;
        const size_t firstFace = out->attributes.size();
        for (size_t f = 0; f < faces; ++f) {
            const uint32_t s = mesh.faceStarts[f], e = mesh.faceStarts[f + 1];
            const uint32_t mat = matBase + (mesh.faceMaterials.empty() ? 0 : mesh.faceMaterials[f]);
            // A fan round the face's first corner: a quad 0 1 2 3 gives the triangles 0 1 2 and 0
            // 2 3. ParseFaces refuses faces below three corners, so each face yields at least one.
            for (uint32_t k = s + 1; k + 1 < e; ++k) {
                out->indices.push_back(corner[s]);
                out->indices.push_back(corner[k]);
                out->indices.push_back(corner[k + 1]);
                out->attributes.push_back(mat);
            }
            if (out->attributes.size() > kMaxElements) return false;
        }
        if (!mesh.hasNormals) { // area-weighted mean of the face normals
            // A mesh without normals made no copies above, so the vertices from base onwards are
            // exactly its own positions and every index less base falls inside sum.
            std::vector<MeshVec3> sum(out->vertices.size() - base);
            for (size_t t = firstFace; t < out->attributes.size(); ++t) {
                const MeshVec3& a = out->vertices[out->indices[3 * t]].pos;
                const MeshVec3& b = out->vertices[out->indices[3 * t + 1]].pos;
                const MeshVec3& c = out->vertices[out->indices[3 * t + 2]].pos;
                const MeshVec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
                // The cross product is left at full length, twice the triangle's area, so larger
                // faces weigh more. Edges (1, 0, 0) and (0, 2, 0) give (0, 0, 2) for an area of 1.
                // Positions are already transformed, so the normal matrix is not needed here.
                const MeshVec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
                for (int k = 0; k < 3; ++k) {
                    MeshVec3& s = sum[out->indices[3 * t + k] - base];
                    s.x += n.x;
                    s.y += n.y;
                    s.z += n.z;
                }
            }
            // A vertex that no face uses has a zero sum and keeps a zero normal.
            for (size_t i = 0; i < sum.size(); ++i) out->vertices[base + i].normal = Normalised(sum[i]);
        }
    }
    return true;
}

} // namespace

ReadResult ReadXText(std::string_view bytes, MeshData* out)
{
    // The header is 16 bytes: the signature, four bytes not looked at here, the format and the
    // float size. The length test comes first so that the pieces cut out below are complete.
    if (bytes.size() < 16 || bytes.substr(0, 4) != "xof ") return {ReadError::Malformed, "not a .x file"};
    const std::string_view format = bytes.substr(8, 4);
    if (format != "txt ")
        return {ReadError::Malformed, "only text .x files are read (this one is \"" + std::string(format) + "\")"};
    // Both float sizes are accepted and treated alike, because numbers written as text are read as
    // float either way.
    const std::string_view floats = bytes.substr(12, 4);
    if (floats != "0032" && floats != "0064") return {ReadError::Malformed, "bad .x header"};
    std::vector<Token> tokens;
    std::string err;
    if (!Tokenize(bytes, 16, &tokens, &err)) return {ReadError::Malformed, err};
    Parser parser(bytes, std::move(tokens));
    // Parse errors carry a message, while Merge returns false without one when a limit is passed;
    // an empty message therefore means the mesh is too large. out is meaningful only on success.
    if (!parser.Run(out)) return {ReadError::Malformed, parser.Error().empty() ? "mesh too large" : parser.Error()};
    return {};
}

ReadResult LoadXFile(const std::string& path, MeshData* out)
{
    // When the path cannot be resolved it is tried as given, so the read reports the error.
    const std::string found = ResolvePath(path).value_or(std::string());
    std::string bytes;
    if (ReadResult read = ReadRegularFile(found.empty() ? path : found, bytes); !read) return read;
    if (ReadResult parsed = ReadXText(bytes, out); !parsed) return parsed;
    const std::string& name = found.empty() ? path : found;
    const size_t slash = name.find_last_of('/');
    // Set after parsing, because Merge resets *out. "models/a/box.x" gives "models/a", and a bare
    // file name gives an empty folder.
    out->folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
    return {};
}

} // namespace platform
