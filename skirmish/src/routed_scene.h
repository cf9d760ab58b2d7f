#pragma once
// What an event router needs of the scene it serves: the game's factories, the registry of
// objects with its caps, the player faction, the sight switch, the frame and the id counter. The World
// implements it; a router is bound to its own scene, so several scenes can route at once.

#include <cstdint>
#include <string>

#include "templates/current_scene.h"
#include "templates/game_object.h"

class RoutedScene : public SceneRegistry {
public:
    // The game's factories; null when no factory has the name.
    virtual GameObjectPtr createFaction(const std::string& name) = 0;
    virtual GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createMaterial(const std::string& name) = 0;
    virtual GameObjectPtr createGroup(IGameObjectIterator* members) = 0;
    // Why a create of the kind with the id would pass what the game may hold; empty when
    // there is room. Every machine of a game holds the same created objects, so each refuses
    // the same creates.
    virtual std::string refusedCreate(std::uint32_t kind, std::uint32_t id) = 0;
    // Registers an object that a create event made under its id, counted against what the
    // game may hold until it leaves; false when refused.
    virtual bool addCreated(GameObjectPtr object) = 0;
    virtual void changePlayerFaction(GameObjectPtr faction) = 0;
    // The faction the last change made the player faction; null before any.
    virtual GameObjectPtr chosenPlayerFaction() { return nullptr; }
    virtual void setSightEnabled(bool on) = 0;
    virtual std::uint32_t getFrame() = 0;
    // Places the id counter: the next id is one more (network routers give each machine a
    // range of its own).
    virtual void setIdCounter(std::uint32_t value) = 0;
};
