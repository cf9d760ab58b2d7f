#pragma once
// The game: its window (GameSystem), the system font, the scenes, the faction plug-ins with
// their factory tables, input, the resource cache, the sound player and the 16 ms main loop.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qel/bitmap_font.h"
#include "src/event_pump.h"
#include "src/game_system.h"
#include "src/input_state.h"
#include "src/loop_scheduler.h"
#include "src/plugin_host.h"
#include "src/resource_cache.h"
#include "src/scenes.h"
#include "src/sound_player.h"

class World;

class Game : public GameSystem {
public:
    // Opens the window and enters the scene "title".
    Game();
    ~Game() override;

    // Starts, loops until asked to quit, then ends every scene and releases the plug-ins.
    void run();
    // The start of run: the OpenGL state, the system font and the plug-ins.
    void start();
    void updateStep();
    void drawFrame();
    void pumpEvents();

    void registerFaction(const std::string& name, FactionFactory f) override { plugins.registerFaction(name, f); }
    void registerUnit(const std::string& name, UnitFactory f) override { plugins.registerUnit(name, f); }
    void registerBuilding(const std::string& name, BuildingFactory f) override { plugins.registerBuilding(name, f); }
    void registerMaterial(const std::string& name, MaterialFactory f) override { plugins.registerMaterial(name, f); }
    GameObjectPtr createFaction(const std::string& name) override { return plugins.createFaction(name); }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override
    {
        return plugins.createUnit(name, std::move(owner));
    }
    GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) override
    {
        return plugins.createBuilding(name, std::move(owner));
    }
    GameObjectPtr createMaterial(const std::string& name) override { return plugins.createMaterial(name); }
    GameObjectPtr createGroup(IGameObjectIterator* members) override { return plugins.createGroup(members); }
    World* getScene(const std::string& name) override { return scenes.getScene(name); }
    World* getCurrentScene() override { return scenes.getCurrentScene(); }
    void setScene(const std::string& name) override { scenes.setScene(name); }
    void changeScene(const std::string& name) override { scenes.changeScene(name); }
    bool isDirectionDown(unsigned i) override { return input.isDirectionDown(i); }
    bool isButtonDown(unsigned i) override { return input.isButtonDown(i); }
    int getWindowWidth() override;
    int getWindowHeight() override;
    void drawQuad(const float* p0, const float* p1, const float* p2, const float* p3) override;
    void drawRect(const float* a, const float* b) override;
    void drawText(int x, int y, const std::string& text) override;
    qel::BitmapFont* getSystemFont() override { return &font; }
    double getRandom() override;
    bool isShiftDown() override { return shift; }
    bool isAltDown() override { return alt; }
    bool isCtrlDown() override { return ctrl; }
    bool unusedQuery(std::uint32_t) override { return false; }
    bool loadDSO(const std::string& file) override { return plugins.loadDSO(file); }
    IResourceCache* getResourceCache() override { return &cache; }
    std::shared_ptr<ISoundPlayer> getSoundPlayer() override { return sound_player; }
    void setSoundPlayer(std::shared_ptr<ISoundPlayer> player) override;
    void quit() override { quit_requested = true; }

private:
    std::shared_ptr<World> makeWorld();
    void saveScreenshot();
    // On the title: the last failure's line, until the next key.
    void drawFailureLine();
    void shutdown();

    bool shift = false, alt = false, ctrl = false;
    bool quit_requested = false;
    bool screenshot_requested = false;
    EventPump pump;
    qel::BitmapFont font;
    PluginHost plugins{this};
    Scenes scenes;
    InputState input;
    ResourceCache cache;
    std::shared_ptr<ISoundPlayer> sound_player;

    LoopScheduler scheduler;
    unsigned frames_counted = 0;
    long counted_second = 0;
    unsigned shown_rate = 0;
};

// The one game, made on first use.
Game& get_game();
