#pragma once
// The host's router of a network game. It accepts the joining players, gives each a port and a
// client id, and runs turns with each on a thread of its own. Every routed event, the host's
// and the players', is logged, sent to every player stamped with the host's frame and handled
// here in the same step; at the start frame the players are told their ids and to start.
// A player's event is relayed only when it may send it (player_events.h); the others are
// dropped with a line, a player that sends more in a frame than the bounds is cut off, and a
// player's "disconnect" ends its own part only. Only a first packet with "join" gets a place.
// Each turn that follows a step of the host tells the player, by "hostFrame", how many frames
// the host has sent in full, so that no player steps into a frame before it has every event
// of it.
//
// The network threads touch only the router's lists and the players' send buffers, under the
// router's mutex (taken first) and each player's mutex; nothing blocks on the network under a
// lock. Stopping sends "disconnect", shuts every socket down and joins every thread.

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        EventBuffer send_buffer; // under mutex
        std::string name;        // nothing in the game sets it
        std::atomic<bool> stop_requested{false};
        std::atomic<bool> ended{false};
        TurnMeter meter;
        // What the player sent since the host's last step; under the router's mutex.
        std::size_t frame_events = 0;
        std::size_t frame_bytes = 0;
    };

    // What one player may send between two steps of the host; past either bound it is cut off.
    static constexpr std::size_t max_events_per_frame = 256;
    static constexpr std::size_t max_bytes_per_frame = 64 * 1024;

private:
    // A new connection whose first packet is awaited.
    struct FirstRead {
        int socket = norvek::invalid_socket; // under first_read_mutex_
        std::uint32_t accepted = 0;          // ticks when it was accepted
        bool read = false;                   // under first_read_mutex_: the first packet is in
        std::atomic<bool> ended{false};
        std::thread thread;
    };
    void acceptLoop();
    // Answers the first packet of a new connection with its own port, or turns it away.
    void answerJoin(FirstRead* read, std::uint16_t port);
    // Joins the first reads that ended; cuts off those whose first packet is not in after the
    // join timeout, also when its bytes keep trickling in.
    void reapFirstReads();
    void clientThread(std::shared_ptr<norvek::server_socket> listener);
    void exchange(Client& client);
    // Keeps what the player may send and drops the rest with a line; true when it leaves.
    bool sift(Client& client, std::list<Event>& got);
    // The line of a connection turned away at its join, in the strangers' share of the lines.
    void sayTurnedAway(const std::string& why);
    // A new player may still be announced: not started, not stopping, and room left.
    bool roomForAnother(); // under mutex_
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
    int announced_ = 0;                                           // under mutex_: given a port, not registered
    std::vector<std::thread> client_threads_;                     // under mutex_
    // The players the game waits for: the setting, at most the host and 7 joining players.
    const int players_;
    std::mutex first_read_mutex_;
    std::vector<std::shared_ptr<FirstRead>> first_reads_;         // under first_read_mutex_
    norvek::server_socket listener_;
    std::thread accept_thread_;
};
