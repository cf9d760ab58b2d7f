/*
 * Holds the vertex arrays of one rectangular piece of ground and darkens them by what the current
 * sight map shows. Building only records the range and sphere; the first draw leads to shading,
 * which fills the arrays from the height map and then overwrites normals or colours. Later draws
 * reuse the arrays until the patch is marked unshaded. The renderer is held by plain pointer and
 * must outlive the patch's use of it.
 */
#include "src/sys/terrain_patch.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>

#include "src/sys/grid_map.h"
#include "src/sys/terrain_renderer.h"

namespace {

constexpr int CORNERS = 4;

} // namespace

void TerrainPatch::build(TerrainRenderer* renderer, int x0_, int z0_, int x1_, int z1_)
{
    pg = renderer;
    x0 = x0_, z0 = z0_, x1 = x1_, z1 = z1_;
    tex_coords.clear();
    normals.clear();
    colours.clear();
    positions.clear();
    filled = false;
    if (x1 > x0 && z1 > z0) {
        const TerrainVertex& a = pg->vertexAt(x0, z0);
        const TerrainVertex& b = pg->vertexAt(x1 - 1, z1 - 1);
        // The sphere is centred midway between the first and last quads' lower-left points and
        // reaches to either of them.
        centre = qel::vector4((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
        const float dx = a.x - centre.x, dy = a.y - centre.y, dz = a.z - centre.z;
        radius = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
        centre = qel::vector4();
        radius = 0;
    }
    shaded = false;
}

void TerrainPatch::fill()
{
    if (filled || !pg) return;
    filled = true;
    // Sized once and written in place: a patch may hold a million corners.
    const std::size_t corners = std::size_t(quadCount()) * CORNERS;
    tex_coords.resize(corners * 2);
    normals.resize(corners * 3);
    colours.resize(corners * 4);
    positions.resize(corners * 3);
    float* t = tex_coords.data();
    float* n = normals.data();
    float* c = colours.data();
    float* p = positions.data();
    const TerrainVertex* grid = pg->vertexData().data();
    const std::size_t cols = std::size_t(pg->gridGeometry().cols);
    for (int z = z0; z < z1; ++z) {
        // Corners (x, z), (x, z + 1), (x + 1, z + 1), (x + 1, z) of each quad along the row.
        const TerrainVertex* low = grid + std::size_t(z) * cols;
        // The far corners are read from row z + 1 and column x + 1, so x1 and z1 must themselves
        // be valid grid points.
        const TerrainVertex* high = low + cols;
        for (int x = x0; x < x1; ++x)
            for (const TerrainVertex* v : {low + x, high + x, high + x + 1, low + x + 1}) {
                *t++ = v->u, *t++ = v->v;
                *n++ = v->nx, *n++ = v->ny, *n++ = v->nz;
                *c++ = v->r, *c++ = v->g, *c++ = v->b, *c++ = v->a;
                *p++ = v->x, *p++ = v->y, *p++ = v->z;
            }
    }
}

void TerrainPatch::shade()
{
    fill();
    const HeightMap& map = *pg;
    // The renderer and its sight map must exist and agree in length here; draw checks this before
    // it calls.
    const std::uint8_t* bytes = pg->sight->getData();
    const int cols = map.gridGeometry().cols;
    const bool lit = pg->lightingEnabled();
    const int w = x1 - x0;
    // Both ends are included because the last quads have corners on the points at x1 and z1.
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            const TerrainVertex& v = map.vertexAt(x, z);
            const std::uint8_t byte = bytes[std::size_t(z) * std::size_t(cols) + x];
            const bool seen = byte & (SIGHT_EXPLORED | SIGHT_FORCED);
            const bool visible = byte & (SIGHT_VISIBLE | SIGHT_FORCED);
            float shade[4] = {};
            if (lit) {
                // Shortened normals dim the diffuse light: half for explored ground, none for
                // unexplored. This relies on GL_NORMALIZE being off, since it would restore their
                // length.
                const float f = !seen ? 0.0f : !visible ? 0.5f : 1.0f;
                shade[0] = f * v.nx, shade[1] = f * v.ny, shade[2] = f * v.nz;
            } else if (!seen) {
                shade[0] = shade[1] = shade[2] = shade[3] = 0;
            } else if (!visible) {
                // A channel below 0.5 turns negative here, and OpenGL clamps it to 0 when drawing.
                shade[0] = v.r - 0.5f, shade[1] = v.g - 0.5f, shade[2] = v.b - 0.5f, shade[3] = 1.0f;
            } else {
                shade[0] = v.r, shade[1] = v.g, shade[2] = v.b, shade[3] = v.a;
            }
            // The corners of the patch's quads that stand on this point.
            const int touching[CORNERS][3] = {{x, z, 0}, {x - 1, z, 3}, {x, z - 1, 1}, {x - 1, z - 1, 2}};
            for (const auto& t : touching) {
                if (t[0] < x0 || t[0] >= x1 || t[1] < z0 || t[1] >= z1) continue;
                const std::size_t entry = (std::size_t(t[1] - z0) * w + (t[0] - x0)) * CORNERS + t[2];
                // Only the array used in the present lighting mode is updated, so a patch must be
                // marked again when the mode changes.
                if (lit)
                    for (int k = 0; k < 3; ++k) normals[entry * 3 + k] = shade[k];
                else
                    for (int k = 0; k < 4; ++k) colours[entry * 4 + k] = shade[k];
            }
        }
    shaded = true;
}

void TerrainPatch::draw()
{
    if (!pg || !pg->sight || pg->getDataLength() != pg->sight->getDataLength()) {
        // A broken invariant: the sight maps are kept in the terrain's grid.
        std::fprintf(stderr, "ground: assertion \"!!pg && pg->getDataLength()==pg->sight->getDataLength()\" failed\n");
        return;
    }
    if (!shaded) shade();
    const bool lit = pg->lightingEnabled();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, tex_coords.data());
    if (lit) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, normals.data());
    } else {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, colours.data());
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(positions.size() / 3));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Drawing with a colour array leaves the current colour undefined, so it is set back to white
    // for whatever is drawn next.
    glColor4f(1, 1, 1, 1);
}
