#pragma once
// Reusable layers of a game object over the interface I it implements (IGameObject or a
// derived interface): a reference count and an event queue that counts each event's delay in
// update calls and dispatches it by kind (EventQueueParts), then the object id
// (GameObjectParts). A concrete object derives from the last layer and still supplies draw,
// getListenFlags, getDrawOrder, isDead and the operations of I beyond IGameObject.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <list>

#include "src/event.h"
#include "templates/game_object.h"

template <class I>
class EventQueueParts : public I {
public:
    EventQueueParts() = default;
    EventQueueParts(const EventQueueParts&) = delete;
    EventQueueParts& operator=(const EventQueueParts&) = delete;
    ~EventQueueParts() override = default;

    void addRef() override { ++ref_count; }
    void release() override
    {
        if (--ref_count == 0) delete this;
    }
    void update() override { processEvents(); }

    // A call (kind 10) is carried out at once and never queued; any other event is appended
    // unchanged, delay included.
    void postEvent(const Event& e) override
    {
        if (e.type == EVENT_CALL) {
            if (const CallEventData* call = payload_as<CallEventData>(e)) this->invoke(call->name, call->value);
            return;
        }
        queue.push_back(e);
    }
    bool hasEventQueue() const override { return true; }

    virtual void handleCreate(const Event&) {}
    virtual void handleActivate(const Event&) {}
    virtual void handleKind3(const Event&) {}
    virtual void handleKind4(const Event&) {}
    // Purges the queue and turns into a die event to itself, handled in the same walk.
    virtual void handleDestroy(const Event&)
    {
        purgeEvents();
        const std::uint32_t self = this->getId();
        postEvent(Event{EVENT_DIE, self, self, 0, nullptr});
    }
    // Marking the object dead is the concrete class's business.
    virtual void handleDie(const Event&) { purgeEvents(); }
    virtual void handleRevive(const Event&) {}
    virtual void handleAction(const Event&) {}
    // The named command, carried out when it falls due.
    virtual void handleCommand(const Event& e)
    {
        if (const CallEventData* call = payload_as<CallEventData>(e)) this->invoke(call->name, call->value);
    }
    virtual void handleBecamePlayer(const Event&) {}
    virtual void handleCeasedPlayer(const Event&) {}
    virtual void handleMouseButton(const Event&) {}
    virtual void handleMouseMotion(const Event&) {}
    virtual void handleKey(const Event&) {}
    // Drops every queued event except die and revive notices and the one being dispatched.
    virtual void purgeEvents()
    {
        queue.remove_if([this](const Event& e) {
            return &e != current && e.type != EVENT_DIE && e.type != EVENT_REVIVE;
        });
    }

protected:
    // One walk from front to back: an entry still delayed counts down and stays; a due one is
    // dispatched and removed. Entries that handlers append are visited in the same walk.
    void processEvents()
    {
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->delay > 0) {
                --it->delay;
                ++it;
                continue;
            }
            current = &*it;
            dispatch(*it);
            const auto following = std::next(it);
            queue.erase(it);
            current = nullptr;
            it = following;
        }
    }

    std::int32_t ref_count = 0;
    std::list<Event> queue;
    const Event* current = nullptr;

private:
    void dispatch(const Event& e)
    {
        switch (e.type) {
        case EVENT_CREATE: handleCreate(e); break;
        case EVENT_ACTIVATE: handleActivate(e); break;
        case EVENT_KIND3: handleKind3(e); break;
        case EVENT_KIND4: handleKind4(e); break;
        case EVENT_DESTROY: handleDestroy(e); break;
        case EVENT_DIE: handleDie(e); break;
        case EVENT_REVIVE: handleRevive(e); break;
        case EVENT_ACTION: handleAction(e); break;
        case EVENT_COMMAND: handleCommand(e); break;
        case EVENT_BECAME_PLAYER: handleBecamePlayer(e); break;
        case EVENT_CEASED_PLAYER: handleCeasedPlayer(e); break;
        case EVENT_MOUSE_BUTTON: handleMouseButton(e); break;
        case EVENT_MOUSE_MOTION: handleMouseMotion(e); break;
        case EVENT_KEY: handleKey(e); break;
        default:
            // No handler for this kind (0, 10, 16 and above): a broken invariant of the
            // poster. Reported and dropped so that the game goes on.
            std::fprintf(stderr, "gobj_parts: assertion \"0 && \\\"unknown event\\\"\" failed (kind %u)\n",
                         static_cast<unsigned>(e.type));
            break;
        }
    }
};

template <class I>
class GameObjectParts : public EventQueueParts<I> {
public:
    // A provisional id from the current scene; the create event sets the real one.
    GameObjectParts() : object_id(current_new_object_id()) {}

    std::uint32_t getId() const override { return object_id; }
    void handleCreate(const Event& e) override
    {
        if (const CreateEventData* create = payload_as<CreateEventData>(e)) object_id = create->id;
    }

protected:
    std::uint32_t object_id;
};
