#pragma once
// Events: the value record that carries every creation, order, command, call and router
// message of the game, its reference-counted payloads, and the readers of a payload's value.
// Plug-ins build and read these records with the same layout: fields keep their order and
// widths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/intrusive_ptr.hpp>

#include "qel/vector4.h"
#include "templates/game_object.h"

// Event kinds. Routed kinds go through the scene's router (logged and sent); the others are
// put straight into one object's queue on this machine.
enum EventKind : std::uint32_t {
    EVENT_CREATE = 1,        // routed, CreateEventData
    EVENT_ACTIVATE = 2,      // step notice
    EVENT_KIND3 = 3,
    EVENT_KIND4 = 4,
    EVENT_DESTROY = 5,       // routed, no payload
    EVENT_DIE = 6,
    EVENT_REVIVE = 7,
    EVENT_ACTION = 8,        // routed, ActionEventData
    EVENT_COMMAND = 9,       // routed, CallEventData, invoked when due
    EVENT_CALL = 10,         // routed, CallEventData, invoked at once
    EVENT_BECAME_PLAYER = 11,
    EVENT_CEASED_PLAYER = 12,
    EVENT_MOUSE_BUTTON = 13, // input payload
    EVENT_MOUSE_MOTION = 14, // input payload
    EVENT_KEY = 15,          // input payload
    EVENT_SYSTEM = 16,       // routed, CallEventData, sender and receiver 0
};

// Base of every payload: a plain (not atomic) reference count, 0 when built.
class EventData {
public:
    EventData() = default;
    EventData(const EventData&) : ref_count(0) {}
    EventData& operator=(const EventData&) { return *this; }
    virtual ~EventData() = default;

    std::uint32_t ref_count = 0;
};

inline void intrusive_ptr_add_ref(EventData* p) { ++p->ref_count; }
inline void intrusive_ptr_release(EventData* p)
{
    if (--p->ref_count == 0) delete p;
}

using EventDataPtr = boost::intrusive_ptr<EventData>;

struct Event {
    std::uint32_t type = 0;
    std::uint32_t sender = 0;   // object id; 0 when none
    std::uint32_t receiver = 0; // object id; 0 for system events and events no object receives
    std::int32_t delay = 0;     // update calls of the receiver that the event waits in its queue
    EventDataPtr payload;
};
static_assert(offsetof(Event, sender) == 4 && offsetof(Event, receiver) == 8 &&
              offsetof(Event, delay) == 12 && offsetof(Event, payload) == 16);

// Kinds of object a create event makes.
enum CreateKind : std::uint32_t {
    CREATE_FACTION = 0,
    CREATE_UNIT = 1,
    CREATE_BUILDING = 2,
    CREATE_MATERIAL = 3,
    CREATE_GROUP = 4,
};

class CreateEventData : public EventData {
public:
    CreateEventData() = default;

    std::uint32_t kind = 0;
    std::uint32_t id = 0;             // the id the new object takes
    std::string name;                 // factory name (kinds 0 to 3)
    std::uint32_t owner = 0;          // owning faction of a unit or building
    std::vector<std::uint32_t> ids;   // members of a group, in order
};

class ActionEventData : public EventData {
public:
    ActionEventData(const qel::vector4& position_, GameObjectPtr target_, std::int32_t flags_,
                    std::uint32_t target_id_)
        : position(position_), target(std::move(target_)), target_id(target_id_), flags(flags_)
    {
    }

    // The target's id when the target is set, else target_id.
    std::uint32_t effectiveTargetId() const { return target ? target->getId() : target_id; }

    qel::vector4 position;
    GameObjectPtr target;
    std::uint32_t target_id = 0;
    float speed = 0.0f; // set by a group for its members; not carried by wire or log
    std::int32_t flags = 0;
};

class CallEventData : public EventData {
public:
    CallEventData(const std::string& name_, const boost::any& value_) : name(name_), value(value_)
    {
    }

    std::string name;
    boost::any value; // may be empty
};

// The payload of an event as its kind's class; null when the event carries none. The kind
// decides the class: create (1) CreateEventData, action (8) ActionEventData, command, call and
// system (9, 10, 16) CallEventData.
template <class T>
T* payload_as(const Event& e)
{
    return static_cast<T*>(e.payload.get());
}

// Readers of a payload value. Each looks at the exact held type only.
bool ToBool(const boost::any& v);
int ToInt(const boost::any& v);
unsigned int ToUnsigned(const boost::any& v);
float ToFloat(const boost::any& v);
// The held vector, or a shared (0, 0, 0, 1).
const qel::vector4& ToVector4(const boost::any& v);
// The held string, or a shared empty one after "ToString: warning".
const std::string& ToString(const boost::any& v);
// An int or unsigned names an object of the scene (the current scene when none is given); an
// object pointer is itself.
GameObjectPtr ToObject(const boost::any& v, SceneRegistry* scene = nullptr);

// The object of an id in the scene, or in the current scene when none is given; null for id 0
// and for an id that no object has.
GameObjectPtr find_in_scene(SceneRegistry* scene, std::uint32_t id);

// Walks a borrowed range of object ids, yielding the scene's object of each id (null for an id
// that no object has); without a scene, the current scene's at the time of each step. Must not
// outlive the id list.
class IdObjectIterator : public RangeIteratorParts<const std::uint32_t*> {
public:
    IdObjectIterator(const std::uint32_t* first, const std::uint32_t* last, SceneRegistry* scene = nullptr)
        : RangeIteratorParts(first, last), scene_(scene)
    {
    }
    GameObjectPtr next() override { return find_in_scene(scene_, *current_++); }

private:
    SceneRegistry* scene_;
};
