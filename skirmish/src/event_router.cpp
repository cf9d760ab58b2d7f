/*
 * Applies routed events to a scene and, for the recording router, logs them first. An event passed
 * to push reaches handleLocally, which offers it to creation, then to the call and system message
 * handlers, and posts what remains to the receiver's queue. The recording router relies on a
 * regular update call to flush its buffered lines, and create_event_router chooses the class for a
 * router kind.
 */
#include "src/event_router.h"

#include <cerrno>
#include <cstring>

#include "src/client_event_router.h"
#include "src/event_log.h"
#include "src/server_event_router.h"
#include "templates/object_interfaces.h"

namespace {
// Null also for a system event without a payload, so a caller that gets a name may use the payload
// without testing it.
const std::string* system_name(const Event& e)
{
    if (e.type != EVENT_SYSTEM) return nullptr;
    const CallEventData* call = payload_as<CallEventData>(e);
    return call ? &call->name : nullptr;
}

} // namespace

// The top four bits of the id name the machine: 0x20000005 gives 2. A create without a payload is
// reported with id 0 and so counts for machine 0.
void SimpleEventRouter::reportNotCreated(std::uint32_t id, const std::string& name, const std::string& why)
{
    // Each machine makes the ids of its own range: the range tells whose create it was.
    peer_lines_.say(machine_source(id >> 28),
                    "fetchCreateEvent: " + escape_control_bytes(name) + (why.empty() ? "" : " (" + why + ")"));
}

void SimpleEventRouter::handleLocally(const Event& e)
{
    // A create event ends here, whether or not it made an object.
    if (fetchCreateEvent(e) || e.type == EVENT_CREATE) return;
    // A handler returns true when the event is of its kind, even if it changed nothing, so a call
    // to a missing receiver ends here instead of being queued.
    if (handleCall(e) || handleEnableSight(e) || handleSetPlayerFaction(e)) return;
    // System messages of other names are for routers only and never enter a queue.
    if (e.type == EVENT_SYSTEM) return;
    if (GameObjectPtr receiver = find_in_scene(&scene_, e.receiver)) receiver->postEvent(e);
}

GameObjectPtr SimpleEventRouter::fetchCreateEvent(const Event& e)
{
    if (e.type != EVENT_CREATE) return nullptr;
    const CreateEventData* c = payload_as<CreateEventData>(e);
    if (!c) {
        reportNotCreated(0, "");
        return nullptr;
    }
    // An id in use (or 0) would make the new object clash with a registered one.
    if (c->id == 0 || scene_.findObject(c->id)) {
        reportNotCreated(c->id, c->name);
        return nullptr;
    }
    // Asked before anything is built; an empty answer lets the creation go on, any other text
    // becomes the reason in the report.
    const std::string full = scene_.refusedCreate(c->kind, c->id);
    if (!full.empty()) {
        reportNotCreated(c->id, c->name, full);
        return nullptr;
    }
    GameObjectPtr made;
    switch (c->kind) {
    case CREATE_FACTION: made = scene_.createFaction(c->name); break;
    case CREATE_UNIT:
        // An owner of 0 leaves made null, which ends in the report below, as an unknown kind does.
        if (c->owner != 0) made = scene_.createUnit(c->name, to_faction(find_in_scene(&scene_, c->owner)));
        break;
    case CREATE_BUILDING:
        if (c->owner != 0) made = scene_.createBuilding(c->name, to_faction(find_in_scene(&scene_, c->owner)));
        break;
    case CREATE_MATERIAL: made = scene_.createMaterial(c->name); break;
    case CREATE_GROUP: {
        // The iterator borrows the id list, which the event's payload keeps alive during
        // createGroup; ids without an object come out as null.
        IdObjectIterator members(c->ids.data(), c->ids.data() + c->ids.size(), &scene_);
        made = scene_.createGroup(&members);
        break;
    }
    default: break;
    }
    if (!made) {
        reportNotCreated(c->id, c->name);
        return nullptr;
    }
    // Handed over without its delay, so the object takes the event's id before it is
    // registered under it.
    Event create = e;
    create.delay = 0;
    made->postEvent(create);
    made->update();
    scene_.addCreated(made);
    return made;
}

bool SimpleEventRouter::handleCall(const Event& e)
{
    if (e.type != EVENT_CALL) return false;
    const CallEventData* call = payload_as<CallEventData>(e);
    GameObjectPtr receiver = find_in_scene(&scene_, e.receiver);
    // The event's delay is not looked at: the invoke happens inside push.
    if (call && receiver) receiver->invoke(call->name, call->value);
    return true;
}

bool SimpleEventRouter::handleSetPlayerFaction(const Event& e)
{
    const std::string* name = system_name(e);
    if (!name || *name != "setPlayerFaction") return false;
    // A choice made already changes nothing: the player's name goes out once.
    GameObjectPtr faction = to_faction(ToObject(payload_as<CallEventData>(e)->value, &scene_));
    // A value that names no faction changes nothing, yet the message still counts as handled.
    if (faction && faction != scene_.chosenPlayerFaction()) scene_.changePlayerFaction(faction);
    return true;
}

bool SimpleEventRouter::handleEnableSight(const Event& e)
{
    const std::string* name = system_name(e);
    if (!name || *name != "enableSight") return false;
    // Any value that is not exactly a bool reads as false, so an int 1 switches sight off.
    scene_.setSightEnabled(ToBool(payload_as<CallEventData>(e)->value));
    return true;
}

EventRouter::EventRouter(RoutedScene& scene, const EventLogPlace& place) : SimpleEventRouter(scene)
{
    const std::time_t now = place.clock ? place.clock() : std::time(nullptr);
    log_file_ = create_event_log(place.folder, now, &log_path_);
    if (!log_file_) {
        // The router keeps working without a log: log, update and the destructor each test
        // log_file_.
        log_path_.clear();
        std::fprintf(stderr, "EventRouter: cannot create the event log: %s\n", std::strerror(errno));
    }
}

EventRouter::~EventRouter()
{
    // Closing also writes out the lines still buffered since the last flush. The test is needed
    // because fclose does not accept null.
    if (log_file_) std::fclose(log_file_);
}

void EventRouter::push(const Event& e)
{
    // Logged before it is applied, so if handling it pushes further events, their lines follow
    // this one and the file keeps cause before effect.
    log(e);
    handleLocally(e);
}

void EventRouter::update()
{
    // The sixtieth call flushes and restarts the count; at 16 ms a step that is every 960 ms.
    if (++steps_since_flush_ < steps_between_flushes) return;
    steps_since_flush_ = 0;
    if (log_file_) std::fflush(log_file_);
}

void EventRouter::log(const Event& e)
{
    if (!log_file_) return;
    // The frame is the one current at the push, not the later one at which a delayed event takes
    // effect.
    const std::string line = event_to_string(e, scene().getFrame());
    std::fwrite(line.data(), 1, line.size(), log_file_);
}

std::shared_ptr<IEventRouter> create_event_router(int kind, RoutedScene& scene, const EventLogPlace& place,
                                                  const NetworkSetup* network)
{
    switch (kind) {
    case router_local: return std::make_shared<SimpleEventRouter>(scene);
    case router_host:
    case router_player: {
        // The settings are consulted only for the two network kinds, and only when the caller gave
        // no setup.
        const NetworkSetup setup = network ? *network : network_setup_from_settings();
        if (kind == router_host) return std::make_shared<ServerEventRouter>(scene, place, setup);
        return std::make_shared<ClientEventRouter>(scene, place, setup);
    }
    case router_none: return nullptr;
    default: return std::make_shared<EventRouter>(scene, place);
    }
}
