#pragma once
// Test and benchmark objects for a world's frame: a faction with a list of allies, and a unit
// that sees around itself and walks its orders at the speed they carry (its own without
// one), filing itself in the world as it goes.
#include <cmath>
#include <deque>
#include <vector>

#include "src/world.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

namespace walk {

using qel::vector4;

class Faction : public GameObjectParts<IFaction> {
public:
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    void handleDie(const Event& e) override
    {
        GameObjectParts::handleDie(e);
        dead = true;
    }
    bool isFaction() const override { return true; }
    unsigned getFactionId() const override { return 0; }
    void setFactionIndex(unsigned) override {}
    IGameObjectIterator* getAllies() override
    {
        aim_at(allies_iterator, allies);
        return &allies_iterator;
    }
    std::vector<GameObjectPtr> allies;
    VectorObjectIterator allies_iterator;
    bool dead = false;
};

// A unit that sees around itself and walks its orders at the speed they carry (its own
// without one), filing itself in the world as it goes.
class Walker : public GameObjectParts<IUnit> {
public:
    Walker(World& w, GameObjectPtr owner_, float speed_) : world(w), owner(std::move(owner_)), speed(speed_) {}
    void update() override
    {
        processEvents();
        if (dead || orders.empty()) return;
        const ActionEventData& o = *orders.front();
        const float s = o.speed > 0 ? o.speed : speed;
        const float dx = o.position.x - position.x, dz = o.position.z - position.z;
        const float d = std::hypot(dx, dz);
        if (d <= s) {
            place(vector4(o.position.x, 0, o.position.z, 1));
            orders.pop_front();
        } else {
            place(vector4(position.x + dx / d * s, 0, position.z + dz / d * s, 1));
        }
        steps.push_back(position);
    }
    void handleDie(const Event& e) override
    {
        GameObjectParts::handleDie(e);
        world.objectRemoved(position, this);
        dead = true;
    }
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    bool hasPosition() const override { return true; }
    bool isSelectable() const override { return true; }
    bool isUnit() const override { return true; }
    bool isVisible() const override { return true; }
    bool isVisibleTo(GameObjectPtr f) const override { return !f || f == owner || world.isVisibleTo(f, position); }
    const vector4* getPosition() const override { return &position; }
    float getSightRadius() const override { return 50; }
    const IFootprint* getFootprint() const override { return nullptr; }
    GameObjectPtr getOwner() const override { return owner; }
    boost::intrusive_ptr<ActionEventData> getOrder() const override { return orders.empty() ? nullptr : orders.front(); }
    void pushOrder(boost::intrusive_ptr<ActionEventData> o) override { orders.push_back(std::move(o)); }
    void clearOrders() override { orders.clear(); }
    float getSpeed() const override { return speed; }
    boost::intrusive_ptr<IGroup> getGroup() const override { return group; }
    void setGroup(boost::intrusive_ptr<IGroup> g) override { group = std::move(g); }

    void place(const vector4& at)
    {
        world.objectRemoved(position, this);
        position = vector4(at.x, 0, at.z, 1);
        world.objectMoved(position, this);
    }

    World& world;
    GameObjectPtr owner;
    float speed;
    vector4 position{-1e6f, 0, -1e6f, 1};
    std::deque<boost::intrusive_ptr<ActionEventData>> orders;
    boost::intrusive_ptr<IGroup> group;
    std::vector<vector4> steps;
    bool dead = false;
};

} // namespace walk
