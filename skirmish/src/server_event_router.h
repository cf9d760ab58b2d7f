#pragma once
// The host's router of a network game. It accepts the joining players, gives each a port and a
// secret seat, and runs turns with each on a thread of its own. Every routed event, the host's
// and the players', is logged, sent to every player stamped with the host's frame and handled
// here in the same step; at the start frame the players are told their ids and to start.
// A player's event is relayed only when it may send it (player_events.h); the others are
// dropped with a line, a player that sends more in a frame than the bounds, or more over time
// than its rate, is cut off, and a player's "disconnect" ends its own part only.
//
// Joining: only a first packet with "join" gets a place, answered by "setPort" (the player's
// own port) and "setSeat" (a random secret); the first packet on that port must be "seat" with
// the secret, or the connection is closed and the port waits on. A place announced and not
// taken within the pending time-out is given back; when every place is announced, a new join
// takes the oldest announced place. Every connection whose first packet is awaited is read on
// the accept thread (first_packets.h).
//
// Each turn that follows a step of the host tells the player, by "hostFrame", how many frames
// the host has sent in full, so that no player steps into a frame before it has every event
// of it. A turn with nothing in either direction waits for the host's next step (or
// idle_turn_ms at most), so that an idle game does not spin.
//
// The network threads touch only the router's lists and the players' send buffers, under the
// router's mutex (taken first) and each player's mutex; nothing blocks on the network under a
// lock. Stopping sends "disconnect", shuts every socket down and joins every thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/first_packets.h"
#include "src/network_event_router.h"
#include "src/socket_stream.h"

class ServerEventRouter : public NetworkEventRouter {
public:
    ServerEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup);
    ~ServerEventRouter() override;

    int getType() const override { return router_host; }
    void push(const Event& event) override;
    void update() override;
    void drawStatus() override;
    // The first faction made in the host's id range becomes the player faction.
    GameObjectPtr fetchCreateEvent(const Event& event) override;

    std::uint32_t startFrame() const;
    // The status line of each registered player, in id order.
    std::vector<std::string> statusLines();
    // The listener on the configured port is up; false once it could not be bound.
    bool listening() const { return listening_.load(); }
    bool listenFailed() const { return listen_failed_.load(); }
    std::size_t clientCount();

    // One registered player.
    class Client {
    public:
        Client(int id_, int socket) : id(id_), stream(socket) {}
        const int id;
        norvek::socket_stream stream;
        std::mutex mutex;
        std::condition_variable news; // with mutex: something to send, or the player must stop
        EventBuffer send_buffer;      // under mutex: the packet being filled
        std::deque<EventBuffer> held; // under mutex: whole packets before send_buffer, oldest first
        std::size_t held_bytes = 0;   // under mutex: of held and send_buffer
        std::string name;             // nothing in the game sets it
        std::atomic<bool> stop_requested{false};
        std::atomic<bool> ended{false};
        TurnMeter meter;
        // What the player sent since the host's last step; under the router's mutex.
        std::size_t frame_events = 0;
        std::size_t frame_bytes = 0;
        // The player's rate: thousandths of a byte it may still send, and when they were counted.
        // Its connection's thread only.
        std::uint64_t allowance = 0;
        std::uint32_t allowance_at = 0;
    };

    // What one player may send between two steps of the host; past either bound it is cut off.
    static constexpr std::size_t max_events_per_frame = 256;
    static constexpr std::size_t max_bytes_per_frame = 64 * 1024;
    // What one player may send over time: bursts of max_bytes_per_frame, and rate_bytes a second
    // on average. Past it the player is cut off.
    static constexpr std::size_t rate_bytes = 12 * 1024;
    static constexpr std::size_t burst_bytes = max_bytes_per_frame;
    // What the host holds for a player that takes nothing in: when it would hold more, the
    // player is cut off. It holds what every other machine of the largest game sends at its
    // most for the whole keep-alive limit, so that a stalled player is never cut off for what
    // the others sent while it could still come back.
    static constexpr std::size_t max_held_bytes = 4 << 20;
    // A turn with nothing in either direction waits at most this long for the host's next step:
    // well within the half second a leaving player waits to say so in its next turn.
    static constexpr int idle_turn_ms = 250;

private:
    // A place announced to a newcomer: its own port listens for the seat.
    struct Announced {
        int slot = 0; // the port is the game's port + 1 + slot
        std::string seat;
        std::uint32_t since = 0;
        std::unique_ptr<norvek::server_socket> listener;
    };
    void acceptLoop();
    // What the accept thread does with a whole first packet on the game's port or a seat port.
    void firstPacket(int socket, int tag, const std::vector<std::uint8_t>& packet);
    // Answers a first packet that held "join" with a place, or turns it away.
    void answerJoin(int socket);
    // Registers the player that took its seat and starts its connection's thread.
    void seat(int socket, std::size_t announced);
    void giveBack(std::size_t announced);
    void clientThread(std::shared_ptr<Client> client);
    void exchange(Client& client);
    // Keeps what the player may send and drops the rest with a line; true when it leaves.
    bool sift(Client& client, std::list<Event>& got);
    // Takes the packet's bytes from the player's rate; false when it has sent more than it may.
    bool withinRate(Client& client, std::uint32_t bytes);
    // The line of a connection turned away at its join, in the strangers' share of the lines.
    void sayTurnedAway(const std::string& why);
    // Joining players the game waits for and has no player or announced place for.
    int openPlaces(); // accept thread, under mutex_
    // Log, send to every player stamped with this frame, and handle here.
    void relay(const Event& event, std::uint32_t frame);
    void broadcast(const EventBuffer& one);
    void queueFor(Client& client, const EventBuffer& one);

    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::atomic<bool> listen_failed_{false};
    std::atomic<bool> started_{false};
    bool title_asked_ = false; // main thread: after a failure to listen
    std::atomic<std::uint32_t> frames_sent_{0}; // frames whose events are all in send buffers
    bool own_faction_chosen_ = false;            // main thread
    std::list<Event> local_events_;                               // main thread
    std::multimap<std::uint32_t, Event> delayed_events_;          // main thread: by due frame
    std::list<Event> remote_events_;                              // under mutex_
    std::map<int, std::shared_ptr<Client>> clients_;              // under mutex_
    EventBuffer relayed_early_;                                   // under mutex_: sent before ready
    int next_client_id_ = 2;                                      // under mutex_
    std::vector<Announced> announced_;                            // accept thread
    std::set<int> seated_slots_;                                  // accept thread
    std::vector<std::thread> client_threads_;                     // under mutex_
    // The players the game waits for: the setting, at most the host and 7 joining players.
    const int players_;
    FirstPackets first_packets_;                                  // accept thread
    norvek::server_socket listener_;
    std::thread accept_thread_;
};
