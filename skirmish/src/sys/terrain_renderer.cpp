#include "src/sys/terrain_renderer.h"

TerrainRenderer::TerrainRenderer()
{
    geometry.setGeometry(0, 0, 0, 0, 20.0f);
    light.position = qel::vector4(0, 10000, -10000, 1);
    sight = createSightMap();
}

bool TerrainRenderer::load(const std::string&) { return false; }

void TerrainRenderer::draw(const qel::Camera&) {}

void TerrainRenderer::drawAll() {}

float TerrainRenderer::getHeight(const qel::vector4&) const { return 0.0f; }

const float* TerrainRenderer::getExtent()
{
    extent[0] = geometry.min_x + float(geometry.cols - 1) * geometry.cell;
    extent[1] = geometry.min_z + float(geometry.rows - 1) * geometry.cell;
    return extent;
}

std::shared_ptr<SightMap> TerrainRenderer::createSightMap()
{
    auto map = std::make_shared<SightMap>();
    const float* e = getExtent();
    map->resize(geometry.min_x, geometry.min_z, e[0], e[1], geometry.cell);
    sight_maps.push_back(map);
    return map;
}

void TerrainRenderer::setSightMap(std::shared_ptr<SightMap> map)
{
    if (map) sight = std::move(map);
}
