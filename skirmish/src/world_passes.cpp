// The world's sight and visibility passes.
#include <algorithm>

#include "src/settings.h"
#include "src/world.h"
#include "templates/object_interfaces.h"

// Clears every sight map, lets each unit and building mark a circle in its owner's map, and only
// then adjusts the player's map and hands it to the terrain. Without a player faction, or a map
// for it, the terrain keeps the map it was given before.
void World::sightPass()
{
    for (auto& [faction, map] : sight_maps) map->clear();
    for (const auto& [id, object] : gobjs) {
        if (!object->hasPosition() || !(object->isUnit() || object->isBuilding())) continue;
        const boost::intrusive_ptr<IEntity> e = to_entity(object);
        if (!e) continue;
        const std::shared_ptr<SightMap> map = sightMapOf(e->getOwner());
        if (map && e->getPosition()) map->markCircle(*e->getPosition(), e->getSightRadius());
    }
    if (!player_faction) return;
    const std::shared_ptr<SightMap> mine = sightMapOf(player_faction);
    if (!mine) return;
    if (!sight_enabled) {
        for (std::uint32_t i = 0; i < mine->getDataLength(); ++i) mine->data()[i] |= SIGHT_FORCED;
    } else if (const boost::intrusive_ptr<IFaction> f = to_faction(player_faction)) {
        // Merging waits until all circles are marked, so the allies' maps are complete. Only the
        // player's map takes in others, so an ally's own allies are not followed.
        if (IGameObjectIterator* allies = f->getAllies())
            while (allies->hasNext())
                if (const boost::intrusive_ptr<IFaction> ally = to_faction(allies->next()))
                    if (const std::shared_ptr<SightMap> theirs = sightMapOf(ally); theirs && theirs != mine)
                        mine->merge(*theirs);
    }
    terrain.setSightMap(mine);
}

// The camera comes first because its frustum's box picks the grid cells. A sphere test then drops
// whole cells; objects are not tested against the frustum one by one, so some in the list may lie
// just outside the view.
void World::visibilityPass()
{
    camera.updateFrustum();
    visible_list.clear();
    const qel::ViewFrustum& frustum = camera.frustum;
    spatial_grid.selectCells(frustum.box_min(), frustum.box_max());
    std::vector<SpatialCell*> cells = cell_cursor().cells;
    const qel::vector4& eye = camera.eye;
    auto far_first = [&](const SpatialCell* c) {
        const float dx = c->centre.x - eye.x, dy = c->centre.y - eye.y, dz = c->centre.z - eye.z;
        return dx * dx + dy * dy + dz * dz;
    };
    std::sort(cells.begin(), cells.end(),
              [&](const SpatialCell* a, const SpatialCell* b) { return far_first(a) > far_first(b); });
    const bool noeffect = get_settings().noeffect;
    for (const SpatialCell* c : cells) {
        if (c->objects.empty()) continue;
        const qel::vector4 centre(c->centre.x, terrain.getHeight(c->centre), c->centre.z, 1);
        if (frustum.testSphere(centre, c->radius) == 0) continue;
        for (const GameObjectPtr& object : c->objects) {
            if (noeffect && (object->isEffect() || object->isDecoration())) continue;
            if (!object->hasPosition()) continue;
            const boost::intrusive_ptr<IEntity> e = to_entity(object);
            if (e && e->isVisible() && e->isVisibleTo(player_faction)) visible_list.push_back(object);
        }
    }
    // Filled before the sort below, so the selectables keep the far to near order of their cells
    // while visible_list ends in ascending id order.
    visible_selectables.clear();
    for (const GameObjectPtr& object : visible_list)
        if (to_selectable(object)) visible_selectables.push_back(object);
    std::sort(visible_list.begin(), visible_list.end(),
              [](const GameObjectPtr& a, const GameObjectPtr& b) { return a->getId() < b->getId(); });
}
