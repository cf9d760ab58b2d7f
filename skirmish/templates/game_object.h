#pragma once
// The interface every thing of a scene implements, shared by intrusive reference counts, and
// the object iterators through which the world, the game and the plug-ins hand sets of
// objects to each other. Plug-ins compile against this header: the order of the virtual
// operations is part of their interface.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/intrusive_ptr.hpp>

#include "templates/current_scene.h"

struct Event;

// Listen flags (getListenFlags).
enum : unsigned {
    LISTEN_ACTIVATE = 0x1,      // step notices, event kind 2 every step
    LISTEN_MOUSE_BUTTON = 0x8,  // event kind 13
    LISTEN_MOUSE_MOTION = 0x10, // event kind 14
    LISTEN_KEY = 0x20,          // event kind 15
};

class IGameObject {
public:
    virtual ~IGameObject() = default;
    virtual void addRef() = 0;
    // At a count of 0 the object deletes itself.
    virtual void release() = 0;
    virtual void update() = 0;
    virtual void draw() = 0;
    virtual unsigned getListenFlags() const = 0;
    virtual std::uint32_t getId() const = 0;
    virtual int getDrawOrder() const = 0;
    virtual bool isDead() const = 0;
    virtual void postEvent(const Event& event) = 0;
    virtual bool reservedCall1(std::uintptr_t) { return false; }
    virtual bool reservedCall2(std::uintptr_t, std::uintptr_t) { return false; }
    // A named call; true when the object knows the name.
    virtual bool invoke(const std::string& name, const boost::any& value)
    {
        (void)name;
        (void)value;
        return false;
    }
    virtual void onAdded() {}
    virtual void onRemoved() {}
    // Kind tests. One answering true promises the derived interface of that kind
    // (see templates/object_interfaces.h).
    virtual bool hasPosition() const { return false; }
    virtual bool isSelectable() const { return false; }
    virtual bool isReservedKind() const { return false; }
    virtual bool hasEventQueue() const { return false; }
    virtual bool isUnit() const { return false; }
    virtual bool isBuilding() const { return false; }
    virtual bool isMaterial() const { return false; }
    virtual bool isEffect() const { return false; }
    virtual bool isDecoration() const { return false; }
    virtual bool isInputListener() const { return false; }
    virtual bool isFaction() const { return false; }
};

inline void intrusive_ptr_add_ref(IGameObject* p) { p->addRef(); }
inline void intrusive_ptr_release(IGameObject* p) { p->release(); }

using GameObjectPtr = boost::intrusive_ptr<IGameObject>;

// Conversion along single inheritance from IGameObject, decided by the target interface's
// kind test (T::kind_test) instead of run-time type information.
template <class T>
boost::intrusive_ptr<T> gobj_cast(GameObjectPtr p)
{
    if (p && ((*p).*T::kind_test)()) return boost::intrusive_ptr<T>(static_cast<T*>(p.get()));
    return nullptr;
}

// Orders objects by ascending object id (unsigned comparison).
struct ById {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        return a->getId() < b->getId();
    }
};

using ObjectSet = std::set<GameObjectPtr, ById>;

class IGameObjectIterator {
public:
    virtual ~IGameObjectIterator() = default;
    virtual void reset() = 0;
    // False at the end, after rewinding: the next walk starts from the first element again.
    virtual bool hasNext() = 0;
    // The element at the current position, then advances; callers ask hasNext first.
    virtual GameObjectPtr next() = 0;
};

// The layout all concrete iterators share: begin, end and current position over a range it
// does not own. aim re-targets the iterator at another range and rewinds it.
template <class It>
class RangeIteratorParts : public IGameObjectIterator {
public:
    RangeIteratorParts() : first_(), last_(), current_() {}
    RangeIteratorParts(It first, It last) : first_(first), last_(last), current_(first) {}

    void aim(It first, It last)
    {
        first_ = first;
        last_ = last;
        current_ = first;
    }
    void reset() override { current_ = first_; }
    bool hasNext() override
    {
        if (current_ != last_) return true;
        reset();
        return false;
    }

protected:
    It first_, last_, current_;
};

// Iterates over a range of object pointers.
template <class It>
class RangeObjectIterator : public RangeIteratorParts<It> {
public:
    using RangeIteratorParts<It>::RangeIteratorParts;
    GameObjectPtr next() override { return *this->current_++; }
};

// Walks a contiguous array of object pointers.
using VectorObjectIterator = RangeObjectIterator<const GameObjectPtr*>;

inline void aim_at(VectorObjectIterator& it, const std::vector<GameObjectPtr>& v)
{
    it.aim(v.data(), v.data() + v.size());
}

// Walks an ordered set of object pointers in set order.
template <class Set = ObjectSet>
using SetObjectIterator = RangeObjectIterator<typename Set::const_iterator>;

template <class Set>
void aim_at(RangeObjectIterator<typename Set::const_iterator>& it, const Set& s)
{
    it.aim(s.begin(), s.end());
}
