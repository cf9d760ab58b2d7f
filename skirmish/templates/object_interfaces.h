#pragma once
// The derived object interfaces that a kind test promises, and the downcasts to them. The
// game calls only the operations declared here; plug-ins implement them.

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "qel/vector4.h"
#include "src/event.h"
#include "templates/game_object.h"

using KindTest = bool (IGameObject::*)() const;

// The ground shape an object covers. Type 2 is a circle, the only one the game handles.
class IFootprint {
public:
    enum : int { CIRCLE = 2 };
    virtual ~IFootprint() = default;
    virtual int getType() const = 0;
    virtual float getRadius() const = 0;
    virtual const qel::vector4* getCentre() const = 0;
};

// Objects that answer hasPosition.
class IEntity : public IGameObject {
public:
    static constexpr KindTest kind_test = &IGameObject::hasPosition;
    virtual bool isVisible() const = 0;
    virtual bool isVisibleTo(GameObjectPtr faction) const = 0;
    virtual const qel::vector4* getPosition() const = 0; // x, y, z
    virtual float getSightRadius() const = 0;
    virtual const IFootprint* getFootprint() const = 0;
    virtual GameObjectPtr getOwner() const = 0; // the owning faction
};

// Objects that answer isSelectable: the visible ones can be picked; buildings and materials
// block paths with their footprint.
class ISelectable : public IEntity {
public:
    static constexpr KindTest kind_test = &IGameObject::isSelectable;
};

class IUnit;

// A set of units carrying out a queue of orders together.
class IGroup : public IGameObject {
public:
    // Members in ascending id order; owned by the group.
    virtual IGameObjectIterator* getMembers() = 0;
    virtual unsigned getMemberCount() const = 0;
    virtual void removeMember(boost::intrusive_ptr<IUnit> unit) = 0;
    virtual void addMember(boost::intrusive_ptr<IUnit> unit) = 0;
    virtual bool hasMember(boost::intrusive_ptr<IUnit> unit) const = 0;
    // The member of lowest id; null without members.
    virtual boost::intrusive_ptr<IUnit> getLeader() const = 0;
};

// Objects that answer isUnit.
class IUnit : public ISelectable {
public:
    static constexpr KindTest kind_test = &IGameObject::isUnit;
    // The current order; null when idle.
    virtual boost::intrusive_ptr<ActionEventData> getOrder() const = 0;
    virtual void pushOrder(boost::intrusive_ptr<ActionEventData> order) = 0;
    virtual void clearOrders() = 0;
    virtual float getSpeed() const = 0;
    virtual boost::intrusive_ptr<IGroup> getGroup() const = 0;
    virtual void setGroup(boost::intrusive_ptr<IGroup> group) = 0;
};

// Objects that answer isInputListener.
class IInputListener : public IGameObject {
public:
    static constexpr KindTest kind_test = &IGameObject::isInputListener;
};

// Objects that answer isFaction.
class IFaction : public IGameObject {
public:
    static constexpr KindTest kind_test = &IGameObject::isFaction;
    virtual unsigned getFactionId() const = 0;
    // Called once when added to a world, with the number of factions it already holds.
    virtual void setFactionIndex(unsigned index) = 0;
    // Allied factions; owned by the faction.
    virtual IGameObjectIterator* getAllies() = 0;
};

inline boost::intrusive_ptr<IEntity> to_entity(GameObjectPtr p) { return gobj_cast<IEntity>(std::move(p)); }
inline boost::intrusive_ptr<ISelectable> to_selectable(GameObjectPtr p)
{
    return gobj_cast<ISelectable>(std::move(p));
}
inline boost::intrusive_ptr<IUnit> to_unit(GameObjectPtr p) { return gobj_cast<IUnit>(std::move(p)); }
inline boost::intrusive_ptr<IInputListener> to_input_listener(GameObjectPtr p)
{
    return gobj_cast<IInputListener>(std::move(p));
}
inline boost::intrusive_ptr<IFaction> to_faction(GameObjectPtr p) { return gobj_cast<IFaction>(std::move(p)); }
