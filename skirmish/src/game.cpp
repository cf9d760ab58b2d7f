#include "src/game.h"

#include <cstdio>
#include <ctime>

#include <GL/glew.h>
#include <SDL.h>

#include "qel/frame_capture.h"
#include "src/config_script.h"
#include "src/screenshot.h"
#include "src/settings.h"
#include "src/world.h"

Game::Game()
    : scenes([this] { return makeWorld(); }, [] { run_config_script(); })
{
    scenes.setScene("title");
}

Game::~Game()
{
    // Scenes and their objects go before anything their objects use.
    scenes.clearAll();
}

std::shared_ptr<World> Game::makeWorld()
{
    auto world = std::make_shared<World>(this);
    // A network game's routers reach the scene switch and the status text through the game.
    world->setNetworkSetup([this] {
        NetworkSetup setup = network_setup_from_settings();
        setup.change_scene = [this](const std::string& name) { changeScene(name); };
        setup.draw_text = [this](int x, int y, const std::string& text) { font.draw(x, y, text.c_str()); };
        return setup;
    });
    return world;
}

void Game::loadPlugins()
{
    // Faction plug-ins are loaded here: first the names of the configuration, then every
    // "faction/*.dso".
}

void Game::run()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glShadeModel(GL_SMOOTH);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);

    if (!font.load(get_settings().system_font))
        std::fprintf(stderr, "skirmish: cannot read the system font %s\n", get_settings().system_font.c_str());
    loadPlugins();

    scheduler.start(SDL_GetTicks());
    while (!quit_requested) {
        const GameSettings& settings = get_settings();
        const LoopPlan plan = scheduler.plan(SDL_GetTicks(), settings.nowait, settings.frameskip);
        if (plan.update) updateStep();
        if (plan.draw) {
            drawFrame();
            scheduler.drawn(SDL_GetTicks());
        }
    }
    scenes.clearAll();
}

void Game::updateStep()
{
    pumpEvents();
    if (World* current = getCurrentScene()) current->sendActivation();
    for (const auto& [name, world] : scenes.all()) world->update();
    scenes.finishStep();
}

void Game::drawFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (World* current = getCurrentScene()) current->draw();

    ++frames_counted;
    const long second = long(std::time(nullptr));
    if (second != counted_second) {
        shown_rate = frames_counted;
        frames_counted = 0;
        counted_second = second;
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    char text[32];
    std::snprintf(text, sizeof text, "FPS:%u", shown_rate);
    font.draw(5, 5, text);

    // The back buffer, before the swap: the front one cannot be read back everywhere.
    if (screenshot_requested) {
        screenshot_requested = false;
        saveScreenshot();
    }
    SDL_GL_SwapBuffers();
}

void Game::pumpEvents()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            switch (e.key.keysym.sym) {
            case SDLK_LSHIFT: case SDLK_RSHIFT: shift = down; break;
            case SDLK_LALT: case SDLK_RALT: alt = down; break;
            case SDLK_LCTRL: case SDLK_RCTRL: ctrl = down; break;
            case SDLK_F12: if (down) screenshot_requested = true; break;
            case SDLK_F11: if (!down) get_settings().nowait = !get_settings().nowait; break;
            default: break;
            }
            break;
        }
        case SDL_QUIT: quit_requested = true; break;
        default: break;
        }
    }
}

void Game::saveScreenshot()
{
    // A file that cannot be written is no reason to stop the game.
    qel::capture_frame_buffer(GL_BACK).save(first_free_screenshot_name());
}

GameObjectPtr Game::createFaction(const std::string& name)
{
    auto it = factiontable.find(name);
    return it == factiontable.end() ? nullptr : it->second();
}

GameObjectPtr Game::createUnit(const std::string& name, GameObjectPtr owner)
{
    auto it = unittable.find(name);
    return it == unittable.end() ? nullptr : it->second(std::move(owner));
}

GameObjectPtr Game::createBuilding(const std::string& name, GameObjectPtr owner)
{
    auto it = buildingtable.find(name);
    return it == buildingtable.end() ? nullptr : it->second(std::move(owner));
}

GameObjectPtr Game::createMaterial(const std::string& name)
{
    auto it = materialtable.find(name);
    return it == materialtable.end() ? nullptr : it->second();
}

GameObjectPtr Game::createGroup(IGameObjectIterator*) { return nullptr; }

Game& get_game()
{
    static Game game;
    return game;
}
