// Writes the sample faction's files into a folder: the ground (land.ter, its texture
// land.png), the trooper's key-frame model (trooper.avx) and the meshes of the depot and the
// rock (depot.obj, rock.obj).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qel/image.h"

namespace {

// Collects a binary file in memory, field by field and without padding or separators, so the order
// of the calls is the file's layout.
class Bytes {
public:
    // Lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) data.push_back(char(v >> (8 * i)));
    }
    void f32(float f)
    {
        // Copies the float's bit pattern, so 1.0f goes out as the integer 0x3F800000.
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        u32(bits);
    }
    bool save(const std::string& file) const
    {
        std::ofstream out(file, std::ios::binary);
        out.write(data.data(), std::streamsize(data.size()));
        return bool(out);
    }
    std::vector<char> data;
};

// The ground spans -1000..1000 in x and z.
constexpr float EXTENT = 1000, CELL = 20;

// The two waves add up to at most 55 above or below zero.
float height_at(float x, float z)
{
    return 40.0f * std::sin(x / 230.0f) * std::cos(z / 190.0f) + 15.0f * std::sin((x + z) / 90.0f);
}

bool write_land(const std::string& folder)
{
    Bytes b;
    b.u32(101);
    for (float f : {-EXTENT, -EXTENT, EXTENT, EXTENT, CELL}) b.f32(f);
    // Both edges count, hence the extra one: 2000 / 20 + 1 = 101 points a side, 10201 in all,
    // written row by row with x running fastest.
    const int points = int(2 * EXTENT / CELL) + 1;
    for (int row = 0; row < points; ++row)
        for (int col = 0; col < points; ++col) {
            const float x = -EXTENT + CELL * float(col), z = -EXTENT + CELL * float(row);
            b.f32(height_at(x, z));
            // Dividing by points - 1 makes the fractions run from 0 at the first point to exactly
            // 1 at the last.
            b.f32(float(col) / float(points - 1));
            b.f32(float(row) / float(points - 1));
            b.f32(0);
        }
    return b.save(folder + "/land.ter");
}

bool write_texture(const std::string& folder)
{
    qel::Image image(256, 256);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // Grass with darker patches and a light grid every 32 texels.
            const unsigned patch = (x * 7 + y * 13 + (x ^ y) * 3) % 29;
            // The patch is at most 28, so with the grid's 40 the largest channel is g = 130 + 56 +
            // 40 = 226. Every channel stays below 256 and cannot spill into its neighbour when
            // packed below.
            unsigned r = 70 + patch, g = 130 + 2 * patch, bl = 50;
            if (x % 32 == 0 || y % 32 == 0) r += 40, g += 40, bl += 40;
            image.at(x, y) = 0xFF000000u | (bl << 16) | (g << 8) | r;
        }
    return image.save(folder + "/land.png");
}

// A box of half sizes (hx, height, hz) standing on y = 0, as .obj text.
std::string box_obj(const char* name, float hx, float h, float hz)
{
    std::string s = std::string("g ") + name + "\n";
    char line[96];
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So i = 5 is (hx, 0,
    // hz), which the faces call 6 because .obj counts from 1.
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "v %g %g %g\n", (i & 1) ? hx : -hx, (i & 2) ? h : 0.0f, (i & 4) ? hz : -hz);
        s += line;
    }
    // Counter-clockwise seen from outside.
    s += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    return s;
}

// A square base of half side r on y = 0, with the apex as vertex 5 at height h. The name must be
// short, as the text is cut at 511 characters.
std::string pyramid_obj(const char* name, float r, float h)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "g %s\nv %g 0 %g\nv %g 0 %g\nv %g 0 %g\nv %g 0 %g\nv 0 %g 0\n"
                  "f 2 1 5\nf 3 2 5\nf 4 3 5\nf 1 4 5\nf 1 2 3 4\n",
                  name, -r, -r, r, -r, r, r, -r, r, h);
    return text;
}

bool write_text(const std::string& file, const std::string& text)
{
    std::ofstream out(file);
    out << text;
    return bool(out);
}

// A trooper: a box body whose top bobs over the "walk" animation's keys 0, 5 and 10.
bool write_trooper(const std::string& folder)
{
    const float hx = 6, hz = 6;
    auto positions = [&](float h) {
        std::vector<float> p;
        for (int i = 0; i < 8; ++i) {
            // Corners with bit 1 set form the top, drawn in to 0.6 of the foot: 6 becomes 3.6.
            // Only the top's height follows h.
            const float top = (i & 2) ? 1.0f : 0.0f;
            p.push_back((i & 1) ? hx * (1 - 0.4f * top) : -hx * (1 - 0.4f * top));
            p.push_back(top * h);
            p.push_back((i & 4) ? hz * (1 - 0.4f * top) : -hz * (1 - 0.4f * top));
        }
        return p;
    };
    // Triangles of the box's six faces, counter-clockwise from outside (0-based).
    const std::uint32_t corners[] = {0, 3, 1, 0, 2, 3, 4, 7, 6, 4, 5, 7, 0, 5, 4, 0, 1, 5,
                                     2, 7, 3, 2, 6, 7, 0, 6, 2, 0, 4, 6, 1, 7, 5, 1, 3, 7};
    Bytes b;
    b.u32(100);
    // The counts must match what follows: 36 corner indices, and 8 points for each key.
    b.u32(std::uint32_t(std::size(corners)));
    b.u32(8);
    b.u32(1);
    for (std::uint32_t c : corners) b.u32(c);
    // One pair of zeros for each of the 36 corners.
    for (std::size_t k = 0; k < std::size(corners); ++k) b.f32(0), b.f32(0);
    const std::string name = "walk";
    const float keys[][2] = {{0, 20}, {5, 16}, {10, 20}};
    b.u32(std::uint32_t(std::size(keys)));
    // The name has no terminator, so its length goes first.
    b.u32(std::uint32_t(name.size()));
    b.data.insert(b.data.end(), name.begin(), name.end());
    // Each key is its first number followed by 24 floats, x, y and z of the 8 points.
    for (const auto& key : keys) {
        b.f32(key[0]);
        for (float f : positions(key[1])) b.f32(f);
    }
    return b.save(folder + "/trooper.avx");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_assets <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Stops at the first failure and leaves the files already written. The folder must exist,
    // because opening a file does not create it.
    const bool ok = write_land(folder) && write_texture(folder) && write_trooper(folder) &&
                    write_text(folder + "/depot.obj", box_obj("depot", 20, 24, 20)) &&
                    write_text(folder + "/rock.obj", pyramid_obj("rock", 14, 22));
    if (!ok) std::fprintf(stderr, "make_sample_assets: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
