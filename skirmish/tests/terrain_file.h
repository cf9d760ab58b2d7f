#pragma once
// Terrain files for tests: the header and one record per given point.
#include <cstdint>
#include <cstring>
#include <vector>

struct TerrainPoint {
    float height = 0, u = 0, v = 0, spare = 0;
};

inline void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

inline void put_le_float(std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_le32(out, bits);
}

inline std::vector<std::uint8_t> terrain_bytes(float min_x, float min_z, float max_x, float max_z, float cell,
                                               const std::vector<TerrainPoint>& points, std::int32_t version = 101)
{
    std::vector<std::uint8_t> out;
    put_le32(out, std::uint32_t(version));
    for (float f : {min_x, min_z, max_x, max_z, cell}) put_le_float(out, f);
    for (const TerrainPoint& p : points)
        for (float f : {p.height, p.u, p.v, p.spare}) put_le_float(out, f);
    return out;
}

// Points of a cols x rows grid, row by row, with the heights the function gives.
template <class Height>
std::vector<TerrainPoint> terrain_points(int cols, int rows, Height height)
{
    std::vector<TerrainPoint> points;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) points.push_back({height(col, row), 0.1f * col, 0.1f * row, 7});
    return points;
}
