// The sample faction plug-in: registers the faction "sample", the unit "trooper", the
// building "depot" and the material "rock"; puts a title screen in the scene "title" whose
// Enter key starts the scene "sample": a generated ground, two factions with troopers, a
// depot each and rocks; H hosts a network game and J joins one. There the player drags a
// box to select troopers and clicks the ground to send them there as a group along a found
// path; w s a d move the camera; the corner map shows what the player has seen.
#include <cstdio>
#include <string>

#include <SDL.h>

#include "sample_commander.h"
#include "sample_objects.h"
#include "src/world.h"

namespace sample {
namespace {

GameObjectPtr make_faction() { return new Faction; }
GameObjectPtr make_trooper(GameObjectPtr owner) { return new Trooper(std::move(owner), 2.0f); }
GameObjectPtr make_depot(GameObjectPtr owner) { return new Depot(std::move(owner)); }
GameObjectPtr make_rock() { return new Rock; }

// The title screen: a line of text and the key that starts the game.
class Title : public GameObjectParts<IInputListener> {
public:
    void draw() override
    {
        game->drawText(180, 200, "Sample faction");
        game->drawText(180, 230, "Press Enter to start");
        game->drawText(180, 260, "H: host a network game  J: join one");
    }
    unsigned getListenFlags() const override { return LISTEN_KEY; }
    int getDrawOrder() const override { return 100; }
    bool isDead() const override { return dead_; }
    bool isInputListener() const override { return true; }
    void handleDie(const Event& e) override
    {
        GameObjectParts::handleDie(e);
        dead_ = true;
    }
    void handleKey(const Event& e) override
    {
        const KeyEvent* key = static_cast<const KeyEvent*>(e.payload.get());
        if (!key || key->type != SDL_KEYDOWN) return;
        if (key->sym == SDLK_RETURN || key->sym == SDLK_KP_ENTER) start_game();
        if (key->sym == SDLK_h) start_network_game(2);
        if (key->sym == SDLK_j) start_network_game(3);
    }

private:
    bool dead_ = false;
};

} // namespace
} // namespace sample

extern "C" void OnLoad(IGame* game)
{
    sample::game = game;
    game->registerFaction("sample", sample::make_faction);
    game->registerUnit("trooper", sample::make_trooper);
    game->registerBuilding("depot", sample::make_depot);
    game->registerMaterial("rock", sample::make_rock);
    if (World* title = game->getScene("title")) title->addObject(new sample::Title);
}

extern "C" void OnRelease() { sample::game = nullptr; }
