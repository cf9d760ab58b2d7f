#include "src/server_event_router.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <poll.h>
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

// Waits up to the timeout for a connection on a listening socket; the accepted socket or -1.
int accept_within(int listener, int milliseconds)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0 || !(p.revents & POLLIN)) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

constexpr int stop_check_ms = 50;
constexpr int max_client_id = 8; // ids from 9 on would reach into the host's object ids
constexpr int max_players = max_client_id; // the host and the ids 2 .. 8
// New connections whose first packet is awaited at once; more are turned away.
constexpr std::size_t max_first_reads = 16;
// The source of the lines about connections before their join: anyone may connect again and
// again, so they share one budget.
const std::string strangers = "connections";

// A line on standard output, at once, that each player causes once at most (its leaving).
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace

ServerEventRouter::ServerEventRouter(RoutedScene& scene, const EventLogPlace& place, NetworkSetup setup_)
    : NetworkEventRouter(scene, place, std::move(setup_)), players_(std::min(setup().number_of_players, max_players)),
      listener_(SOCK_STREAM)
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
    // Exchanges between two turns send "disconnect" in their next turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(clients.begin(), clients.end(), [](const auto& c) { return !c->ended; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
        Lock lock(first_read_mutex_);
        for (const auto& r : first_reads_)
            if (r->socket != norvek::invalid_socket) ::shutdown(r->socket, SHUT_RDWR);
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    // No first read begins after the accept thread, and each ends at its shut socket.
    for (const auto& r : first_reads_) r->thread.join();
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

bool ServerEventRouter::roomForAnother()
{
    const int joiners = players_ - 1;
    return !stopping_ && !started_ && !ready_ && int(clients_.size()) + announced_ < joiners;
}

void ServerEventRouter::acceptLoop()
{
    // A router being replaced may still hold the port for a moment.
    bool bound = listener_.bind(setup().port);
    for (int attempt = 0; !bound && !stopping_ && attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stop_check_ms));
        bound = listener_.bind(setup().port);
    }
    if (!bound || ::listen(listener_.handle(), 5) != 0) {
        report_failure("ServerEventRouter: cannot listen on port " + std::to_string(setup().port));
        listen_failed_ = true;
        return;
    }
    listening_ = true;
    unsigned n = 0;
    while (!stopping_) {
        reapFirstReads();
        const int s = accept_within(listener_.handle(), stop_check_ms);
        if (s < 0) continue;
        ++n;
        const std::uint16_t port = std::uint16_t(setup().port + n);
        // Each new connection is awaited on a thread of its own, so that one that stays
        // silent costs no other player its join.
        Lock lock(first_read_mutex_);
        // Checked under the lock: the destructor shuts down what it finds here after stopping.
        if (stopping_ || first_reads_.size() >= max_first_reads) {
            ::close(s);
            continue;
        }
        auto r = std::make_shared<FirstRead>();
        r->socket = s;
        r->accepted = ticks();
        r->thread = std::thread(&ServerEventRouter::answerJoin, this, r.get(), port);
        first_reads_.push_back(std::move(r));
    }
}

void ServerEventRouter::reapFirstReads()
{
    std::vector<std::shared_ptr<FirstRead>> ended;
    {
        Lock lock(first_read_mutex_);
        // Each read waits at most the timeout for a byte; the whole packet gets no longer.
        const int timeout = setup().join_timeout;
        const std::uint32_t now = ticks();
        for (const auto& r : first_reads_)
            if (timeout > 0 && !r->read && r->socket != norvek::invalid_socket &&
                now - r->accepted > std::uint32_t(timeout))
                ::shutdown(r->socket, SHUT_RDWR);
        for (auto it = first_reads_.begin(); it != first_reads_.end();) {
            if ((*it)->ended) {
                ended.push_back(std::move(*it));
                it = first_reads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& r : ended) r->thread.join();
}

void ServerEventRouter::answerJoin(FirstRead* r, std::uint16_t port)
{
    const int s = r->socket;
    prepareSocket(s, setup().join_timeout);
    {
        norvek::socket_stream stream(s);
        // Only a first packet that holds "join" gets a place; the rest of it is not used. A
        // connection that sends none in time is turned away without a word, a broken one with
        // the strangers' bounded line.
        EventBuffer in;
        bool join = false;
        const PacketRead read = read_packet(stream, in, [&](const Event& e, std::uint32_t) {
            const std::string* name = system_event_name(e);
            join = join || (name && *name == "join");
        });
        if (read == PacketRead::broken) peerLines().say(strangers, broken_packet_line);
        const bool whole = read == PacketRead::ok;
        const bool joined = whole && join;
        {
            Lock lock(first_read_mutex_);
            r->read = true;
        }
        if (whole && !join) sayTurnedAway("a connection that sent no join");
        std::shared_ptr<norvek::server_socket> own;
        if (joined && port != 0) {
            Lock lock(mutex_);
            if (roomForAnother()) {
                // The player's own port listens before the player learns it.
                own = std::make_shared<norvek::server_socket>(SOCK_STREAM);
                if (own->bind(port) && ::listen(own->handle(), 5) == 0) {
                    ++announced_;
                } else {
                    own.reset();
                    sayTurnedAway("a player for whom port " + std::to_string(port) + " cannot be listened on");
                }
            } else {
                sayTurnedAway("a player for whom the game has no place left");
            }
        }
        EventBuffer out;
        serialize_event(out, own ? system_event("setPort", int(port)) : system_event("disconnect"), 0);
        if (joined) write_packet(out, stream);
        if (own) {
            Lock lock(mutex_);
            client_threads_.emplace_back(&ServerEventRouter::clientThread, this, std::move(own));
        }
        // The socket closes with the stream, after the destructor can no longer reach it.
        Lock lock(first_read_mutex_);
        r->socket = norvek::invalid_socket;
    }
    r->ended = true;
}

void ServerEventRouter::sayTurnedAway(const std::string& why)
{
    peerLines().say(strangers, "ServerEventRouter: " + why + " is turned away");
}

void ServerEventRouter::clientThread(std::shared_ptr<norvek::server_socket> listener)
{
    int s = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(setup().pending_timeout);
    while (s < 0 && !stopping_ && std::chrono::steady_clock::now() < deadline)
        s = accept_within(listener->handle(), stop_check_ms);
    listener.reset();
    std::shared_ptr<Client> client;
    {
        Lock lock(mutex_);
        --announced_;
        if (s >= 0 && !stopping_ && !started_) {
            client = std::make_shared<Client>(next_client_id_++, s);
            // What was relayed before this player came.
            client->send_buffer.data = relayed_early_.data;
            clients_[client->id] = client;
            if (int(clients_.size()) + 1 >= players_) ready_ = true;
        } else if (s >= 0) {
            ::close(s);
        }
    }
    if (!client) return;
    prepareSocket(s, 0); // a live connection waits for its player however long it stalls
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
        bool flooded = false;
        {
            Lock lock(mutex_);
            // The events' bytes: empty turns, back to back however long the host's step
            // takes, hold nothing.
            c.frame_events += count;
            c.frame_bytes += length - 4;
            flooded = c.frame_events > max_events_per_frame || c.frame_bytes > max_bytes_per_frame;
            if (!flooded) remote_events_.splice(remote_events_.end(), got);
        }
        got.clear();
        if (flooded) {
            say("ServerEventRouter: player %d sent more than %zu events or %zu bytes in one frame and is cut off\n", c.id,
                max_events_per_frame, max_bytes_per_frame);
            break;
        }
        if (leaves) {
            say("ServerEventRouter: player %d left\n", c.id);
            break;
        }
        const bool stop = c.stop_requested;
        std::uint32_t frames = 0;
        {
            Lock lock(c.mutex);
            // Read under the lock: the events of the frames counted are in this buffer or sent.
            frames = frames_sent_;
            if (stop) serialize_event(c.send_buffer, system_event("disconnect"), 0);
            std::swap(out, c.send_buffer);
        }
        if (frames != frames_told) {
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
    if (!ready_ && relayed_early_.data.size() + one.data.size() <= max_packet_length) {
        if (relayed_early_.data.empty()) relayed_early_.data.assign(4, 0);
        relayed_early_.data.insert(relayed_early_.data.end(), one.data.begin() + 4, one.data.end());
    }
    for (auto& [id, c] : clients_) queueFor(*c, one);
}

void ServerEventRouter::queueFor(Client& c, const EventBuffer& one)
{
    if (c.ended || c.stop_requested) return;
    Lock lock(c.mutex);
    // A player that takes nothing in turns away: its packet would outgrow what may be sent.
    if (c.send_buffer.data.size() + one.data.size() > max_packet_length) {
        c.stop_requested = true;
        ::shutdown(c.stream.handle(), SHUT_RDWR);
        return;
    }
    if (c.send_buffer.data.empty()) c.send_buffer.data.assign(4, 0);
    c.send_buffer.data.insert(c.send_buffer.data.end(), one.data.begin() + 4, one.data.end());
}

std::vector<std::string> ServerEventRouter::statusLines()
{
    std::vector<std::string> lines;
    Lock lock(mutex_);
    for (auto& [id, c] : clients_) {
        char text[96];
        if (c->ended || c->stop_requested)
            std::snprintf(text, sizeof text, " ping:-- rps:--");
        else
            std::snprintf(text, sizeof text, " ping:%d rps:%d", c->meter.ping(), c->meter.rps());
        lines.push_back(c->name + text);
    }
    return lines;
}

void ServerEventRouter::drawStatus()
{
    const std::vector<std::string> lines = statusLines();
    for (std::size_t k = 0; k < lines.size(); ++k) drawText(5, 39 + 17 * int(k), lines[k]);
}
