/*
 * Ties the program together: it owns the scenes, plug-ins, font, input and sound player, and runs
 * the main loop. run prepares OpenGL and the plug-ins, then asks the scheduler on each pass
 * whether to update, draw or both. An update gathers input, feeds events to the current scene and
 * advances every scene; a draw shows only the current one. Key handling leaves flags such as
 * quit_requested and screenshot_requested, which the loop and drawFrame act on later. OpenGL must
 * have a current context before run is called.
 */
#include "src/game.h"

#include <cstdio>
#include <ctime>

#include <GL/glew.h>
#include <SDL.h>

#include "qel/frame_capture.h"
#include "qel/random.h"
#include "src/config_script.h"
#include "src/draw_2d.h"
#include "src/failure_line.h"
#include "src/screenshot.h"
#include "src/settings.h"
#include "src/world.h"

Game::Game()
    : scenes([this] { return makeWorld(); }, [] { run_config_script(); })
{
    scenes.setScene("title");
    sound_player = std::make_shared<DummySoundPlayer>();
}

Game::~Game() { shutdown(); }

void Game::shutdown()
{
    // Scenes and their objects go before the plug-ins whose code they run; the plug-ins are
    // released, and what they may have handed over goes, before they are unloaded.
    scenes.clearAll();
    plugins.releaseAll();
    sound_player.reset();
    plugins.unloadAll();
}

std::shared_ptr<World> Game::makeWorld()
{
    // Each world gets a pointer to the plug-ins, one reason why scenes must go before them in
    // shutdown.
    auto world = std::make_shared<World>(&plugins);
    // A network game's routers reach the scene switch and the status text through the game.
    world->setNetworkSetup([this] {
        // The settings are read when the world calls this function, not when the world is made.
        // The callbacks hold a plain pointer to the game, which must outlive them.
        NetworkSetup setup = network_setup_from_settings();
        setup.change_scene = [this](const std::string& name) { changeScene(name); };
        setup.draw_text = [this](int x, int y, const std::string& text) { drawText(x, y, text); };
        return setup;
    });
    return world;
}


int Game::getWindowWidth() { return get_window_settings().width; }
int Game::getWindowHeight() { return get_window_settings().height; }

void Game::drawQuad(const float* p0, const float* p1, const float* p2, const float* p3)
{
    draw_quad(p0, p1, p2, p3, getWindowWidth(), getWindowHeight());
}

void Game::drawRect(const float* a, const float* b) { draw_rect(a, b, getWindowWidth(), getWindowHeight()); }

void Game::drawText(int x, int y, const std::string& text)
{
    // Positions are given for a 640 by 480 screen and scaled to the window: at 1280 by 960, (20,
    // 320) becomes (40, 640). The glyph size is not passed on.
    font.draw(int(float(x) * float(getWindowWidth()) / 640.0f), int(float(y) * float(getWindowHeight()) / 480.0f),
              text.c_str());
}

double Game::getRandom() { return qel::random_real(); }

void Game::setSoundPlayer(std::shared_ptr<ISoundPlayer> player)
{
    // A null player is replaced by the silent one, so callers need no null test until shutdown
    // drops the player.
    sound_player = player ? std::move(player) : std::make_shared<DummySoundPlayer>();
}

void Game::run()
{
    start();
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
    // Ends the scenes as soon as the loop stops instead of at the destruction of the static game.
    // shutdown makes the same two calls again before it unloads the plug-ins.
    scenes.clearAll();
    plugins.releaseAll();
}

void Game::start()
{
    // Rows of pixel data are taken as tightly packed; with OpenGL's default of 4, a row of 5 bytes
    // would be read as 8 and the image would come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glShadeModel(GL_SMOOTH);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);

    if (!font.load(get_settings().system_font))
        std::fprintf(stderr, "skirmish: cannot read the system font %s: missing, or not a bitmap font (.f1b)\n",
                     get_settings().system_font.c_str());
    plugins.loadAll(get_settings().plugin_names, "faction");
}

void Game::updateStep()
{
    input.poll();
    pumpEvents();
    // Input and events come before the updates, so that scenes work with this step's state. The
    // current scene is looked up again for each use rather than kept across the updates.
    if (World* current = getCurrentScene()) current->sendActivation();
    for (const auto& [name, world] : scenes.all()) world->update();
    if (World* current = getCurrentScene()) current->catchUp();
    scenes.finishStep();
}

void Game::drawFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set again for every frame, because the frame rate text below leaves blending off.
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (World* current = getCurrentScene()) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        current->setViewport(viewport);
        current->draw();
    }
    if (scenes.currentName() == "title") drawFailureLine();

    ++frames_counted;
    const long second = long(std::time(nullptr));
    // The count shown is that of the last finished stretch: 60 frames drawn since the previous
    // change of second show as FPS:60 until the next change.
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
    // Drawn at plain window pixels, unlike drawText, so it does not move with the window size.
    font.draw(5, 5, text);

    // The back buffer, before the swap: the front one cannot be read back everywhere.
    if (screenshot_requested) {
        screenshot_requested = false;
        saveScreenshot();
    }
    SDL_GL_SwapBuffers();
}

void Game::drawFailureLine()
{
    // Works on a copy, since another thread may report a new failure while this one is drawn.
    const std::string line = failure_line();
    if (line.empty()) return;
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 120, 90, 255);
    drawText(20, 320, line);
}

void Game::pumpEvents()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            // The title shows the last failure until the next key (a screenshot keeps it).
            if (down && e.key.keysym.sym != SDLK_F12) clear_failure_line();
            switch (e.key.keysym.sym) {
            case SDLK_LSHIFT: case SDLK_RSHIFT: shift = down; break;
            case SDLK_LALT: case SDLK_RALT: alt = down; break;
            case SDLK_LCTRL: case SDLK_RCTRL: ctrl = down; break;
            // Only a request: drawFrame saves the picture once the frame is complete, so several
            // presses before it give one file.
            case SDLK_F12: if (down) screenshot_requested = true; break;
            // Acts on release, so holding the key down does not flip the setting repeatedly.
            case SDLK_F11: if (!down) get_settings().nowait = !get_settings().nowait; break;
            default: break;
            }
            break;
        }
        case SDL_QUIT: quit_requested = true; break;
        default: break;
        }
        // Modifiers and the game's own keys first, then the scene.
        if (World* current = getCurrentScene()) pump.dispatch(e, *current);
    }
}

void Game::saveScreenshot()
{
    // A file that cannot be written is no reason to stop the game.
    qel::capture_frame_buffer(GL_BACK).save(first_free_screenshot_name());
}

Game& get_game()
{
    // Built on the first call and destroyed at program exit, where the destructor runs shutdown.
    static Game game;
    return game;
}
