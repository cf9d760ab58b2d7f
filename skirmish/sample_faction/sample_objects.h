#pragma once
// The sample faction's things: the faction itself, the trooper (a unit), the depot (a
// building) and the rock (a material). They live in the scene that was current when they were
// made and draw their models from the game's resource cache.

#include <deque>
#include <vector>

#include "src/igame.h"
#include "src/world_interface.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

namespace sample {

// Set by OnLoad, cleared by OnRelease.
extern IGame* game;

// Where the sample's files lie, from the game's working folder.
inline const char* const FOLDER = "faction/sample/";

class Faction : public GameObjectParts<IFaction> {
public:
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead_; }
    void handleDie(const Event& e) override;
    bool isFaction() const override { return true; }
    unsigned getFactionId() const override { return index_; }
    void setFactionIndex(unsigned index) override { index_ = index; }
    IGameObjectIterator* getAllies() override;

private:
    unsigned index_ = 0;
    bool dead_ = false;
    std::vector<GameObjectPtr> allies_;
    VectorObjectIterator allies_iterator_;
};

// A circle on the ground under a thing.
class Circle : public IFootprint {
public:
    explicit Circle(float radius) : radius_(radius) {}
    int getType() const override { return CIRCLE; }
    float getRadius() const override { return radius_; }
    const qel::vector4* getCentre() const override { return &centre; }
    qel::vector4 centre;

private:
    float radius_;
};

// What every sample thing on the ground shares: a position set by the command
// "setPosition", its place in the scene's grids, its owner and its model.
template <class I>
class Thing : public GameObjectParts<I> {
public:
    Thing(GameObjectPtr owner, float radius, float sight);

    bool invoke(const std::string& name, const boost::any& value) override;
    void handleDie(const Event& e) override;
    void draw() override;
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 1; }
    bool isDead() const override { return dead_; }
    bool hasPosition() const override { return true; }
    bool isSelectable() const override { return true; }
    bool isVisible() const override { return placed_; }
    bool isVisibleTo(GameObjectPtr faction) const override;
    const qel::vector4* getPosition() const override { return &position_; }
    float getSightRadius() const override { return sight_; }
    const IFootprint* getFootprint() const override { return &footprint_; }
    GameObjectPtr getOwner() const override { return owner_; }

    bool selected = false;

protected:
    // Moves the thing on the ground, keeping the scene's grids up to date.
    void place(const qel::vector4& at);
    virtual void drawModel() = 0;

    IWorld* world_;
    GameObjectPtr owner_;
    qel::vector4 position_;
    Circle footprint_;
    float sight_;
    bool placed_ = false;
    bool dead_ = false;
};

class Trooper : public Thing<IUnit> {
public:
    Trooper(GameObjectPtr owner, float speed) : Thing(std::move(owner), 8, 180), speed_(speed) {}
    void update() override;
    void handleAction(const Event& e) override;
    bool isUnit() const override { return true; }
    boost::intrusive_ptr<ActionEventData> getOrder() const override;
    void pushOrder(boost::intrusive_ptr<ActionEventData> order) override { orders_.push_back(std::move(order)); }
    void clearOrders() override { orders_.clear(); }
    float getSpeed() const override { return speed_; }
    boost::intrusive_ptr<IGroup> getGroup() const override { return group_; }
    void setGroup(boost::intrusive_ptr<IGroup> group) override { group_ = std::move(group); }

private:
    void drawModel() override;

    float speed_;
    int step_ = 0;
    std::deque<boost::intrusive_ptr<ActionEventData>> orders_;
    boost::intrusive_ptr<IGroup> group_;
};

class Depot : public Thing<ISelectable> {
public:
    explicit Depot(GameObjectPtr owner) : Thing(std::move(owner), 24, 250) {}
    bool isBuilding() const override { return true; }

private:
    void drawModel() override;
};

class Rock : public Thing<ISelectable> {
public:
    Rock() : Thing(nullptr, 16, 0) {}
    bool isMaterial() const override { return true; }

private:
    void drawModel() override;
};

// The current scene as the sample sees it; null when there is none.
IWorld* current_world();

// The colour of a faction's things by its index (faction_colours.h).
void apply_faction_colour(const GameObjectPtr& owner, bool selected);

} // namespace sample
