#pragma once
// One square piece of the ground, drawn with vertex arrays: four corners per quad, the quads
// with lower-left grid point (x, z) for x0 <= x < x1 and z0 <= z < z1.

#include <vector>

#include "qel/vector4.h"

class TerrainRenderer;

class TerrainPatch {
public:
    // Takes the quads' range and bounding sphere from the renderer's height map and marks the
    // patch for shading; the arrays are filled when the patch is first shaded.
    void build(TerrainRenderer* renderer, int x0, int z0, int x1, int z1);
    // Fills the arrays from the height map, once after each build.
    void fill();
    // Shades the patch when marked, then draws its quads.
    void draw();
    // Recomputes the shading from the renderer's sight map: normals when lit, else colours.
    void shade();
    void markUnshaded() { shaded = false; }
    bool isShaded() const { return shaded; }
    int quadCount() const { return (x1 - x0) * (z1 - z0); }

    TerrainRenderer* pg = nullptr;
    bool shaded = false;
    bool filled = false;
    int x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    qel::vector4 centre;
    float radius = 0;
    std::vector<float> tex_coords; // 2 floats per corner
    std::vector<float> normals;    // 3
    std::vector<float> colours;    // 4
    std::vector<float> positions;  // 3
};
