#pragma once
// The game as faction plug-ins see it: the table of operations a plug-in's OnLoad receives.
// Plug-ins compile against this header: the order of the operations is part of their
// interface.
//
// A plug-in is a shared library exporting
//   extern "C" void OnLoad(IGame* game);   required: registers its factories
//   extern "C" void OnRelease();           optional: called at shutdown, after the scenes end
// getRandom draws from this machine's generator, seeded from its clock: game state shared by
// the peers of a network game must not depend on it.

#include <cstdint>
#include <memory>
#include <string>

#include "templates/game_object.h"

namespace qel {
class BitmapFont;
}
class World;
class IResourceCache;
class ISoundPlayer;

extern "C" {
using FactionFactory = GameObjectPtr (*)();
using UnitFactory = GameObjectPtr (*)(GameObjectPtr owner);
using BuildingFactory = GameObjectPtr (*)(GameObjectPtr owner);
using MaterialFactory = GameObjectPtr (*)();
}

class IGame {
public:
    virtual ~IGame() = default;
    // A name registered twice in one table is reported and the second factory ignored.
    virtual void registerFaction(const std::string& name, FactionFactory factory) = 0;
    virtual void registerUnit(const std::string& name, UnitFactory factory) = 0;
    virtual void registerBuilding(const std::string& name, BuildingFactory factory) = 0;
    virtual void registerMaterial(const std::string& name, MaterialFactory factory) = 0;
    // Null when no factory has the name.
    virtual GameObjectPtr createFaction(const std::string& name) = 0;
    virtual GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) = 0;
    virtual GameObjectPtr createMaterial(const std::string& name) = 0;
    virtual GameObjectPtr createGroup(IGameObjectIterator* members) = 0;
    // Null when there is no scene of that name.
    virtual World* getScene(const std::string& name) = 0;
    virtual World* getCurrentScene() = 0;
    // Switches now, making the scene when it does not exist yet.
    virtual void setScene(const std::string& name) = 0;
    // Switches at the end of the update step.
    virtual void changeScene(const std::string& name) = 0;
    // 0 up, 1 down, 2 left, 3 right, 4 the first button.
    virtual bool isDirectionDown(unsigned i) = 0;
    // Buttons 0 to 11.
    virtual bool isButtonDown(unsigned i) = 0;
    virtual int getWindowWidth() = 0;
    virtual int getWindowHeight() = 0;
    // 2D drawing on a 640 x 480 screen, origin at the top left, with the caller's texture and
    // colour. Points are (x, y) pairs.
    virtual void drawQuad(const float* p0, const float* p1, const float* p2, const float* p3) = 0;
    virtual void drawRect(const float* a, const float* b) = 0;
    virtual void drawText(int x, int y, const std::string& text) = 0;
    virtual qel::BitmapFont* getSystemFont() = 0;
    // The next number in [0, 1) of this machine's generator.
    virtual double getRandom() = 0;
    virtual bool isShiftDown() = 0;
    virtual bool isAltDown() = 0;
    virtual bool isCtrlDown() = 0;
    // Always false.
    virtual bool unusedQuery(std::uint32_t) = 0;
    // True when the library was loaded now.
    virtual bool loadDSO(const std::string& file) = 0;
    virtual IResourceCache* getResourceCache() = 0;
    virtual std::shared_ptr<ISoundPlayer> getSoundPlayer() = 0;
    // A null player puts the silent one back.
    virtual void setSoundPlayer(std::shared_ptr<ISoundPlayer> player) = 0;
    // The main loop ends after the current pass.
    virtual void quit() = 0;
};

using OnLoadFunction = void (*)(IGame*);
using OnReleaseFunction = void (*)();
