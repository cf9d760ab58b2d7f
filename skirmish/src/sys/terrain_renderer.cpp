/*
 * Draws the height map as a set of patches and keeps the sight maps in step with its grid. Loading
 * lays out the patches; drawing culls them by their spheres, and the visible ones shade themselves
 * from the current sight map when needed. Sight maps made here are tracked by weak pointers, so a
 * resize reaches those still in use without keeping the others alive.
 */
#include "src/sys/terrain_renderer.h"

#include <GL/glew.h>

#include <cmath>

TerrainRenderer::TerrainRenderer()
{
    light.position = qel::vector4(0, 10000, -10000, 1);
    sight = createSightMap();
}

bool TerrainRenderer::load(const std::string& file)
{
    const bool ok = HeightMap::load(file);
    if (ok) buildPatches();
    return ok;
}

void TerrainRenderer::resize(float min_x, float min_z, float max_x, float max_z, float cell)
{
    // The sight maps are given the same bounds and cell size, as a patch refuses to draw when the
    // byte counts differ.
    HeightMap::resize(min_x, min_z, max_x, max_z, cell);
    for (const std::weak_ptr<SightMap>& kept : sight_maps)
        if (const std::shared_ptr<SightMap> map = kept.lock()) map->resize(min_x, min_z, max_x, max_z, cell);
}

std::shared_ptr<SightMap> TerrainRenderer::createSightMap()
{
    auto map = std::make_shared<SightMap>();
    const float* e = getExtent();
    map->resize(geometry.min_x, geometry.min_z, e[0], e[1], geometry.cell);
    // Expired entries are dropped here, so the list does not grow with maps that are gone.
    std::erase_if(sight_maps, [](const std::weak_ptr<SightMap>& kept) { return kept.expired(); });
    sight_maps.push_back(map);
    return map;
}

void TerrainRenderer::setSightMap(std::shared_ptr<SightMap> map)
{
    if (!map) return;
    sight = std::move(map);
    // The shading stored in the patches came from the former map, so all of them have to be
    // redone.
    for (TerrainPatch& p : patches) p.markUnshaded();
}

void TerrainRenderer::buildPatches()
{
    patches.clear();
    const float* e = getExtent();
    // The header check bounds both counts.
    const int limit = int(TERRAIN_MAX_POINTS);
    // The added one covers the remainder: an extent of 250 with patches of 100 gives 2 + 1 = 3.
    const int np_z = clamped_index(std::trunc((e[1] - geometry.min_z) / patch_size), 0, limit) + 1;
    const int np_x = clamped_index(std::trunc((e[0] - geometry.min_x) / patch_size), 0, limit) + 1;
    patches.resize(std::size_t(np_x) * std::size_t(np_z));
    std::size_t i = 0;
    for (int pz = 0; pz < np_z; ++pz)
        for (int px = 0; px < np_x; ++px) {
            const GridCell lo = geometry.cellOf(geometry.min_x + float(px) * patch_size,
                                                geometry.min_z + float(pz) * patch_size);
            // The upper bound is computed just as the next patch computes its lower one, so
            // neighbours meet without gap or overlap.
            const GridCell hi = geometry.cellOf(geometry.min_x + float(px + 1) * patch_size,
                                                geometry.min_z + float(pz + 1) * patch_size);
            // Each patch stores this pointer, so the renderer must stay at its address while the
            // patches are in use.
            patches[i++].build(this, lo.col, lo.row, hi.col, hi.row);
        }
}

void TerrainRenderer::draw(const qel::Camera& camera)
{
    glEnable(GL_TEXTURE_2D);
    texture.bind(0);
    if (lighting) {
        glEnable(GL_LIGHTING);
        light.enable();
    }
    if (fog_on) fog.enable();
    for (TerrainPatch& p : patches)
        if (camera.frustum.testSphere(p.centre, p.radius) != 0) p.draw();
    // Fog and light are switched off whether or not they were switched on, so neither carries over
    // into later drawing.
    fog.disable();
    light.disable();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

void TerrainRenderer::drawAll()
{
    glEnable(GL_TEXTURE_2D);
    texture.bind(0);
    if (lighting) {
        glEnable(GL_LIGHTING);
        light.enable();
    }
    glBegin(GL_QUADS);
    // The indices are consumed in groups of four, one quad each. Vertices come straight from the
    // height map, so sight has no effect here.
    for (std::uint32_t index : quadIndices()) {
        const TerrainVertex& v = vertices[index];
        glTexCoord2f(v.u, v.v);
        glNormal3f(v.nx, v.ny, v.nz);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    light.disable();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

void TerrainRenderer::paintSightImage(qel::Image& image)
{
    if (!image.writable() || !sight) return;
    const float* e = getExtent();
    const float w = float(image.width), h = float(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // Pixels sample from the lower edge and stop short of the upper: 4 pixels over 0 to
            // 200 read at 0, 50, 100 and 150.
            const qel::vector4 p(geometry.min_x + (float(x) / w) * (e[0] - geometry.min_x), 0,
                                 geometry.min_z + (float(y) / h) * (e[1] - geometry.min_z));
            const std::uint8_t g = !sight->isExplored(p) ? 0 : sight->isVisible(p) ? 128 : 64;
            image.at(x, y) = qel::rgba(g, g, g, 255);
        }
}
