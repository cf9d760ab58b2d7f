#pragma once
// A joining player's router of a network game. Its connection thread joins the host, learns
// the player's own port and seat, takes the seat there, then runs turns with the host. The player's events only go to the
// host; every event comes back stamped with the host's frame and runs in the step in which this
// player's frame equals the stamp. The world stands still until the host starts this player,
// and then steps a frame only once the host has said that it sent every event of that frame,
// so that no stall of the host or of the network makes an event come too late.
//
// The connection thread never writes the main thread's structures: the scene switch and the id
// range it learns are requests that update applies at the start of a step.

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "src/network_event_router.h"

class ClientEventRouter : public NetworkEventRouter {
public:
    ClientEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup);
    ~ClientEventRouter() override;

    int getType() const override { return router_player; }
    void push(const Event& event) override;
    void update() override;
    void drawStatus() override;
    // The gate that the last update took: started, and the frame sent in full by the host.
    bool isReady() override { return gate_; }
    // More frames sent in full by the host wait than the start frame's margin: after a stall
    // of this player it steps twice as fast until it is back within the margin.
    bool isBehind() override;
    // The first faction made in this player's id range becomes the player faction.
    GameObjectPtr fetchCreateEvent(const Event& event) override;

    // The protocol's messages for this player, on the connection thread: "start",
    // "disconnect", "setPort", "setSeat", "setDelay", "setClientID", "hostFrame". False for any
    // other event.
    bool handleSystemEvent(const Event& event);

    int clientId() const { return client_id_.load(); }
    // The frames of which the host has sent every event.
    std::uint32_t hostFrames() const { return host_frames_.load(); }
    std::uint64_t turns() const { return meter_.turns(); }
    // The connection thread has ended (failed, lost or stopped).
    bool ended() const { return ended_.load(); }
    std::string statusLine() const;

private:
    void connectLoop();
    bool resolve(std::uint32_t& address) const;
    void receive(std::list<std::pair<std::uint32_t, Event>>& got);
    void requestTitle() { title_requested_ = true; }
    void syncError(std::uint32_t frame);

    std::atomic<int> client_id_{0};
    std::atomic<int> server_port_{0};
    std::atomic<int> start_delay_{0};
    std::atomic<std::uint32_t> start_ticks_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> title_requested_{false};
    std::atomic<bool> host_ended_{false}; // the host said "disconnect"
    std::atomic<bool> id_counter_requested_{false};
    std::atomic<std::uint32_t> frame_{0}; // this player's frame, for the connection thread
    std::atomic<std::uint32_t> host_frames_{0}; // from "hostFrame", never decreasing
    bool gate_ = false;                   // main thread
    bool out_of_step_ = false;            // main thread: a sync error ended the game here
    bool own_faction_chosen_ = false;     // main thread
    std::list<std::pair<std::uint32_t, Event>> pending_events_; // under mutex_: by arrival
    std::multimap<std::uint32_t, Event> delayed_events_;        // main thread: by due frame
    EventBuffer send_buffer_;                                   // under mutex_
    int stream_socket_ = -1;                                    // under mutex_: the open connection
    std::string seat_;                                          // under mutex_: from "setSeat"
    TurnMeter meter_;
    std::thread connect_thread_;
};
