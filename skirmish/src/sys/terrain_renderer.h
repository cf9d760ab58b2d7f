#pragma once
// The scene's ground as drawn: the height map cut into patches of 400 x 400, culled by the
// camera's frustum and shaded by a faction's sight map, so that ground never seen is black
// and ground seen before but not now is dimmed. The renderer makes the factions' sight maps
// and keeps them in the terrain's grid.

#include <memory>
#include <string>
#include <vector>

#include "qel/camera.h"
#include "qel/fog.h"
#include "qel/image.h"
#include "qel/light.h"
#include "qel/texture.h"
#include "src/sys/height_map.h"
#include "src/sys/sight_map.h"
#include "src/sys/terrain_patch.h"

class TerrainRenderer : public HeightMap {
public:
    TerrainRenderer();
    ~TerrainRenderer() override = default;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // The height map's load; the patches are rebuilt when it succeeds.
    bool load(const std::string& file) override;
    void draw(const qel::Camera& camera) override;
    void drawAll() override;
    // Also every sight map made here.
    void resize(float min_x, float min_z, float max_x, float max_z, float cell) override;

    // A new sight map over the terrain's grid, kept in step with it while its holders keep
    // it: the renderer holds none but the one it shades by, so a map goes with its faction.
    std::shared_ptr<SightMap> createSightMap();
    // The map the ground is shaded by; null changes nothing.
    void setSightMap(std::shared_ptr<SightMap> map);
    const std::shared_ptr<SightMap>& sightMap() const { return sight; }
    // Grey 0 where the current sight map has not explored the ground, 64 where it has and
    // 128 where it sees it now; the image keeps its size.
    void paintSightImage(qel::Image& image);

    void enableLighting(bool on) { lighting = on; }
    void enableFog(bool on) { fog_on = on; }
    bool lightingEnabled() const { return lighting; }
    qel::Light& getLight() { return light; }
    qel::Fog& getFog() { return fog; }
    qel::Texture& getTexture() { return texture; }
    const std::vector<TerrainPatch>& getPatches() const { return patches; }

    std::shared_ptr<SightMap> sight;

private:
    void buildPatches();

    std::vector<std::weak_ptr<SightMap>> sight_maps; // pruned of ended maps at each new one
    float patch_size = TERRAIN_PATCH_SIZE;
    std::vector<TerrainPatch> patches;
    bool lighting = true;
    bool fog_on = false;
    qel::Light light;
    qel::Fog fog;
    qel::Texture texture;
};
