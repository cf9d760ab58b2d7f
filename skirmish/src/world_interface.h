#pragma once
// A scene as the faction plug-ins see it. Plug-ins compile against this header: the order of
// the operations is part of their interface. Object results carry a reference for the caller;
// iterators and pointers stay owned by the world.

#include <cstdint>
#include <string>

#include "qel/camera.h"
#include "qel/light.h"
#include "qel/matrix.h"
#include "qel/vector4.h"
#include "src/event.h"
#include "templates/game_object.h"

namespace qel {
class Image;
}
class PathFinder;

class IWorld {
public:
    virtual ~IWorld() = default;
    // 0 local, 1 recording, 2 host, 3 joining player, 4 none.
    virtual void resetEventRouter(int kind) = 0;
    virtual int getEventRouterType() = 0;
    virtual std::uint32_t newObjectId() = 0;
    virtual GameObjectPtr createFaction(const std::string& name) = 0;
    virtual GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createMaterial(const std::string& name) = 0;
    virtual GameObjectPtr createGroup(IGameObjectIterator* members) = 0;
    virtual GameObjectPtr findObject(std::uint32_t id) = 0;
    virtual bool addObject(GameObjectPtr object) = 0;
    // Hands the event to the scene's router: the only way routed events enter the game.
    virtual void postEvent(const Event& event) = 0;
    virtual void suspendActivation() = 0;
    virtual void resumeActivation() = 0;
    virtual void setTerrain(const std::string& file) = 0;
    virtual void setTerrainTexture(const std::string& file) = 0;
    virtual float getHeight(const qel::vector4& position) = 0;
    virtual const float* getOrigin() = 0; // min x, min z
    virtual const float* getExtent() = 0; // max x, max z
    virtual qel::Light* getTerrainLight() = 0;
    virtual void enableTerrainLighting(bool on) = 0;
    virtual void enableTerrainFog(bool on) = 0;
    virtual void setSightEnabled(bool on) = 0;
    virtual bool isVisibleTo(GameObjectPtr faction, const qel::vector4& position) = 0;
    virtual bool isExploredBy(GameObjectPtr faction, const qel::vector4& position) = 0;
    virtual void paintSightImage(qel::Image& image) = 0;
    virtual PathFinder* getPathFinder() = 0;
    // Every object filed in the cells of the square centre +- radius, also those outside the
    // circle. Valid until the next range query or update of any world.
    virtual IGameObjectIterator* getObjectsInRange(const qel::vector4& centre, float radius) = 0;
    virtual IGameObjectIterator* getVisibleSelectables() = 0;
    virtual IGameObjectIterator* getInputListeners() = 0;
    virtual void objectMoved(const qel::vector4& position, GameObjectPtr object) = 0;
    virtual void objectRemoved(const qel::vector4& position, GameObjectPtr object) = 0;
    virtual GameObjectPtr getPlayerFaction() = 0;
    virtual GameObjectPtr getNatureFaction() = 0;
    virtual void changePlayerFaction(GameObjectPtr faction) = 0;
    virtual void setNatureFaction(GameObjectPtr faction) = 0;
    virtual qel::Camera* getCamera() = 0;
    virtual qel::vector4* getCameraTarget() = 0;
    virtual void setCameraTarget(const qel::vector4& target) = 0;
    virtual qel::matrix44* getCameraOrientation() = 0;
    virtual qel::vector4* getPickDirection() = 0;
    virtual qel::vector4* getPickPoint() = 0;
    virtual float* getMousePosition() = 0; // x, y in the 640 x 480 screen
    virtual std::uint32_t getFrame() = 0;
};
