/*
 * Fills a grid of ground points from a terrain file and answers height queries on it. Loading
 * checks the header, lays out a flat grid, overwrites heights and texture coordinates, and
 * computes normals last, since they need the neighbours' heights. Geometry and vertices must
 * change together, because lookups index the vertices by the geometry's counts. The quad list
 * depends only on those counts and is built on demand after each resize.
 */
#include "src/sys/height_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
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

// Closes the file on every return path of load; unique_ptr does not call it for the null pointer
// of a failed fopen.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Points of a grid from min to max, as setGeometry counts them, in double so that no count
// overflows; 0 for what cannot be counted.
double point_count(float min, float max, float cell)
{
    // Computed in float like setGeometry and widened only afterwards, so both round alike and
    // agree on the count. An overflow to infinity ends as 0, which the caller refuses.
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
    // Corners 0 and 10220 at cell 20 give 511 + 1 = 512 points a side; 512 * 512 is exactly the
    // limit and passes.
    if (cols < 1 || rows < 1 || cols * rows > double(TERRAIN_MAX_POINTS)) return false;
    if ((cols - 1) * cell > TERRAIN_MAX_SIDE || (rows - 1) * cell > TERRAIN_MAX_SIDE) return false;
    // The patches span the grid points' extent.
    const double patches_x = std::trunc(double((cols - 1) * cell) / TERRAIN_PATCH_SIZE) + 1;
    const double patches_z = std::trunc(double((rows - 1) * cell) / TERRAIN_PATCH_SIZE) + 1;
    return patches_x * patches_z <= double(TERRAIN_MAX_POINTS);
}

HeightMap::HeightMap()
{
    // Equal corners make a 1 x 1 grid, matching the single vertex below, so getHeight has an
    // answer (0) before any load.
    geometry.setGeometry(0, 0, 0, 0, 20.0f);
    vertices.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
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
    // Up to here only locals were written; resize discards the old terrain, so every refusal has
    // to come before it.
    if (!terrain_header_ok(min_x, min_z, max_x, max_z, cell)) return false;

    resize(min_x, min_z, max_x, max_z, cell);

    // Read in blocks of whole points: a short file costs what it holds, not what the grid
    // could. Whole values only: a value cut short by the end of the file stays flat.
    constexpr std::size_t RECORD = 16, BLOCK = 4096;
    std::vector<unsigned char> block(RECORD * BLOCK);
    for (std::size_t first = 0; first < vertices.size(); first += BLOCK) {
        const std::size_t want = std::min(BLOCK, vertices.size() - first) * RECORD;
        const std::size_t got = std::fread(block.data(), 1, want, f.get());
        const unsigned char* p = block.data();
        TerrainVertex* v = &vertices[first];
        for (const unsigned char* end = p + got / RECORD * RECORD; p < end; p += RECORD, ++v) {
            v->y = le_float(p), v->u = le_float(p + 4), v->v = le_float(p + 8), v->spare = le_float(p + 12);
        }
        // With 42 bytes read, two records are whole and 10 bytes remain: rest = 2, so y and u are
        // set and v keeps its default. At most 15 bytes remain, hence three fields are enough. A
        // full block leaves no rest, so v is not followed past its end.
        if (const std::size_t rest = got % RECORD / 4; rest > 0) { // the values of a record cut short
            float* fields[3] = {&v->y, &v->u, &v->v};
            for (std::size_t k = 0; k < rest; ++k) fields[k][0] = le_float(p + 4 * k);
        }
        if (got < want) break;
    }
    f.reset();
    computeNormals();
    return true;
}

void HeightMap::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    geometry.setGeometry(min_x, min_z, max_x, max_z, cell);
    origin[0] = geometry.min_x;
    origin[1] = geometry.min_z;
    makeFlat();
    quad_indices.clear();
    // The old indices refer to the previous row length; resetting the flag makes quadIndices build
    // them again.
    quads_made = false;
}

const float* HeightMap::getExtent()
{
    // Measured to the last grid point, not to max_x: from 0 to 50 at cell 20 there are 3 points
    // and the extent is 40.
    extent[0] = geometry.min_x + float(geometry.cols - 1) * geometry.cell;
    extent[1] = geometry.min_z + float(geometry.rows - 1) * geometry.cell;
    return extent;
}

void HeightMap::makeFlat()
{
    // Points made flat in place, then placed: no whole point is copied.
    vertices.clear();
    // Only elements added by resize get the default values, so without the clear before it old
    // heights would survive.
    vertices.resize(geometry.dataLength());
    TerrainVertex* v = vertices.data();
    for (int row = 0; row < geometry.rows; ++row) {
        const float z = geometry.min_z + float(row) * geometry.cell;
        for (int col = 0; col < geometry.cols; ++col, ++v) v->x = geometry.min_x + float(col) * geometry.cell, v->z = z;
    }
}

const std::vector<std::uint32_t>& HeightMap::quadIndices() const
{
    if (quads_made) return quad_indices;
    // Set before the size test, so a grid too narrow for quads also remembers its empty list.
    quads_made = true;
    quad_indices.clear();
    if (geometry.cols < 2 || geometry.rows < 2) return quad_indices;
    const std::uint32_t cols = std::uint32_t(geometry.cols), rows = std::uint32_t(geometry.rows);
    quad_indices.resize(std::size_t(4) * (cols - 1) * (rows - 1));
    std::uint32_t* q = quad_indices.data();
    // On a 3 x 3 grid the first quad is 0, 3, 4, 1. The inner loop ends before a row's last point,
    // so no quad wraps into the next row.
    for (std::uint32_t z = 0; z + 1 < rows; ++z)
        for (std::uint32_t i = z * cols, end = i + cols - 1; i < end; ++i) {
            *q++ = i;
            *q++ = i + cols;
            *q++ = i + cols + 1;
            *q++ = i + 1;
        }
    return quad_indices;
}

void HeightMap::computeNormals()
{
    const std::size_t cols = std::size_t(geometry.cols), rows = std::size_t(geometry.rows);
    TerrainVertex* grid = vertices.data();
    for (std::size_t row = 0; row < rows; ++row) {
        TerrainVertex* line = grid + row * cols;
        const bool edge_row = row == 0 || row + 1 == rows;
        // Edge rows point at themselves to keep the pointers inside the array; their points take
        // the upright normal and never read them.
        const TerrainVertex* below = edge_row ? line : line - cols;
        const TerrainVertex* above = edge_row ? line : line + cols;
        for (std::size_t col = 0; col < cols; ++col) {
            TerrainVertex& v = line[col];
            if (edge_row || col == 0 || col + 1 == cols) {
                v.nx = 0, v.ny = 1, v.nz = 0;
                continue;
            }
            const TerrainVertex &l = line[col - 1], &r = line[col + 1];
            const TerrainVertex &d = below[col], &u = above[col];
            const float dx_x = r.x - l.x, dx_y = r.y - l.y, dx_z = r.z - l.z;
            const float dz_x = u.x - d.x, dz_y = u.y - d.y, dz_z = u.z - d.z;
            // Cross product of the z difference with the x difference, in that order so that flat
            // ground points to +y. At cell 20, a rise of 40 from l to r gives (-1600, 1600, 0),
            // leaning away from the slope.
            const float nx = dz_y * dx_z - dz_z * dx_y;
            const float ny = dz_z * dx_x - dz_x * dx_z;
            const float nz = dz_x * dx_y - dz_y * dx_x;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // Neighbours can coincide when large coordinates swallow the cell size in float;
            // dividing would then give NaN.
            if (len == 0) {
                v.nx = v.ny = v.nz = 0;
            } else {
                v.nx = nx / len, v.ny = ny / len, v.nz = nz / len;
            }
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
    // The last column and row count as outside, because interpolation also reads the points at ix
    // + 1 and iz + 1.
    const bool x_in = ix >= 0 && ix < cols - 1, z_in = iz >= 0 && iz < rows - 1;
    if (x_in && z_in) {
        const float h00 = vertexAt(ix, iz).y, h10 = vertexAt(ix + 1, iz).y;
        const float h01 = vertexAt(ix, iz + 1).y, h11 = vertexAt(ix + 1, iz + 1).y;
        // At cell 20, ox = 30 and oz = 10 give ix = 1, iz = 0 and tx = tz = 0.5. Heights 0, 10
        // (near row) and 20, 30 (far row) make a = 5, b = 25 and the result 15.
        const float tx = (ox - float(ix) * geometry.cell) * r;
        const float tz = (oz - float(iz) * geometry.cell) * r;
        const float a = h00 + (h10 - h00) * tx;
        const float b = h01 + (h11 - h01) * tx;
        return a + (b - a) * tz;
    }
    // Off the grid in at least one axis: the nearest border point's height.
    const int col = ix < 0 ? 0 : ix >= cols - 1 ? cols - 1 : ix;
    // An axis still inside keeps its truncated index, so along the border the height steps from
    // point to point without interpolation.
    const int row = iz < 0 ? 0 : iz >= rows - 1 ? rows - 1 : iz;
    return vertexAt(col, row).y;
}
