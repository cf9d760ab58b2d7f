#pragma once
// Test doubles of the game-object core: a scene registry of its own and objects that record
// what their handlers saw.

#include <map>
#include <string>
#include <vector>

#include "src/event.h"
#include "templates/current_scene.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

namespace testobj {

// A scene that hands out ids 1, 2, 3, ... and finds what was registered in it. It becomes the
// current scene while it lives.
class Scene : public SceneRegistry {
public:
    Scene() : previous_(current_scene_registry()) { set_current_scene_registry(this); }
    ~Scene() override { set_current_scene_registry(previous_); }

    std::uint32_t newObjectId() override { return ++counter; }
    GameObjectPtr findObject(std::uint32_t id) override
    {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : it->second;
    }
    void add(const GameObjectPtr& p) { objects[p->getId()] = p; }

    std::uint32_t counter = 0;
    std::map<std::uint32_t, GameObjectPtr> objects;

private:
    SceneRegistry* previous_;
};

// One line per handled event: "<update number> <handler> <sender>".
template <class I = IGameObject>
class Recorder : public GameObjectParts<I> {
public:
    explicit Recorder(std::vector<std::string>* log_ = nullptr, bool* destroyed_ = nullptr)
        : log(log_), destroyed(destroyed_)
    {
    }
    ~Recorder() override
    {
        if (destroyed) *destroyed = true;
    }

    void update() override
    {
        ++updates;
        GameObjectParts<I>::update();
    }
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    bool invoke(const std::string& name, const boost::any&) override
    {
        note("invoke:" + name, 0);
        return true;
    }

    void handleCreate(const Event& e) override
    {
        GameObjectParts<I>::handleCreate(e);
        note("create", e);
    }
    void handleActivate(const Event& e) override { note("activate", e); }
    void handleKind3(const Event& e) override { note("kind3", e); }
    void handleKind4(const Event& e) override { note("kind4", e); }
    void handleDestroy(const Event& e) override
    {
        note("destroy", e);
        GameObjectParts<I>::handleDestroy(e);
    }
    void handleDie(const Event& e) override
    {
        note("die", e);
        GameObjectParts<I>::handleDie(e);
        dead = true;
    }
    void handleRevive(const Event& e) override { note("revive", e); }
    void handleAction(const Event& e) override { note("action", e); }
    void handleCommand(const Event& e) override
    {
        note("command", e);
        GameObjectParts<I>::handleCommand(e);
    }
    void handleBecamePlayer(const Event& e) override { note("became", e); }
    void handleCeasedPlayer(const Event& e) override { note("ceased", e); }
    void handleMouseButton(const Event& e) override { note("button", e); }
    void handleMouseMotion(const Event& e) override { note("motion", e); }
    void handleKey(const Event& e) override { note("key", e); }

    std::size_t queued() const { return this->queue.size(); }

    std::vector<std::string>* log;
    bool* destroyed;
    int updates = 0;
    bool dead = false;

private:
    void note(const std::string& what, const Event& e) { note(what, e.sender); }
    void note(const std::string& what, std::uint32_t sender)
    {
        if (log) log->push_back(std::to_string(updates) + " " + what + " " + std::to_string(sender));
    }
};

// A unit with nothing behind its operations.
class Unit : public Recorder<IUnit> {
public:
    bool hasPosition() const override { return true; }
    bool isSelectable() const override { return true; }
    bool isUnit() const override { return true; }
    bool isVisible() const override { return true; }
    bool isVisibleTo(GameObjectPtr) const override { return true; }
    const qel::vector4* getPosition() const override { return &position; }
    float getSightRadius() const override { return 0; }
    const IFootprint* getFootprint() const override { return nullptr; }
    GameObjectPtr getOwner() const override { return nullptr; }
    boost::intrusive_ptr<ActionEventData> getOrder() const override { return nullptr; }
    void pushOrder(boost::intrusive_ptr<ActionEventData>) override {}
    void clearOrders() override {}
    float getSpeed() const override { return 0; }
    boost::intrusive_ptr<IGroup> getGroup() const override { return nullptr; }
    void setGroup(boost::intrusive_ptr<IGroup>) override {}

    qel::vector4 position;
};

} // namespace testobj
