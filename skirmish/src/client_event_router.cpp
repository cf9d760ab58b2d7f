#include "src/client_event_router.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netdb.h>
#include <sys/socket.h>

#include "src/failure_line.h"
#include "src/player_events.h"
#include "src/socket_stream.h"

namespace {
using Lock = std::lock_guard<std::mutex>;

constexpr int min_client_id = 2;
constexpr int max_client_id = 8;
constexpr std::size_t max_seat_length = 64;
} // namespace

ClientEventRouter::ClientEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup_)
    : NetworkEventRouter(scene, place, std::move(setup_))
{
    connect_thread_ = std::thread(&ClientEventRouter::connectLoop, this);
}

ClientEventRouter::~ClientEventRouter()
{
    stopping_ = true;
    // A running connection sends "disconnect" in its next turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!ended_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        Lock lock(mutex_);
        if (stream_socket_ >= 0) ::shutdown(stream_socket_, SHUT_RDWR);
    }
    if (connect_thread_.joinable()) connect_thread_.join();
}

void ClientEventRouter::push(const Event& event)
{
    // The player faction is this machine's own choice.
    if (handleSetPlayerFaction(event)) return;
    // Router messages are the host's to send ("enableSight" too: the fog of war is the same
    // for every machine); the host would drop them.
    if (const std::string* name = system_event_name(event)) {
        // The name comes from this machine's own game, not from the network.
        std::printf("push: \"%.40s\" is a message only the host sends; not sent\n", name->c_str());
        std::fflush(stdout);
        return;
    }
    const std::uint32_t frame = frame_;
    if (event.delay > 0 && delay_waits_in_queue(event.type)) {
        Event e = event;
        e.delay = 0;
        delayed_events_.emplace(frame + std::uint32_t(event.delay), std::move(e));
        return;
    }
    Lock lock(mutex_);
    serialize_event(send_buffer_, event, frame);
}

void ClientEventRouter::update()
{
    NetworkEventRouter::update(); // the log's clock
    if (id_counter_requested_.exchange(false)) scene().setIdCounter(first_id_of(unsigned(client_id_.load())));
    if (title_requested_.exchange(false) && setup().change_scene) setup().change_scene("title");
    if (!ready_ && started_ && ticks() - start_ticks_ > std::uint32_t(start_delay_.load())) ready_ = true;
    const std::uint32_t frame = scene().getFrame();
    frame_ = frame;
    {
        // Every event stamped with this frame came before the notice that the host has sent
        // the frame in full, and the walk below takes them all.
        Lock lock(mutex_);
        gate_ = ready_ && frame < host_frames_;
    }
    if (out_of_step_) return;

    // This player's delayed events go to the host when they are due.
    while (!delayed_events_.empty() && delayed_events_.begin()->first <= frame) {
        Event e = std::move(delayed_events_.begin()->second);
        delayed_events_.erase(delayed_events_.begin());
        Lock lock(mutex_);
        serialize_event(send_buffer_, e, frame);
    }

    std::list<std::pair<std::uint32_t, Event>> due;
    {
        Lock lock(mutex_);
        while (!pending_events_.empty()) {
            const std::uint32_t stamp = pending_events_.front().first;
            if (stamp > frame) break;
            if (stamp < frame) {
                out_of_step_ = true;
                pending_events_.clear();
                break;
            }
            due.splice(due.end(), pending_events_, pending_events_.begin());
        }
    }
    for (const auto& [stamp, e] : due) {
        log(e);
        handleLocally(e);
    }
    if (out_of_step_) syncError(frame);
}

bool ClientEventRouter::isBehind()
{
    return gate_ && !out_of_step_ && host_frames_ > scene().getFrame() + network_start_frame(setup().client_delay);
}

void ClientEventRouter::syncError(std::uint32_t frame)
{
    report_failure(std::to_string(int(frame)) + " frame");
    if (setup().change_scene) setup().change_scene("title");
}

GameObjectPtr ClientEventRouter::fetchCreateEvent(const Event& event)
{
    GameObjectPtr made = NetworkEventRouter::fetchCreateEvent(event);
    // Only this player makes objects of its range, so the faction is its own, whatever faction
    // id the plug-in gives it.
    if (!own_faction_chosen_ && is_own_faction(made, unsigned(client_id_.load()))) {
        own_faction_chosen_ = true;
        scene().changePlayerFaction(made);
    }
    return made;
}

bool ClientEventRouter::handleSystemEvent(const Event& e)
{
    const std::string* name = system_event_name(e);
    if (!name) return false;
    const boost::any& value = payload_as<CallEventData>(e)->value;
    if (*name == "start") {
        start_ticks_ = ticks();
        started_ = true;
    } else if (*name == "disconnect") {
        if (!stopping_ && !host_ended_.exchange(true)) report_failure("the host ended the game");
        requestTitle();
    } else if (*name == "setPort") {
        const int port = ToInt(value);
        if (port >= 1 && port <= 65535) server_port_ = port;
    } else if (*name == "setSeat") {
        // The secret that takes this player's seat on its port: a short text, kept as it came.
        const std::string* seat = boost::any_cast<std::string>(&value);
        if (seat && seat->size() <= max_seat_length) seat_ = *seat;
    } else if (*name == "setDelay") {
        start_delay_ = std::max(ToInt(value), 0);
    } else if (*name == "hostFrame") {
        const int frames = ToInt(value);
        if (frames > 0 && std::uint32_t(frames) > host_frames_) host_frames_ = std::uint32_t(frames);
    } else if (*name == "setClientID") {
        const int id = ToInt(value);
        if (id < min_client_id || id > max_client_id) return true;
        client_id_ = id;
        id_counter_requested_ = true;
    } else {
        return false;
    }
    return true;
}

bool ClientEventRouter::resolve(std::uint32_t& address) const
{
    address = ::inet_addr(setup().server_address.c_str());
    if (address != INADDR_NONE) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(setup().server_address.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

void ClientEventRouter::receive(std::list<std::pair<std::uint32_t, Event>>& got)
{
    Lock lock(mutex_);
    while (!got.empty()) {
        const Event& e = got.front().second;
        const std::string* name = system_event_name(e);
        // A relayed player-faction choice belongs to the machine that made it.
        if (handleSystemEvent(e) || (name && *name == "setPlayerFaction"))
            got.pop_front();
        else
            pending_events_.splice(pending_events_.end(), got, got.begin());
    }
}

void ClientEventRouter::connectLoop()
{
    std::list<std::pair<std::uint32_t, Event>> got;
    EventBuffer in;
    auto read_turn = [&](norvek::socket_stream& s) {
        const PacketRead read =
            read_packet(s, in, [&](const Event& e, std::uint32_t frame) { got.emplace_back(frame, e); });
        if (read == PacketRead::broken) peerLines().say("host", broken_packet_line);
        const bool ok = read == PacketRead::ok;
        receive(got);
        return ok;
    };
    auto hold_socket = [&](int socket) {
        Lock lock(mutex_);
        stream_socket_ = socket;
    };

    std::uint32_t address = 0;
    bool joined = false;
    if (resolve(address)) {
        norvek::socket_stream first(address, setup().port);
        if (first.good()) {
            hold_socket(first.handle());
            prepareSocket(first.handle(), setup().join_timeout);
            // The first connection carries "join" alone; the game's events wait for the second.
            EventBuffer join;
            serialize_event(join, system_event("join"), 0);
            joined = write_packet(join, first) && read_turn(first) && server_port_ != 0;
            hold_socket(-1);
        }
    }
    if (!joined || stopping_) {
        if (!stopping_) {
            report_failure("connection failed");
            requestTitle();
        }
        ended_ = true;
        return;
    }

    norvek::socket_stream s(address, std::uint16_t(server_port_.load()));
    if (!s.good()) {
        report_failure("connection failed");
        requestTitle();
        ended_ = true;
        return;
    }
    hold_socket(s.handle());
    prepareSocket(s.handle(), 0); // a live connection waits for the host however long it stalls
    EventBuffer out;
    {
        // The seat first, in a packet of its own that the host does not answer.
        Lock lock(mutex_);
        serialize_event(out, system_event("seat", seat_), 0);
    }
    if (!write_packet(out, s)) {
        hold_socket(-1);
        if (!stopping_) {
            report_failure("connection failed");
            requestTitle();
        }
        ended_ = true;
        return;
    }
    bool disconnect_sent = false;
    bool lost = false;
    while (true) {
        const bool stop = stopping_;
        {
            Lock lock(mutex_);
            if (stop) serialize_event(send_buffer_, system_event("disconnect"), frame_);
            std::swap(out, send_buffer_);
        }
        disconnect_sent = stop;
        if (!write_packet(out, s) || !read_turn(s)) {
            lost = true;
            break;
        }
        meter_.turnEnded(ticks());
        if (stopping_) {
            if (!disconnect_sent) {
                serialize_event(out, system_event("disconnect"), frame_);
                write_packet(out, s);
            }
            break;
        }
    }
    hold_socket(-1);
    // After the host's "disconnect" the connection's end is no news.
    if (lost && !stopping_ && !host_ended_) {
        report_failure("connection lost");
        requestTitle();
    }
    ended_ = true;
}

std::string ClientEventRouter::statusLine() const { return meter_.status(ticks()); }

void ClientEventRouter::drawStatus() { drawText(5, 22, statusLine()); }
