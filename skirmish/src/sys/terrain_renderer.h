#pragma once
// The scene's ground. Until height maps are read this is a flat, empty ground of one grid
// point: it loads nothing, is 0 high everywhere and draws nothing, but it makes the factions'
// sight maps in its grid as the world expects.

#include <memory>
#include <string>
#include <vector>

#include "qel/camera.h"
#include "qel/fog.h"
#include "qel/light.h"
#include "qel/vector4.h"
#include "src/sys/grid_geometry.h"
#include "src/sys/sight_map.h"

class TerrainRenderer {
public:
    TerrainRenderer();

    // False: no terrain file is read yet.
    bool load(const std::string& file);
    void draw(const qel::Camera& camera);
    void drawAll();
    float getHeight(const qel::vector4& position) const;
    const float* getOrigin() const { return origin; }
    const float* getExtent();

    // A new sight map over the terrain's grid, kept in step with it.
    std::shared_ptr<SightMap> createSightMap();
    // The map the ground is shaded by; null changes nothing.
    void setSightMap(std::shared_ptr<SightMap> map);
    const std::shared_ptr<SightMap>& sightMap() const { return sight; }

    void enableLighting(bool on) { lighting = on; }
    void enableFog(bool on) { fog_on = on; }
    qel::Light& getLight() { return light; }

private:
    GridGeometry geometry;
    float origin[2] = {0, 0};
    float extent[2] = {0, 0};
    std::shared_ptr<SightMap> sight;
    std::vector<std::shared_ptr<SightMap>> sight_maps;
    bool lighting = true;
    bool fog_on = false;
    qel::Light light;
    qel::Fog fog;
};
