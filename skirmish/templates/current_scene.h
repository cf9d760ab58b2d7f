#pragma once
// The scene that game objects and payload readers reach without being given one: new objects
// take their provisional id from it, and ids met in payloads and id lists are looked up in it.
// The game points it at its current scene; with none set, ids are 0 and lookups find nothing.

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

class IGameObject;

class SceneRegistry {
public:
    virtual ~SceneRegistry() = default;
    // Advances the scene's id counter and returns the new id.
    virtual std::uint32_t newObjectId() = 0;
    // The object registered under the id, or null.
    virtual boost::intrusive_ptr<IGameObject> findObject(std::uint32_t id) = 0;
};

SceneRegistry* current_scene_registry();
void set_current_scene_registry(SceneRegistry* scene);

// newObjectId of the current scene; 0 when there is none.
std::uint32_t current_new_object_id();
// findObject of the current scene; null when there is none, and always for id 0.
boost::intrusive_ptr<IGameObject> current_find_object(std::uint32_t id);
