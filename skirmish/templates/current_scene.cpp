/*
 * Forwards id requests and lookups to the scene behind one global pointer, which owns nothing and
 * must be changed before that scene is destroyed.
 */
#include "templates/current_scene.h"

#include "templates/game_object.h"

namespace {
SceneRegistry* g_scene = nullptr;
}

SceneRegistry* current_scene_registry() { return g_scene; }

void set_current_scene_registry(SceneRegistry* scene) { g_scene = scene; }

std::uint32_t current_new_object_id() { return g_scene ? g_scene->newObjectId() : 0; }

boost::intrusive_ptr<IGameObject> current_find_object(std::uint32_t id)
{
    if (!g_scene || id == 0) return nullptr;
    return g_scene->findObject(id);
}
