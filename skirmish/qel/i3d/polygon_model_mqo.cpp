// The ".mqo" reader of polygon models.
#include <algorithm>
#include <fstream>
#include <string_view>

#include "qel/i3d/polygon_model.h"
#include "qel/i3d/text_scan.h"

namespace qel {

namespace {

class Lines {
public:
    explicit Lines(std::istream& in) : in_(in) {}
    bool next(std::string_view& line)
    {
        if (!std::getline(in_, text_)) return false;
        line = without_cr(text_);
        return true;
    }

private:
    std::istream& in_;
    std::string text_;
};

// Object, white space, then a double-quoted name of at least one character.
bool object_name(std::string_view line, std::string& name)
{
    TextScan s(line);
    if (!s.literal("Object")) return false;
    s.space();
    if (!s.literal("\"")) return false;
    const std::string_view rest = s.rest();
    const std::size_t quote = rest.find('"');
    if (quote == 0 || quote == std::string_view::npos) return false;
    name.assign(rest.substr(0, quote));
    return true;
}

// A face row names a triangle or a quad.
constexpr int kMaxFaceCorners = 4;

// How many whole numbers of at most `most` follow the head ("V(") of the piece.
template <class Number, class Read>
int numbers_after(std::string_view piece, std::string_view head, Number* out, int most, Read read)
{
    TextScan s(piece);
    s.space();
    if (!s.literal(head)) return 0;
    int n = 0;
    while (n < most && read(s, out[n])) ++n;
    return n;
}

// One row of a face chunk: "n V(a b c [d]) ... UV(u v ...)". The triangles (V0, V[i+2], V[i+1])
// go to the mesh, with their texture coordinates when the row has them. A row whose vertices
// lie outside the vertex chunk or are not finite is dropped.
void read_face_row(std::string_view row, Mesh& mesh)
{
    const std::size_t space = row.find(' ');
    int n = 0;
    if (!TextScan(row.substr(0, space)).integer(n) || n < 3 || n > kMaxFaceCorners) return;
    std::string_view rest = space == std::string_view::npos ? std::string_view() : row.substr(space + 1);

    int v[4] = {};
    float uv[8] = {};
    bool have_v = false, have_uv = false;
    while (!rest.empty()) {
        const std::size_t cut = rest.find(')');
        const std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        // Only the n (or 2n) values read are copied.
        int pv[4] = {};
        float puv[8] = {};
        if (numbers_after(piece, "V(", pv, 4, [](TextScan& s, int& x) { return s.integer(x); }) == n) {
            std::copy(pv, pv + n, v);
            have_v = true;
        } else if (numbers_after(piece, "UV(", puv, 8, [](TextScan& s, float& x) { return s.real(x); }) == 2 * n) {
            std::copy(puv, puv + 2 * n, uv);
            have_uv = true;
        }
    }
    if (!have_v) return;
    for (int i = 0; i < n; ++i)
        if (v[i] < 0 || std::size_t(v[i]) >= mesh.vertex_positions.size() ||
            !is_finite_point(mesh.vertex_positions[std::size_t(v[i])]))
            return;
    for (int i = 0; i + 2 < n; ++i) {
        for (int k : {0, i + 2, i + 1}) {
            mesh.vertex_indices.push_back(static_cast<std::uint32_t>(v[k]));
            if (have_uv) mesh.tex_coords.push_back({uv[2 * k], uv[2 * k + 1]});
        }
    }
}

// The lines of one object up to its closing brace.
void read_object(Lines& lines, Mesh& mesh)
{
    std::string_view line;
    bool have = lines.next(line);
    while (have && !(!line.empty() && line[0] == '}')) {
        {
            TextScan s(line);
            s.space();
            float angle;
            if (s.literal("facet") && s.real(angle)) mesh.smoothing_angle = angle;
        }
        if (starts_with(line, "\tvertex ")) {
            while ((have = lines.next(line))) {
                TextScan s(line);
                float x, y, z;
                if (!(s.real(x) && s.real(y) && s.real(z))) break;
                mesh.vertex_positions.emplace_back(x, y, z);
            }
            if (!have) return;
            // The line that ended the chunk is still offered to the face chunk.
        }
        if (starts_with(line, "\tface ")) {
            while ((have = lines.next(line)) && !(line.size() > 1 && line[1] == '}')) read_face_row(line, mesh);
            if (!have) return;
        }
        have = lines.next(line);
    }
}

} // namespace

bool PolygonModel::loadMqo(const std::string& file_name)
{
    std::ifstream in(file_name);
    if (!in) return false;
    Lines lines(in);
    std::string_view line;
    std::string name;
    while (lines.next(line)) {
        if (!object_name(line, name)) continue;
        boost::intrusive_ptr<Mesh> mesh = createMesh();
        addMesh(mesh, name);
        read_object(lines, *mesh);
    }
    return true;
}

} // namespace qel
