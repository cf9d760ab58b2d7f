#pragma once
// The game: its window (GameSystem), the system font, the scenes, the factory tables the
// faction plug-ins fill, and the 16 ms main loop.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qel/bitmap_font.h"
#include "src/game_system.h"
#include "src/loop_scheduler.h"
#include "src/object_factories.h"
#include "src/scenes.h"

class World;

using FactionFactory = GameObjectPtr (*)();
using UnitFactory = GameObjectPtr (*)(GameObjectPtr owner);
using BuildingFactory = GameObjectPtr (*)(GameObjectPtr owner);
using MaterialFactory = GameObjectPtr (*)();

class Game : public GameSystem, public ObjectFactories {
public:
    // Opens the window and enters the scene "title".
    Game();
    ~Game() override;

    // Loads the font and the plug-ins, loops until asked to quit, then ends every scene.
    void run();
    void updateStep();
    void drawFrame();
    void pumpEvents();

    World* getScene(const std::string& name) { return scenes.getScene(name); }
    World* getCurrentScene() { return scenes.getCurrentScene(); }
    void setScene(const std::string& name) { scenes.setScene(name); }
    void changeScene(const std::string& name) { scenes.changeScene(name); }
    bool isShiftDown() const { return shift; }
    bool isAltDown() const { return alt; }
    bool isCtrlDown() const { return ctrl; }
    void quit() { quit_requested = true; }

    GameObjectPtr createFaction(const std::string& name) override;
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override;
    GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) override;
    GameObjectPtr createMaterial(const std::string& name) override;
    GameObjectPtr createGroup(IGameObjectIterator* members) override;

private:
    std::shared_ptr<World> makeWorld();
    void loadPlugins();
    void saveScreenshot();

    bool shift = false, alt = false, ctrl = false;
    bool quit_requested = false;
    bool screenshot_requested = false;
    qel::BitmapFont font;
    Scenes scenes;
    std::map<std::string, FactionFactory> factiontable;
    std::map<std::string, UnitFactory> unittable;
    std::map<std::string, BuildingFactory> buildingtable;
    std::map<std::string, MaterialFactory> materialtable;

    LoopScheduler scheduler;
    unsigned frames_counted = 0;
    long counted_second = 0;
    unsigned shown_rate = 0;
};

// The one game, made on first use.
Game& get_game();
