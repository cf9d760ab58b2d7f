/*
 * Judges an event by its type and the id ranges it names, giving the reason for a refusal or null.
 * No object is looked up, so an id in the player's range passes whether or not anything has it.
 */
#include "src/player_events.h"

#include <algorithm>

#include "templates/game_object.h"

namespace {
// Id 0 belongs to nobody, though its top bits would match a client id of 0.
bool own(std::uint32_t id, int client_id) { return id != 0 && machine_of(id) == unsigned(client_id); }
} // namespace

const char* refused_player_event(const Event& e, int client_id)
{
    switch (e.type) {
    case EVENT_CREATE: {
        const CreateEventData* c = payload_as<CreateEventData>(e);
        if (!c || !own(c->id, client_id)) return "creates an object outside its id range";
        switch (c->kind) {
        case CREATE_FACTION:
        case CREATE_MATERIAL: return nullptr;
        case CREATE_UNIT:
        case CREATE_BUILDING: return own(c->owner, client_id) ? nullptr : "creates a thing of another faction";
        case CREATE_GROUP:
            // An empty group passes, since all_of holds over no members.
            return std::all_of(c->ids.begin(), c->ids.end(), [&](std::uint32_t m) { return own(m, client_id); })
                       ? nullptr
                       : "groups another faction's objects";
        default: return "creates an unknown kind";
        }
    }
    case EVENT_DESTROY:
    case EVENT_ACTION:
    case EVENT_COMMAND:
    case EVENT_CALL: return own(e.receiver, client_id) ? nullptr : "addresses another faction's object";
    case EVENT_SYSTEM: return "sends a message only the host sends";
    default: return "sends an event that is not routed";
    }
}

bool is_own_faction(const GameObjectPtr& made, unsigned machine)
{
    // For the host, an id such as 0x90000001 shifts down to 9 and matches.
    return made && made->isFaction() && machine != 0 && machine_of(made->getId()) == machine;
}
