#include "src/server_event_router.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "src/failure_line.h"
#include "src/player_events.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

const char* kind_word(std::uint32_t type)
{
    switch (type) {
    case EVENT_CREATE: return "create";
    case EVENT_DESTROY: return "destroy";
    case EVENT_ACTION: return "action";
    case EVENT_COMMAND: return "command";
    case EVENT_CALL: return "call";
    case EVENT_SYSTEM: return "system";
    default: return "unknown";
    }
}

// A line on standard output, at once, that each player causes once at most (its leaving).
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

constexpr int stop_check_ms = 50;
constexpr int max_client_id = 8; // ids from 9 on would reach into the host's object ids
constexpr int max_players = max_client_id; // the host and the ids 2 .. 8
static_assert(ServerEventRouter::max_held_bytes >=
                  (max_players - 1) * (ServerEventRouter::rate_bytes * norvek::keep_alive_limit_seconds +
                                       ServerEventRouter::burst_bytes),
              "what the other machines may send while a player stalls outgrows what the host holds for it");
// Connections whose first packet is awaited: a join or a seat is one small packet.
constexpr FirstPackets::Bounds first_packet_bounds{8, 64, 4096};
constexpr int join_tag = -1; // first packets on the game's port; a seat port's tag is its slot
// What a turn adds to the packet of a player's events ("hostFrame"), with room to spare.
constexpr std::size_t turn_message_room = 256;
// The source of the lines about connections before their join: anyone may connect again and
// again, so they share one budget.
const std::string strangers = "connections";

// The events of a whole packet, length field included; false when it is broken.
bool decode_packet(const std::vector<std::uint8_t>& bytes, const EventConsumer& consumer)
{
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    EventBuffer b;
    return read_packet(in, b, consumer) == PacketRead::ok;
}

// A secret nobody can guess: 128 random bits in hexadecimal.
std::string new_seat()
{
    std::random_device rd;
    std::string seat;
    for (int k = 0; k < 4; ++k) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", unsigned(rd()));
        seat += part;
    }
    return seat;
}

// Sends a small packet on a connection that has sent only its first one: it fits the socket's
// buffer, so the send does not wait.
void send_small(int socket, EventBuffer& packet)
{
    std::ostringstream out;
    write_packet(packet, out);
    const std::string bytes = out.str();
    ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

ServerEventRouter::ServerEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup_)
    : NetworkEventRouter(scene, place, std::move(setup_)), players_(std::min(setup().number_of_players, max_players)),
      first_packets_(first_packet_bounds), listener_(SOCK_STREAM)
{
    scene.setIdCounter(first_id_of(host_machine));
    if (setup().number_of_players > max_players) {
        std::fprintf(stderr, "ServerEventRouter: a game has at most %d players; %d asked, the game starts with %d\n",
                     max_players, setup().number_of_players, max_players);
        std::fflush(stderr);
    }
    // A game of one needs nobody to wait for.
    if (players_ <= 1) ready_ = true;
    accept_thread_ = std::thread(&ServerEventRouter::acceptLoop, this);
}

ServerEventRouter::~ServerEventRouter()
{
    stopping_ = true;
    std::vector<std::shared_ptr<Client>> clients;
    {
        Lock lock(mutex_);
        for (auto& [id, c] : clients_) {
            c->stop_requested = true;
            clients.push_back(c);
        }
    }
    for (const auto& c : clients) {
        { Lock lock(c->mutex); }
        c->news.notify_all();
    }
    // Exchanges between two turns send "disconnect" in their next turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(clients.begin(), clients.end(), [](const auto& c) { return !c->ended; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The accept thread closes what it holds when it sees the stop.
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::thread> threads;
    {
        Lock lock(mutex_);
        for (auto& [id, c] : clients_) ::shutdown(c->stream.handle(), SHUT_RDWR);
        threads.swap(client_threads_);
    }
    for (std::thread& t : threads) t.join();
}

std::uint32_t ServerEventRouter::startFrame() const
{
    return network_start_frame(setup().client_delay);
}

std::size_t ServerEventRouter::clientCount()
{
    Lock lock(mutex_);
    return clients_.size();
}

void ServerEventRouter::push(const Event& event) { local_events_.push_back(event); }

GameObjectPtr ServerEventRouter::fetchCreateEvent(const Event& event)
{
    GameObjectPtr made = NetworkEventRouter::fetchCreateEvent(event);
    if (!own_faction_chosen_ && is_own_faction(made, host_machine)) {
        own_faction_chosen_ = true;
        scene().changePlayerFaction(made);
    }
    return made;
}

int ServerEventRouter::openPlaces()
{
    if (stopping_ || started_ || ready_) return 0;
    return players_ - 1 - int(clients_.size()) - int(announced_.size());
}

void ServerEventRouter::acceptLoop()
{
    // A router being replaced may still hold the port for a moment.
    bool bound = listener_.bind(setup().port);
    for (int attempt = 0; !bound && !stopping_ && attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stop_check_ms));
        bound = listener_.bind(setup().port);
    }
    if (!bound || ::listen(listener_.handle(), 16) != 0) {
        report_failure("ServerEventRouter: cannot listen on port " + std::to_string(setup().port));
        listen_failed_ = true;
        return;
    }
    listening_ = true;
    std::vector<pollfd> fds;
    while (!stopping_) {
        fds.assign(1, pollfd{listener_.handle(), POLLIN, 0});
        for (const Announced& a : announced_) fds.push_back(pollfd{a.listener->handle(), POLLIN, 0});
        first_packets_.pollSet(fds);
        ::poll(fds.data(), nfds_t(fds.size()), stop_check_ms);
        const std::uint32_t now = ticks();
        // New connections, on the game's port and on the seat ports, wait for their first packet.
        for (std::size_t k = 0; k < 1 + announced_.size(); ++k) {
            if (!(fds[k].revents & POLLIN)) continue;
            const int s = ::accept4(fds[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (s >= 0) first_packets_.add(s, k == 0 ? join_tag : announced_[k - 1].slot, now);
        }
        first_packets_.service(now, std::uint32_t(std::max(setup().join_timeout, 0)),
                               [&](FirstPackets::Outcome outcome, int s, int tag, const std::vector<std::uint8_t>& p) {
                                   if (outcome == FirstPackets::Outcome::broken)
                                       peerLines().say(strangers, broken_packet_line);
                                   else
                                       firstPacket(s, tag, p);
                               });
        // Places announced and not taken in time are given back (announced before this clock).
        const std::uint32_t later = ticks();
        for (std::size_t k = announced_.size(); k-- > 0;)
            if (later - announced_[k].since > std::uint32_t(std::max(setup().pending_timeout, 0))) giveBack(k);
    }
    first_packets_.closeAll();
    while (!announced_.empty()) giveBack(announced_.size() - 1);
}

void ServerEventRouter::firstPacket(int s, int tag, const std::vector<std::uint8_t>& packet)
{
    // Only the first event counts; the rest of the packet is not used.
    std::string first;
    std::string value;
    bool any = false;
    const bool whole = decode_packet(packet, [&](const Event& e, std::uint32_t) {
        if (any) return;
        any = true;
        if (const std::string* name = system_event_name(e)) {
            first = *name;
            const boost::any& v = payload_as<CallEventData>(e)->value;
            if (const std::string* text = boost::any_cast<std::string>(&v)) value = *text;
        }
    });
    if (tag == join_tag) {
        if (!whole)
            peerLines().say(strangers, broken_packet_line);
        else if (first != "join")
            sayTurnedAway("a connection that sent no join");
        else
            answerJoin(s);
        ::close(s);
        return;
    }
    const auto at = std::find_if(announced_.begin(), announced_.end(), [&](const Announced& a) { return a.slot == tag; });
    if (at != announced_.end() && whole && first == "seat" && value == at->seat) {
        seat(s, std::size_t(at - announced_.begin()));
        return;
    }
    sayTurnedAway("a connection to a player's port without its seat");
    ::close(s);
}

void ServerEventRouter::answerJoin(int s)
{
    bool closed = true;
    int open = 0;
    {
        Lock lock(mutex_);
        closed = stopping_ || started_ || ready_;
        open = openPlaces();
    }
    // Every place announced: the oldest announcement has had its time, the newcomer takes it.
    if (!closed && open == 0 && !announced_.empty()) {
        giveBack(0);
        open = 1;
    }
    EventBuffer out;
    if (open <= 0) {
        sayTurnedAway("a player for whom the game has no place left");
        serialize_event(out, system_event("disconnect"), 0);
        send_small(s, out);
        return;
    }
    // A port is given once in a game: the connection seated on it keeps it.
    int slot = 0;
    while (seated_slots_.count(slot) ||
           std::any_of(announced_.begin(), announced_.end(), [&](const Announced& a) { return a.slot == slot; }))
        ++slot;
    const std::uint16_t port = std::uint16_t(setup().port + 1 + slot);
    // The player's own port listens before the player learns it.
    Announced a;
    a.slot = slot;
    a.seat = new_seat();
    a.since = ticks();
    a.listener = std::make_unique<norvek::server_socket>(SOCK_STREAM);
    if (!a.listener->bind(port) || ::listen(a.listener->handle(), 4) != 0) {
        sayTurnedAway("a player for whom port " + std::to_string(port) + " cannot be listened on");
        serialize_event(out, system_event("disconnect"), 0);
        send_small(s, out);
        return;
    }
    serialize_event(out, system_event("setPort", int(port)), 0);
    serialize_event(out, system_event("setSeat", a.seat), 0);
    send_small(s, out);
    announced_.push_back(std::move(a));
}

void ServerEventRouter::giveBack(std::size_t k)
{
    first_packets_.closeTag(announced_[k].slot);
    announced_.erase(announced_.begin() + std::ptrdiff_t(k));
}

void ServerEventRouter::seat(int s, std::size_t k)
{
    seated_slots_.insert(announced_[k].slot);
    giveBack(k);
    std::shared_ptr<Client> client;
    Lock lock(mutex_);
    if (stopping_ || started_ || int(clients_.size()) + 1 >= players_) {
        ::close(s);
        return;
    }
    client = std::make_shared<Client>(next_client_id_++, s);
    // What was relayed before this player came.
    client->send_buffer.data = relayed_early_.data;
    client->held_bytes = client->send_buffer.data.size();
    clients_[client->id] = client;
    if (int(clients_.size()) + 1 >= players_) ready_ = true;
    client_threads_.emplace_back(&ServerEventRouter::clientThread, this, std::move(client));
}

void ServerEventRouter::sayTurnedAway(const std::string& why)
{
    peerLines().say(strangers, "ServerEventRouter: " + why + " is turned away");
}

void ServerEventRouter::clientThread(std::shared_ptr<Client> client)
{
    prepareSocket(client->stream.handle(), 0); // a live connection waits for its player however long it stalls
    client->allowance = std::uint64_t(burst_bytes) * 1000;
    client->allowance_at = ticks();
    exchange(*client);
}

void ServerEventRouter::exchange(Client& c)
{
    EventBuffer in;
    EventBuffer out;
    std::list<Event> got;
    std::uint32_t frames_told = 0;
    while (!c.stream.fail()) {
        // The player's packet first; what it may send joins the list whole, and this thread
        // keeps no share of the payloads.
        std::uint32_t length = 0;
        const PacketRead read = read_packet(c.stream, in, [&](const Event& e, std::uint32_t) { got.push_back(e); }, &length);
        if (read == PacketRead::broken) peerLines().say(machine_source(c.id), broken_packet_line);
        if (read != PacketRead::ok) break;
        const std::size_t count = got.size();
        const bool leaves = sift(c, got);
        // The events' bytes: empty turns hold nothing.
        const bool within_rate = withinRate(c, length - 4);
        bool flooded = false;
        {
            Lock lock(mutex_);
            c.frame_events += count;
            c.frame_bytes += length - 4;
            flooded = c.frame_events > max_events_per_frame || c.frame_bytes > max_bytes_per_frame;
            if (!flooded && within_rate) remote_events_.splice(remote_events_.end(), got);
        }
        got.clear();
        if (flooded) {
            say("ServerEventRouter: player %d sent more than %zu events or %zu bytes in one frame and is cut off\n", c.id,
                max_events_per_frame, max_bytes_per_frame);
            break;
        }
        if (!within_rate) {
            say("ServerEventRouter: player %d sent more than %zu bytes a second (bursts of %zu) and is cut off\n", c.id,
                rate_bytes, burst_bytes);
            break;
        }
        if (leaves) {
            say("ServerEventRouter: player %d left\n", c.id);
            break;
        }
        std::uint32_t frames = 0;
        bool whole = true; // the packet leaves nothing of the frames told behind
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(c.mutex);
            auto news = [&] {
                return c.stop_requested || !c.held.empty() || !c.send_buffer.data.empty() || frames_sent_ != frames_told;
            };
            // Nothing either way: the turn waits for the host's next step.
            if (count == 0) c.news.wait_for(lock, std::chrono::milliseconds(idle_turn_ms), news);
            stop = c.stop_requested;
            // Read under the lock: the events of the frames counted are in these buffers or sent.
            frames = frames_sent_;
            if (stop) {
                c.held.clear();
                c.send_buffer.data.clear();
                c.held_bytes = 0;
                serialize_event(out, system_event("disconnect"), 0);
            } else if (!c.held.empty()) {
                out = std::move(c.held.front());
                c.held.pop_front();
                c.held_bytes -= out.data.size();
                whole = false;
            } else {
                std::swap(out, c.send_buffer);
                c.held_bytes = 0;
            }
        }
        if (whole && frames != frames_told) {
            serialize_event(out, system_event("hostFrame", int(frames)), frames);
            frames_told = frames;
        }
        if (!write_packet(out, c.stream)) break;
        c.meter.turnEnded(ticks());
        if (stop) break;
    }
    c.ended = true;
    // The player learns at once that it is no longer in the game.
    ::shutdown(c.stream.handle(), SHUT_RDWR);
}

bool ServerEventRouter::withinRate(Client& c, std::uint32_t bytes)
{
    const std::uint32_t now = ticks();
    const std::uint64_t most = std::uint64_t(burst_bytes) * 1000;
    c.allowance = std::min(most, c.allowance + std::uint64_t(now - c.allowance_at) * rate_bytes);
    c.allowance_at = now;
    const std::uint64_t cost = std::uint64_t(bytes) * 1000;
    if (cost > c.allowance) return false;
    c.allowance -= cost;
    return true;
}

bool ServerEventRouter::sift(Client& c, std::list<Event>& got)
{
    bool leaves = false;
    for (auto it = got.begin(); it != got.end();) {
        const std::string* name = system_event_name(*it);
        // A player's "disconnect" is its own leaving; the others play on.
        if (name && *name == "disconnect") {
            leaves = true;
            it = got.erase(it);
            continue;
        }
        const char* why = refused_player_event(*it, c.id);
        if (!why) {
            ++it;
            continue;
        }
        peerLines().sayf(machine_source(c.id), "ServerEventRouter: player %d %s; its %s event is dropped", c.id, why,
                         kind_word(it->type));
        it = got.erase(it);
    }
    return leaves;
}

void ServerEventRouter::update()
{
    NetworkEventRouter::update(); // the log's clock
    // A host that nobody can join goes back to the title, where its failure is shown.
    if (listen_failed_ && !title_asked_ && setup().change_scene) {
        title_asked_ = true;
        setup().change_scene("title");
    }
    const std::uint32_t frame = scene().getFrame();
    if (!started_ && frame >= startFrame()) {
        Lock lock(mutex_);
        started_ = true;
        for (auto& [id, c] : clients_) {
            Lock client_lock(c->mutex);
            serialize_event(c->send_buffer, system_event("setClientID", id), frame);
            serialize_event(c->send_buffer, system_event("start"), frame);
        }
    }
    // The host's own delayed events go out when they are due, so every machine runs them then.
    while (!delayed_events_.empty() && delayed_events_.begin()->first <= frame) {
        Event e = std::move(delayed_events_.begin()->second);
        delayed_events_.erase(delayed_events_.begin());
        relay(e, frame);
    }
    auto take_local = [&] {
        while (!local_events_.empty()) {
            Event e = std::move(local_events_.front());
            local_events_.pop_front();
            if (handleSetPlayerFaction(e)) continue;
            if (e.delay > 0 && delay_waits_in_queue(e.type)) {
                const std::uint32_t due = frame + std::uint32_t(e.delay);
                e.delay = 0;
                delayed_events_.emplace(due, std::move(e));
                continue;
            }
            e.delay = 0;
            relay(e, frame);
        }
    };
    take_local();
    std::list<Event> remote;
    {
        Lock lock(mutex_);
        remote.swap(remote_events_);
        // A new frame of what each player may send.
        for (auto& [id, c] : clients_) c->frame_events = c->frame_bytes = 0;
    }
    // The players' events were sifted as they came: each addresses its sender's own things.
    for (const Event& e : remote) relay(e, frame);
    // Events that the handlers above posted.
    take_local();
    // Events posted from now on are stamped with the next frame, so a frame that runs now is
    // sent in full.
    if (ready_) frames_sent_ = frame + 1;
    // Turns that wait for news take the frame.
    Lock lock(mutex_);
    for (auto& [id, c] : clients_) {
        { Lock client_lock(c->mutex); }
        c->news.notify_one();
    }
}

void ServerEventRouter::relay(const Event& e, std::uint32_t frame)
{
    // An event that cannot travel is dropped here as it would be everywhere else.
    EventBuffer one;
    if (!serialize_event(one, e, frame)) return;
    log(e);
    broadcast(one);
    handleLocally(e);
}

void ServerEventRouter::broadcast(const EventBuffer& one)
{
    Lock lock(mutex_);
    if (!ready_ && relayed_early_.data.size() + one.data.size() <= max_packet_length - turn_message_room) {
        if (relayed_early_.data.empty()) relayed_early_.data.assign(4, 0);
        relayed_early_.data.insert(relayed_early_.data.end(), one.data.begin() + 4, one.data.end());
    }
    for (auto& [id, c] : clients_) queueFor(*c, one);
}

void ServerEventRouter::queueFor(Client& c, const EventBuffer& one)
{
    if (c.ended || c.stop_requested) return;
    const std::size_t bytes = one.data.size() - 4;
    {
        Lock lock(c.mutex);
        // A player that takes nothing in for longer than the keep-alive's limit turns away.
        if (c.held_bytes + bytes > max_held_bytes) {
            c.stop_requested = true;
            ::shutdown(c.stream.handle(), SHUT_RDWR);
            say("ServerEventRouter: player %d took in nothing of the %zu bytes held for it and is cut off\n", c.id,
                c.held_bytes);
            return;
        }
        // A packet full to the turn's own messages goes behind the others, and a new one begins.
        if (c.send_buffer.data.size() + bytes > max_packet_length - turn_message_room) {
            c.held.push_back(std::move(c.send_buffer));
            c.send_buffer = EventBuffer();
        }
        if (c.send_buffer.data.empty()) {
            c.send_buffer.data.assign(4, 0);
            c.held_bytes += 4;
        }
        c.send_buffer.data.insert(c.send_buffer.data.end(), one.data.begin() + 4, one.data.end());
        c.held_bytes += bytes;
    }
    c.news.notify_one();
}

std::vector<std::string> ServerEventRouter::statusLines()
{
    std::vector<std::string> lines;
    Lock lock(mutex_);
    for (auto& [id, c] : clients_) {
        if (c->ended || c->stop_requested)
            lines.push_back(c->name + " ping:-- rps:--");
        else
            lines.push_back(c->name + " " + c->meter.status(ticks()));
    }
    return lines;
}

void ServerEventRouter::drawStatus()
{
    const std::vector<std::string> lines = statusLines();
    for (std::size_t k = 0; k < lines.size(); ++k) drawText(5, 39 + 17 * int(k), lines[k]);
}
