/*
 * The scene double puts itself in place as the current registry, hands out ids and builds objects
 * through factories that a test registers by name, keeping notes of what it was asked. The
 * recorder sits on top of the real object parts and writes one log line per handled event, passing
 * create, destroy, die and command events on to the base class so that the real queue logic still
 * runs. The unit and faction doubles add fixed answers to it. Logs and flags are borrowed
 * pointers, so a test must keep them alive longer than the objects.
 */
#pragma once
// Test doubles of the game-object core: a scene registry of its own and objects that record
// what their handlers saw.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/event.h"
#include "src/routed_scene.h"
#include "templates/current_scene.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

namespace testobj {

// The result can be posted as the payload of a create event; the object then takes over the id
// when it handles that event, not when it is posted.
inline boost::intrusive_ptr<CreateEventData> MakeCreate(std::uint32_t kind, std::uint32_t id, const std::string& name,
                                                        std::uint32_t owner = 0, std::vector<std::uint32_t> ids = {})
{
    boost::intrusive_ptr<CreateEventData> c(new CreateEventData);
    c->kind = kind;
    c->id = id;
    c->name = name;
    c->owner = owner;
    c->ids = std::move(ids);
    return c;
}

inline EventDataPtr MakeCall(const std::string& name, const boost::any& value = boost::any())
{
    return new CallEventData(name, value);
}

// A scene that hands out ids 1, 2, 3, ... and registers objects by id, with factories by
// name. It becomes the current scene while it lives.
class Scene : public RoutedScene {
public:
    using Factory = std::function<GameObjectPtr(GameObjectPtr owner)>;

    // The registry in place is remembered before this one replaces it. Nested scenes must
    // therefore end in reverse order, or a finished scene would be made current again.
    Scene() : previous_(current_scene_registry()) { set_current_scene_registry(this); }
    ~Scene() override { set_current_scene_registry(previous_); }

    // Raising before returning means that a fresh scene never starts with 0, which addCreated()
    // refuses as an id. After setIdCounter(41) the next id is 42.
    std::uint32_t newObjectId() override { return ++counter; }
    GameObjectPtr findObject(std::uint32_t id) override
    {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : it->second;
    }
    // An object already stored under the same id is replaced without notice, unlike in
    // addCreated(). The pointer must not be null.
    void add(const GameObjectPtr& p) { objects[p->getId()] = p; }

    GameObjectPtr createFaction(const std::string& name) override { return make(name, nullptr); }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override
    {
        // The owner is noted even when no factory has the name and the result is null.
        owners.push_back(owner);
        return make(name, owner);
    }
    GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) override
    {
        owners.push_back(owner);
        return make(name, owner);
    }
    GameObjectPtr createMaterial(const std::string& name) override { return make(name, nullptr); }
    // The iterator must not be null and is walked to its end. The members are only noted by id,
    // with 0 for a null one; the "group" factory does not get them.
    GameObjectPtr createGroup(IGameObjectIterator* members) override
    {
        group_members.clear();
        while (members->hasNext()) {
            GameObjectPtr m = members->next();
            group_members.push_back(m ? m->getId() : 0);
        }
        return make("group", nullptr);
    }
    std::string refusedCreate(std::uint32_t, std::uint32_t) override
    {
        // Both arguments are ignored and only the number of registered objects counts: with
        // max_objects at 2, the third create is refused. addCreated() does not check this limit
        // itself.
        return objects.size() >= max_objects ? "full" : "";
    }
    bool addCreated(GameObjectPtr object) override
    {
        // The null test must come first, as the others read the object. Id 0 and an id already
        // taken are refused too, and then neither list changes.
        if (!object || object->getId() == 0 || objects.count(object->getId())) return false;
        added.push_back(object->getId());
        add(object);
        return true;
    }
    void changePlayerFaction(GameObjectPtr faction) override
    {
        player = faction;
        // Setting the same faction again counts as well.
        ++player_changes;
    }
    GameObjectPtr chosenPlayerFaction() override { return player; }
    void setSightEnabled(bool on) override { sight = on; }
    std::uint32_t getFrame() override { return frame; }
    void setIdCounter(std::uint32_t value) override { counter = value; }

    std::uint32_t counter = 0;
    std::uint32_t frame = 0;
    std::size_t max_objects = 1u << 20; // the registry refuses creates from this many objects on
    std::map<std::uint32_t, GameObjectPtr> objects;
    std::map<std::string, Factory> factories;
    std::vector<std::uint32_t> added;         // ids at registration
    std::vector<GameObjectPtr> owners;        // owners the unit and building factories got
    std::vector<std::uint32_t> group_members; // what the last group's iterator yielded
    GameObjectPtr player;
    int player_changes = 0;
    bool sight = true;

private:
    // Gives null for an unknown name. A new object is not registered here; that takes add() or
    // addCreated().
    GameObjectPtr make(const std::string& name, GameObjectPtr owner)
    {
        auto it = factories.find(name);
        return it == factories.end() ? nullptr : it->second(std::move(owner));
    }
    SceneRegistry* previous_;
};

// One line per handled event: "<update number> <handler> <sender>".
template <class I = IGameObject>
class Recorder : public GameObjectParts<I> {
public:
    // Both pointers may be null: without a log nothing is written, and without a flag the
    // destruction goes unnoticed.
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
        // Counted before the base class walks the queue, so handlers in the first update write 1,
        // and whatever runs before any update writes 0.
        ++updates;
        GameObjectParts<I>::update();
    }
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    bool invoke(const std::string& name, const boost::any&) override
    {
        // No sender is passed to invoke(), so the line ends in 0.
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
        // Written before the base class purges the queue, so that this line precedes the die that
        // follows in the same update.
        note("destroy", e);
        GameObjectParts<I>::handleDestroy(e);
    }
    void handleDie(const Event& e) override
    {
        note("die", e);
        GameObjectParts<I>::handleDie(e);
        // The flag only answers isDead(); update() does not look at it, so die and revive events
        // left in the queue are still handled later.
        dead = true;
    }
    void handleRevive(const Event& e) override { note("revive", e); }
    void handleAction(const Event& e) override { note("action", e); }
    void handleCommand(const Event& e) override
    {
        // The base class goes on to invoke the payload, so the command line has to be written
        // first to stand ahead of the "invoke:" line.
        note("command", e);
        GameObjectParts<I>::handleCommand(e);
    }
    void handleBecamePlayer(const Event& e) override { note("became", e); }
    void handleCeasedPlayer(const Event& e) override { note("ceased", e); }
    void handleMouseButton(const Event& e) override { note("button", e); }
    void handleMouseMotion(const Event& e) override { note("motion", e); }
    void handleKey(const Event& e) override { note("key", e); }

    // The queue belongs to a base class that depends on the template parameter, so it is found
    // only through this->.
    std::size_t queued() const { return this->queue.size(); }

    std::vector<std::string>* log;
    bool* destroyed;
    int updates = 0;
    bool dead = false;

private:
    void note(const std::string& what, const Event& e) { note(what, e.sender); }
    void note(const std::string& what, std::uint32_t sender)
    {
        // A key event from sender 3 handled in the second update gives "2 key 3".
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
    // The pointer leads into the unit itself and is valid only as long as the unit lives.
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

// A faction with nothing behind its operations.
class Faction : public Recorder<IFaction> {
public:
    using Recorder::Recorder;
    bool isFaction() const override { return true; }
    unsigned getFactionId() const override { return 0; }
    // The index is dropped, so getFactionId() stays 0 and cannot tell two of these factions apart.
    void setFactionIndex(unsigned) override {}
    IGameObjectIterator* getAllies() override { return nullptr; }
};

} // namespace testobj
