#pragma once
// Groups: the one game object the game implements itself. A set of units that carries out a
// queue of orders together: for each new front order the member nearest to the goal plans a
// path, and every member gets the same chain of waypoint orders at the slowest member's
// speed. A group dissolves when it runs out of members or out of orders. It works in the
// world that made it (path finder, heights, origin, extent), whether or not that world is the
// current scene; a group made outside any world works in the current scene. An order onto a
// blocked place ends at the nearest free place the path grid can reach.

#include <deque>

#include "src/event.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

class IWorld;

// Order flags a group reads and sets.
enum : std::int32_t {
    ORDER_APPEND = 0x1,    // queue behind the pending orders
    ORDER_FRONT = 0x2,     // queue before them
    ORDER_WAYPOINT = 0x4,  // an intermediate order of a path
    ORDER_BY_GROUP = 0x10, // handed out by a group
    ORDER_OWN_POSITION = 0x20,
};

class Group : public GameObjectParts<IGroup> {
public:
    using Action = boost::intrusive_ptr<ActionEventData>;
    using UnitPtr = boost::intrusive_ptr<IUnit>;

    ~Group() override = default;

    void draw() override { drawPaths(); }
    unsigned getListenFlags() const override { return LISTEN_ACTIVATE; }
    int getDrawOrder() const override { return 500; }
    bool isDead() const override { return dead; }
    bool invoke(const std::string& name, const boost::any& value) override;
    void onAdded() override { in_world = true; }
    void onRemoved() override { in_world = false; }
    void handleActivate(const Event& e) override;
    void handleDie(const Event& e) override;
    void handleRevive(const Event&) override { clearDead(); }
    void handleAction(const Event& e) override;

    IGameObjectIterator* getMembers() override;
    unsigned getMemberCount() const override { return unsigned(members.size()); }
    void removeMember(UnitPtr unit) override;
    void addMember(UnitPtr unit) override;
    bool hasMember(UnitPtr unit) const override;
    UnitPtr getLeader() const override;

    virtual bool isInWorld() const { return in_world; }
    virtual void markDead() { dead = true; }
    virtual void clearDead() { dead = false; }
    virtual void pushBackAction(Action a);
    virtual void pushFrontAction(Action a);
    virtual void popFrontAction();
    virtual void clearActions() { actions.clear(); }
    virtual unsigned getActionCount() const { return unsigned(actions.size()); }
    virtual Action getAction(unsigned index) const;
    virtual Action getFrontAction() const { return actions.empty() ? nullptr : actions.front(); }
    virtual void stepPlainAction(const Action& a) { stepTargetAction(a); }
    virtual void stepTargetAction(const Action& a);
    virtual void onIdle() {}
    virtual void moveTo(const Action& a);
    virtual void stepActions();
    virtual void drawPaths();

    float speed() const { return speed_; }
    // The world the group lives in; it outlives the group's time in it.
    void setWorld(IWorld* world) { world_ = world; }

private:
    IWorld* world() const;
    void clamp(ActionEventData& a) const;
    GameObjectPtr resolveTarget(ActionEventData& a) const;
    void buildWaypoints(const qel::vector4& from, const Action& a);

    IWorld* world_ = nullptr;
    bool dead = false;
    bool in_world = false;
    Action current;
    std::deque<Action> actions;
    float speed_ = 0;
    std::set<UnitPtr, ById> members;
    SetObjectIterator<std::set<UnitPtr, ById>> member_iterator;
};

// A new group of the units the iterator yields (other objects are passed over).
GameObjectPtr create_group(IGameObjectIterator* members);
