#pragma once
// A regular grid of ground heights read from a terrain file: per grid point a position,
// normal, colour and texture coordinates, and the quads between the points.
//
// Terrain file, little-endian: i32 version 101; f32 min x, min z, max x, max z, cell size;
// then per grid point, row by row (z outer, x inner), f32 height, u, v and a spare value.
// A short file is read as far as it goes; the points it does not reach stay flat.

#include <cstdint>
#include <string>
#include <vector>

#include "src/sys/grid_geometry.h"
#include "src/sys/terrain.h"

// Made as a flat grid point (but for its place).
struct TerrainVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 1, nz = 0;
    float r = 1, g = 1, b = 1, a = 1;
    float u = 0.01f, v = 0.01f;
    float spare = 0;
};

constexpr std::int32_t TERRAIN_FILE_VERSION = 101;
// Files naming more grid points, or more patches of ground, are refused before anything is
// allocated. Setting a terrain up touches some 60 bytes a point and 9 a path cell, and a
// 24-byte header can name the largest: 512 x 512 points (10 km at cell 20) and a path grid of
// 1024 x 1024 cells keep that within a second even in a sanitizer build.
constexpr std::uint64_t TERRAIN_MAX_POINTS = std::uint64_t(1) << 18;
constexpr float TERRAIN_PATCH_SIZE = 400.0f;
// The world lays its path grid (10-unit cells) and its object grid over the terrain's whole
// extent: a side of at most this many units keeps the path grid to 1024 x 1024 cells.
constexpr float TERRAIN_MAX_SIDE = 10240.0f;

// Whether a terrain file's header names a grid this program may build: finite corners, a
// positive finite cell size, at most TERRAIN_MAX_POINTS grid points and as many patches, and
// sides of at most TERRAIN_MAX_SIDE.
bool terrain_header_ok(float min_x, float min_z, float max_x, float max_z, float cell);

class HeightMap : public ITerrain {
public:
    HeightMap();
    ~HeightMap() override = default;

    // False, with the terrain unchanged, when the file does not open, is not version 101 or
    // names an unusable grid (see terrain_header_ok).
    bool load(const std::string& file) override;
    void draw(const qel::Camera&) override {}
    void drawAll() override {}
    float getHeight(const qel::vector4& position) const override;
    const float* getOrigin() const override { return origin; }
    const float* getExtent() override;

    // New grid of flat points.
    virtual void resize(float min_x, float min_z, float max_x, float max_z, float cell);

    std::uint32_t getDataLength() const { return std::uint32_t(geometry.dataLength()); }
    const GridGeometry& gridGeometry() const { return geometry; }
    const std::vector<TerrainVertex>& vertexData() const { return vertices; }
    // Four corners a quad, made when first asked for: a whole-grid list is only drawn now and
    // then, and would be a quarter of a large terrain's set-up.
    const std::vector<std::uint32_t>& quadIndices() const;
    const TerrainVertex& vertexAt(int col, int row) const { return vertices[geometry.indexOf({col, row})]; }

protected:
    GridGeometry geometry;
    float origin[2] = {0, 0};
    float extent[2] = {0, 0};
    std::vector<TerrainVertex> vertices;

private:
    mutable std::vector<std::uint32_t> quad_indices;
    mutable bool quads_made = false;
    void makeFlat();
    void computeNormals();
};
