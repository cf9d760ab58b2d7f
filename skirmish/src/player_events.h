#pragma once
// What a joining player of a network game may ask of the others. Each machine's objects have
// ids in a range of their own (the top four bits: the host's 9, a player's its client id), so a
// player's own things are the objects of its range. The host relays a player's event only when
// it creates objects of that range (units and buildings for its own factions, groups of its own
// objects) or orders, commands, calls or destroys one of them; an order may target anything.
// Router messages are the host's alone: a player sends "join" on its first connection and
// "disconnect" when it leaves, nothing else.

#include <cstdint>

#include "src/event.h"

// The id range of the host's objects.
constexpr unsigned host_machine = 9;
// An id's top bits above this shift name the machine whose range holds it.
constexpr unsigned machine_id_shift = 28;

// The machine whose range holds the id.
inline unsigned machine_of(std::uint32_t id) { return id >> machine_id_shift; }
// Where the machine's range starts: its new objects' ids count on from here.
inline std::uint32_t first_id_of(unsigned machine) { return std::uint32_t(machine) << machine_id_shift; }

// Why the player of the client id may not send the event; null when it may. "disconnect" is
// the player's own leaving, not an event for the others, and is refused here like every other
// router message.
const char* refused_player_event(const Event& event, int client_id);

// True when the object is a faction made in the machine's own id range: the faction a network
// router takes as its machine's player faction (whatever faction id the plug-in gives it).
bool is_own_faction(const GameObjectPtr& made, unsigned machine);
