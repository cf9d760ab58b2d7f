#pragma once
// The creation operations of the game's factory tables, which the faction plug-ins fill. A
// world forwards its own creation operations here; each gives null when no factory has the
// name.

#include <string>

#include "templates/game_object.h"

class ObjectFactories {
public:
    virtual ~ObjectFactories() = default;
    virtual GameObjectPtr createFaction(const std::string& name) = 0;
    virtual GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createMaterial(const std::string& name) = 0;
    virtual GameObjectPtr createGroup(IGameObjectIterator* members) = 0;
};
