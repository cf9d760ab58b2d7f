#pragma once
// A player of our own making for network games on loopback, and the events of a hostile one
// that keeps to every rule: what the tests and the benchmarks set against honest machines.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

#include "game_objects.h"
#include "raw_join.h"
#include "src/event_wire.h"
#include "src/player_events.h"
#include "src/server_event_router.h"
#include "src/socket_stream.h"
#include "src/world.h"

inline Event Create(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t owner = 0,
             std::vector<std::uint32_t> members = {})
{
    return Event{EVENT_CREATE, 0, 0, 0, testobj::MakeCreate(kind, id, name, owner, std::move(members))};
}

// A player of our own making: it joins as a player does and then, in its turns, sends what the
// test hands it. It reads every packet the host sends and keeps its client id and frames.
class RawPlayer {
public:
    explicit RawPlayer(std::uint16_t port) { thread_ = std::thread([this, port] { run(port); }); }
    ~RawPlayer()
    {
        stop_ = true;
        const int s = socket_.load();
        if (s >= 0) ::shutdown(s, SHUT_RDWR);
        thread_.join();
    }
    // Sent in the next turn, in this order.
    void send(const std::vector<Event>& events)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Event& e : events) serialize_event(out_, e, 0);
        ++queued_;
    }
    // The turns that have carried everything queued so far, each answered by the host.
    bool allSent()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_ >= queued_;
    }
    int clientId() const { return client_id_; }
    std::uint32_t hostFrames() const { return host_frames_; }
    // Turns answered by the host.
    std::uint64_t turns() const { return turns_; }
    bool ended() const { return ended_; }
    bool joined() const { return joined_; }

private:
    void run(std::uint16_t port)
    {
        const std::unique_ptr<norvek::socket_stream> joined = JoinByHand(port);
        if (!joined) {
            ended_ = true;
            return;
        }
        norvek::socket_stream& s = *joined;
        socket_ = s.handle();
        joined_ = true;
        // Small packets back and forth, each at once, as the game's own players send them.
        const int on = 1;
        ::setsockopt(s.handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        EventBuffer in, out;
        std::size_t carried = 0;
        while (!stop_ && s.good()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::swap(out, out_);
                carried = queued_;
            }
            if (!write_packet(out, s)) break;
            const bool read = read_packet(s, in, [&](const Event& e, std::uint32_t) {
                                  const std::string* name = system_event_name(e);
                                  const int value = name ? ToInt(payload_as<CallEventData>(e)->value) : 0;
                                  if (name && *name == "setClientID") client_id_ = value;
                                  if (name && *name == "hostFrame") host_frames_ = std::uint32_t(value);
                              }) == PacketRead::ok;
            if (!read) break;
            ++turns_;
            std::lock_guard<std::mutex> lock(mutex_);
            answered_ = carried;
        }
        ended_ = true;
    }

    std::mutex mutex_;
    EventBuffer out_;           // under mutex_
    std::size_t queued_ = 0;    // under mutex_
    std::size_t answered_ = 0;  // under mutex_
    std::atomic<int> socket_{-1};
    std::atomic<int> client_id_{0};
    std::atomic<std::uint32_t> host_frames_{0};
    std::atomic<std::uint64_t> turns_{0};
    std::atomic<bool> joined_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A player that keeps to every rule and still makes what every machine holds grow: batches of
// creates of its own factions and troopers far past the caps, odd names, groups of its own
// troopers, and destroys of its own things so that factions come and go.
class CapFiller {
public:
    // Events of one batch, one batch a host frame: a busy player's pace, which still fills its
    // room within a few seconds. Two batches that meet in one frame keep within its bounds.
    static constexpr unsigned most_a_batch = 60;

    explicit CapFiller(unsigned seed) : r_(seed) {}
    // At most the given bytes on the wire.
    std::vector<Event> batch(unsigned machine, std::size_t bytes)
    {
        std::vector<Event> out;
        EventBuffer b;
        b.data.assign(4, 0);
        for (std::size_t n = most_a_batch / 2 + r_() % (most_a_batch / 2 + 1); out.size() < n;) {
            const Event e = next(machine);
            serialize_event(b, e, 0);
            if (b.data.size() - 4 > bytes) break;
            out.push_back(e);
        }
        return out;
    }
    // The next batch within what the rate bound has given by the host's clock at now_ms, which
    // starts with a full burst: what such a player sends at its most. The host counts a batch
    // when it comes, up to a step later, and a full bucket gains nothing meanwhile: a step's
    // gain is kept back.
    std::vector<Event> pacedBatch(unsigned machine, std::uint32_t now_ms)
    {
        const std::size_t gain = paced_ ? ServerEventRouter::rate_bytes * (now_ms - last_ms_) / 1000 : 0;
        allowance_ = std::min(ServerEventRouter::burst_bytes, allowance_ + gain);
        paced_ = true;
        last_ms_ = now_ms;
        std::vector<Event> out = batch(machine, allowance_ > gain ? allowance_ - gain : 0);
        EventBuffer b;
        for (const Event& e : out) serialize_event(b, e, 0);
        allowance_ -= b.data.empty() ? 0 : b.data.size() - 4;
        return out;
    }

private:
    Event next(unsigned machine)
    {
        const unsigned pick = r_() % 20;
        if (pick < 3 || sides_.empty()) return made(Create(CREATE_FACTION, id(machine), "side"), sides_);
        const std::uint32_t side = sides_[r_() % sides_.size()];
        if (pick < 11) return made(Create(CREATE_UNIT, id(machine), "trooper", side), troopers_);
        if (pick < 13) {
            const std::string odd[] = {"", "rock", "tr\x01oop\ner", std::string(255, 'x')};
            return Create(r_() % 2 ? CREATE_FACTION : CREATE_UNIT, id(machine), odd[r_() % 4], side);
        }
        if (pick < 15 && !troopers_.empty()) {
            std::vector<std::uint32_t> members(1 + r_() % 3);
            for (std::uint32_t& m : members) m = troopers_[r_() % troopers_.size()];
            return Create(CREATE_GROUP, id(machine), "", 0, members);
        }
        // Destroys its own things, factions more often than their share.
        std::vector<std::uint32_t>& from = r_() % 3 == 0 || troopers_.empty() ? sides_ : troopers_;
        const std::size_t k = r_() % from.size();
        const std::uint32_t doomed = from[k];
        from[k] = from.back();
        from.pop_back();
        return Event{EVENT_DESTROY, doomed, doomed, 0, nullptr};
    }
    std::uint32_t id(unsigned machine) { return (machine << 28) + ++count_; }
    Event made(const Event& create, std::vector<std::uint32_t>& into)
    {
        into.push_back(payload_as<CreateEventData>(create)->id);
        return create;
    }
    std::mt19937 r_;
    std::uint32_t count_ = 0;
    std::vector<std::uint32_t> sides_, troopers_; // made or refused, not yet destroyed
    std::size_t allowance_ = ServerEventRouter::burst_bytes;
    std::uint32_t last_ms_ = 0;
    bool paced_ = false;
};

// Objects and factions of one machine's id range in a world.
inline std::pair<std::size_t, std::size_t> HeldBy(World& world, unsigned machine)
{
    std::size_t objects = 0, factions = 0;
    for (const auto& [id, object] : world.objects()) objects += machine_of(id) == machine;
    for (const GameObjectPtr& f : world.factionSet()) factions += machine_of(f->getId()) == machine;
    return {objects, factions};
}
