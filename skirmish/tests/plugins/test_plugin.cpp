// A faction plug-in for the tests, built under two names: it registers a faction of its own
// name and a unit "shared" that both register, and says when it is loaded and released.
#include <cstdio>

#include "src/igame.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

namespace {

class TestFaction : public GameObjectParts<IFaction> {
public:
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return false; }
    bool isFaction() const override { return true; }
    unsigned getFactionId() const override { return 0; }
    void setFactionIndex(unsigned) override {}
    IGameObjectIterator* getAllies() override { return nullptr; }
};

GameObjectPtr make_faction() { return new TestFaction; }
GameObjectPtr make_unit(GameObjectPtr) { return nullptr; }

} // namespace

extern "C" void OnLoad(IGame* game)
{
    std::printf("%s: OnLoad\n", PLUGIN_NAME);
    game->registerFaction(PLUGIN_NAME, make_faction);
    game->registerUnit("shared", make_unit);
}

extern "C" void OnRelease() { std::printf("%s: OnRelease\n", PLUGIN_NAME); }
