#include "src/sys/height_map.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

float le_float(const unsigned char* p)
{
    const std::uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Points of a grid from min to max, as setGeometry counts them, in double so that no count
// overflows; 0 for what cannot be counted.
double point_count(float min, float max, float cell)
{
    const double q = double((max - min) * (1.0f / cell));
    if (!std::isfinite(q)) return 0;
    return (q > 0 ? std::trunc(q) : 0) + 1;
}

} // namespace

bool terrain_header_ok(float min_x, float min_z, float max_x, float max_z, float cell)
{
    for (float v : {min_x, min_z, max_x, max_z, cell})
        if (!std::isfinite(v)) return false;
    if (!(cell > 0)) return false;
    const double cols = point_count(min_x, max_x, cell), rows = point_count(min_z, max_z, cell);
    if (cols < 1 || rows < 1 || cols * rows > double(TERRAIN_MAX_POINTS)) return false;
    if ((cols - 1) * cell > TERRAIN_MAX_SIDE || (rows - 1) * cell > TERRAIN_MAX_SIDE) return false;
    // The patches span the grid points' extent.
    const double patches_x = std::trunc(double((cols - 1) * cell) / TERRAIN_PATCH_SIZE) + 1;
    const double patches_z = std::trunc(double((rows - 1) * cell) / TERRAIN_PATCH_SIZE) + 1;
    return patches_x * patches_z <= double(TERRAIN_MAX_POINTS);
}

HeightMap::HeightMap()
{
    geometry.setGeometry(0, 0, 0, 0, 20.0f);
    TerrainVertex v{};
    v.a = 1;
    vertices.push_back(v);
}

bool HeightMap::load(const std::string& file)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) return false;
    unsigned char header[24];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) return false;
    if (std::int32_t(le32(header)) != TERRAIN_FILE_VERSION) return false;
    const float min_x = le_float(header + 4), min_z = le_float(header + 8);
    const float max_x = le_float(header + 12), max_z = le_float(header + 16);
    const float cell = le_float(header + 20);
    if (!terrain_header_ok(min_x, min_z, max_x, max_z, cell)) return false;

    resize(min_x, min_z, max_x, max_z, cell);

    // Whole values only: a value cut short by the end of the file stays flat.
    constexpr std::size_t RECORD = 16;
    std::vector<unsigned char> data(vertices.size() * RECORD);
    const std::size_t got = std::fread(data.data(), 1, data.size(), f.get());
    f.reset();
    const std::size_t values = got / 4;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        float* fields[4] = {&vertices[i].y, &vertices[i].u, &vertices[i].v, &vertices[i].spare};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t n = i * 4 + k;
            if (n >= values) break;
            *fields[k] = le_float(&data[n * 4]);
        }
    }
    computeNormals();
    return true;
}

void HeightMap::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    geometry.setGeometry(min_x, min_z, max_x, max_z, cell);
    origin[0] = geometry.min_x;
    origin[1] = geometry.min_z;
    makeFlat();
    buildQuadIndices();
}

const float* HeightMap::getExtent()
{
    extent[0] = geometry.min_x + float(geometry.cols - 1) * geometry.cell;
    extent[1] = geometry.min_z + float(geometry.rows - 1) * geometry.cell;
    return extent;
}

void HeightMap::makeFlat()
{
    vertices.assign(geometry.dataLength(), TerrainVertex{});
    for (int row = 0; row < geometry.rows; ++row)
        for (int col = 0; col < geometry.cols; ++col) {
            TerrainVertex& v = vertices[geometry.indexOf({col, row})];
            v = TerrainVertex{geometry.min_x + float(col) * geometry.cell,
                              0,
                              geometry.min_z + float(row) * geometry.cell,
                              0, 1, 0,
                              1, 1, 1, 1,
                              0.01f, 0.01f,
                              0};
        }
}

void HeightMap::buildQuadIndices()
{
    quad_indices.clear();
    const std::uint32_t cols = std::uint32_t(geometry.cols);
    if (geometry.cols < 2 || geometry.rows < 2) return;
    quad_indices.reserve(std::size_t(4) * (geometry.cols - 1) * (geometry.rows - 1));
    for (std::uint32_t z = 0; z + 1 < std::uint32_t(geometry.rows); ++z)
        for (std::uint32_t x = 0; x + 1 < cols; ++x) {
            quad_indices.push_back(z * cols + x);
            quad_indices.push_back((z + 1) * cols + x);
            quad_indices.push_back((z + 1) * cols + x + 1);
            quad_indices.push_back(z * cols + x + 1);
        }
}

void HeightMap::computeNormals()
{
    const int cols = geometry.cols, rows = geometry.rows;
    auto pos = [&](int col, int row) {
        const TerrainVertex& v = vertexAt(col, row);
        return qel::vector4(v.x, v.y, v.z);
    };
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            TerrainVertex& v = vertices[geometry.indexOf({col, row})];
            if (col == 0 || row == 0 || col == cols - 1 || row == rows - 1) {
                v.nx = 0, v.ny = 1, v.nz = 0;
                continue;
            }
            const qel::vector4 dx = pos(col + 1, row) - pos(col - 1, row);
            const qel::vector4 dz = pos(col, row + 1) - pos(col, row - 1);
            const float nx = dz.y * dx.z - dz.z * dx.y;
            const float ny = dz.z * dx.x - dz.x * dx.z;
            const float nz = dz.x * dx.y - dz.y * dx.x;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (len == 0) {
                v.nx = v.ny = v.nz = 0;
            } else {
                v.nx = nx / len, v.ny = ny / len, v.nz = nz / len;
            }
        }
}

float HeightMap::getHeight(const qel::vector4& p) const
{
    if (vertices.empty()) return 0;
    if (vertices.size() == 1) return vertices[0].y;
    const int cols = geometry.cols, rows = geometry.rows;
    const float r = 1.0f / geometry.cell;
    const float ox = p.x - geometry.min_x, oz = p.z - geometry.min_z;
    // Truncation toward zero; -1 stands for any index below the grid (and NaN), cols or rows
    // for any above it.
    const int ix = clamped_index(ox * r, -1, cols);
    const int iz = clamped_index(oz * r, -1, rows);
    const bool x_in = ix >= 0 && ix < cols - 1, z_in = iz >= 0 && iz < rows - 1;
    if (x_in && z_in) {
        const float h00 = vertexAt(ix, iz).y, h10 = vertexAt(ix + 1, iz).y;
        const float h01 = vertexAt(ix, iz + 1).y, h11 = vertexAt(ix + 1, iz + 1).y;
        const float tx = (ox - float(ix) * geometry.cell) * r;
        const float tz = (oz - float(iz) * geometry.cell) * r;
        const float a = h00 + (h10 - h00) * tx;
        const float b = h01 + (h11 - h01) * tx;
        return a + (b - a) * tz;
    }
    // Off the grid in at least one axis: the nearest border point's height.
    const int col = ix < 0 ? 0 : ix >= cols - 1 ? cols - 1 : ix;
    const int row = iz < 0 ? 0 : iz >= rows - 1 ? rows - 1 : iz;
    return vertexAt(col, row).y;
}
