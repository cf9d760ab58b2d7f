// Network play on loopback: a host and joining players, each a World of its own in this
// process, stepped in turn by the test. Their worlds must stay equal bit for bit; bad players,
// refused joins and players or hosts that leave must end cleanly.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "free_ports.h"
#include "delay_proxy.h"
#include "raw_join.h"
#include "src/client_event_router.h"
#include "src/event_wire.h"
#include "src/object_factories.h"
#include "src/server_event_router.h"
#include "src/socket_stream.h"
#include "src/world.h"
#include "game_objects.h"
#include "game_step.h"
#include "temp_dir.h"
#include "test_seed.h"
#include "wait_until.h"
#include "templates/current_scene.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"

using qel::vector4;
using Clock = std::chrono::steady_clock;

namespace {

// A faction whose faction id comes from its name, "F3" giving 3.
class Faction : public GameObjectParts<IFaction> {
public:
    explicit Faction(unsigned id) : faction_id(id) {}
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    void handleDie(const Event& e) override
    {
        GameObjectParts<IFaction>::handleDie(e);
        dead = true;
    }
    bool invoke(const std::string& name, const boost::any& value) override
    {
        if (name == "setPlayerName") player_name = ToString(value);
        return true;
    }
    bool isFaction() const override { return true; }
    unsigned getFactionId() const override { return faction_id; }
    void setFactionIndex(unsigned) override {}
    IGameObjectIterator* getAllies() override { return nullptr; }

    unsigned faction_id;
    std::string player_name;
    bool dead = false;
};

// A unit that walks to its orders one after the other, with float steps and no randomness. A
// ticker also counts its step notices and walks only in steps that bring one, as groups do.
class Mover : public GameObjectParts<IUnit> {
public:
    explicit Mover(bool ticker = false) : listens(ticker) {}
    void draw() override {}
    unsigned getListenFlags() const override { return listens ? unsigned(LISTEN_ACTIVATE) : 0u; }
    void handleActivate(const Event&) override { ++notices; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    bool invoke(const std::string& name, const boost::any& value) override
    {
        if (name == "speed") speed = ToFloat(value);
        return true;
    }
    void update() override
    {
        const std::uint32_t before = notices;
        GameObjectParts<IUnit>::update();
        if (orders.empty() || (listens && notices == before)) return;
        const vector4& to = orders.front()->position;
        const float dx = to.x - position.x, dz = to.z - position.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d <= speed) {
            position = vector4(to.x, 0, to.z, 1);
            orders.pop_front();
        } else {
            position = vector4(position.x + dx / d * speed, 0, position.z + dz / d * speed, 1);
        }
    }
    void handleAction(const Event& e) override
    {
        auto* a = payload_as<ActionEventData>(e);
        if (!(a->flags & 1)) orders.clear();
        orders.push_back(a);
    }
    void handleDie(const Event& e) override
    {
        GameObjectParts<IUnit>::handleDie(e);
        dead = true;
    }
    bool hasPosition() const override { return true; }
    bool isSelectable() const override { return true; }
    bool isUnit() const override { return true; }
    bool isVisible() const override { return true; }
    bool isVisibleTo(GameObjectPtr) const override { return true; }
    const vector4* getPosition() const override { return &position; }
    float getSightRadius() const override { return 0; }
    const IFootprint* getFootprint() const override { return nullptr; }
    GameObjectPtr getOwner() const override { return nullptr; }
    boost::intrusive_ptr<ActionEventData> getOrder() const override
    {
        return orders.empty() ? nullptr : orders.front();
    }
    void pushOrder(boost::intrusive_ptr<ActionEventData> o) override { orders.push_back(o); }
    void clearOrders() override { orders.clear(); }
    float getSpeed() const override { return speed; }
    boost::intrusive_ptr<IGroup> getGroup() const override { return nullptr; }
    void setGroup(boost::intrusive_ptr<IGroup>) override {}

    vector4 position{0, 0, 0, 1};
    std::deque<boost::intrusive_ptr<ActionEventData>> orders;
    float speed = 2;
    bool dead = false;
    bool listens;
    std::uint32_t notices = 0;
};

class Factories : public ObjectFactories {
public:
    GameObjectPtr createFaction(const std::string& name) override
    {
        return name.size() > 1 && name[0] == 'F' ? new Faction(unsigned(std::stoul(name.substr(1)))) : nullptr;
    }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr) override
    {
        if (name == "mover" || name == "ticker") return new Mover(name == "ticker");
        return nullptr;
    }
    GameObjectPtr createBuilding(const std::string&, GameObjectPtr) override { return nullptr; }
    GameObjectPtr createMaterial(const std::string&) override { return nullptr; }
    GameObjectPtr createGroup(IGameObjectIterator*) override { return nullptr; }
};

void Mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 1099511628211ull; }
void MixFloat(std::uint64_t& h, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Mix(h, bits);
}

// Ids, kinds, positions and orders of every object, bit for bit.
std::uint64_t StateHash(World& world)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const auto& [id, object] : world.objects()) {
        Mix(h, id);
        Mix(h, object->isFaction() ? 1 : object->isUnit() ? 2 : 3);
        if (auto* m = dynamic_cast<Mover*>(object.get())) {
            MixFloat(h, m->position.x);
            MixFloat(h, m->position.z);
            MixFloat(h, m->speed);
            Mix(h, m->notices);
            for (const auto& o : m->orders) {
                MixFloat(h, o->position.x);
                MixFloat(h, o->position.z);
            }
        }
    }
    return h;
}

// One machine of the game: a world with its own log folder and the game's services recorded.
struct Peer {
    Peer(const TempDir& dir, const std::string& name, NetworkSetup s) : world(&factories, {dir.file(name), {}})
    {
        std::filesystem::create_directory(dir.file(name));
        s.change_scene = [this](const std::string& scene) {
            if (scene == "title") ++titles;
        };
        s.draw_text = [this](int x, int y, const std::string& text) { drawn.push_back({x, y, text}); };
        setup = s;
        world.setNetworkSetup([this] { return setup; });
    }
    ~Peer() { set_current_scene_registry(nullptr); }

    // The game's step for its current scene: step notices, the update, and one more step
    // when the scene is behind.
    void step()
    {
        StepAsTheGame(world, [this] { record(); });
    }
    // The state after a frame that has just run.
    void record()
    {
        if (world.getFrame() != last_frame) {
            std::uint32_t sum = 0;
            for (const auto& [id, object] : world.objects())
                if (auto* m = dynamic_cast<Mover*>(object.get())) sum += m->notices;
            notices[world.getFrame()] = sum;
            if (world.getFrame() % 30 == 0) hashes[world.getFrame()] = StateHash(world);
        }
        last_frame = world.getFrame();
    }
    void post(const Event& e)
    {
        set_current_scene_registry(&world);
        world.postEvent(e);
        set_current_scene_registry(nullptr);
    }
    ServerEventRouter* host() { return dynamic_cast<ServerEventRouter*>(world.router()); }
    ClientEventRouter* client() { return dynamic_cast<ClientEventRouter*>(world.router()); }
    std::string logPath() { return dynamic_cast<EventRouter*>(world.router())->logPath(); }
    std::vector<std::uint32_t> moverIds()
    {
        std::vector<std::uint32_t> ids;
        for (const auto& [id, object] : world.objects())
            if (object->isUnit()) ids.push_back(id);
        return ids;
    }

    struct Text {
        int x, y;
        std::string text;
    };
    Factories factories;
    World world;
    NetworkSetup setup;
    std::atomic<int> titles{0};
    std::vector<Text> drawn;
    std::map<std::uint32_t, std::uint64_t> hashes;
    std::map<std::uint32_t, std::uint32_t> notices; // step notices of all movers, after each frame
    std::uint32_t last_frame = 0;
};

Event Create(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t owner = 0)
{
    return Event{EVENT_CREATE, 0, 0, 0, testobj::MakeCreate(kind, id, name, owner)};
}

Event Action(std::uint32_t to, float x, float z, int flags, int delay)
{
    return Event{EVENT_ACTION, 0, to, delay, new ActionEventData(vector4(x, 0, z, 1), nullptr, flags, 0)};
}

std::vector<std::string> LogLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.find(" disconnect ") == std::string::npos) lines.push_back(line);
    return lines;
}

// A host and its players, stepped so that no player runs ahead of what it has been sent.
class Session {
public:
    Session(const TempDir& dir, int players) : port(FreePortRange(9))
    {
        host = std::make_unique<Peer>(dir, "host", setup(port, players));
        host->world.resetEventRouter(2);
        EXPECT_TRUE(WaitUntil([&] { return host->host()->listening(); }));
        base_dir = &dir;
    }
    // A joining player, registered before the next is made so that client ids follow the order;
    // it reaches the host through the given port, or the host's own.
    Peer& join(std::uint16_t via = 0)
    {
        const std::size_t before = host->host()->clientCount();
        clients.push_back(std::make_unique<Peer>(*base_dir, "client" + std::to_string(clients.size()),
                                                 setup(via ? via : port, host->setup.number_of_players)));
        clients.back()->world.resetEventRouter(3);
        EXPECT_TRUE(WaitUntil([&] { return host->host()->clientCount() > before; }));
        return *clients.back();
    }
    // One host step, then each running player's step once the host's packets of that step
    // have reached it (two whole turns).
    void step()
    {
        host->step();
        for (auto& c : clients)
            ASSERT_TRUE(StepAfterTheHost(*c->client(), c->world, host->world.getFrame(), [&] { c->step(); }));
    }
    // The players catch up with the host.
    void finish()
    {
        for (auto& c : clients) CatchUpWithTheHost(*c->client(), c->world, host->world.getFrame(), [&] { c->step(); });
    }

    std::uint16_t port;
    std::unique_ptr<Peer> host;
    std::vector<std::unique_ptr<Peer>> clients;
    const TempDir* base_dir;

private:
    NetworkSetup setup(std::uint16_t at, int players) const { return TestSetup(at, players); }
};

// Every player caught up with the host and saw the same states and step notices.
void ExpectSameStates(Session& session, std::size_t min_compared)
{
    const Peer& host = *session.host;
    EXPECT_GE(host.hashes.size(), min_compared);
    for (auto& c : session.clients) {
        SCOPED_TRACE(c->logPath());
        EXPECT_EQ(c->world.getFrame(), session.host->world.getFrame());
        EXPECT_EQ(c->titles.load(), 0);
        std::size_t compared = 0;
        for (const auto& [frame, hash] : c->hashes) {
            ASSERT_TRUE(host.hashes.count(frame)) << frame;
            EXPECT_EQ(hash, host.hashes.at(frame)) << "frame " << frame;
            ++compared;
        }
        EXPECT_GE(compared, min_compared);
        for (const auto& [frame, count] : c->notices) {
            ASSERT_TRUE(host.notices.count(frame)) << frame;
            ASSERT_EQ(count, host.notices.at(frame)) << "step notices after frame " << frame;
        }
        EXPECT_EQ(c->world.objects().size(), session.host->world.objects().size());
    }
}

// Ends the session; every player's log equals the host's.
void ExpectSameLogs(Session& session, std::size_t min_lines)
{
    std::vector<std::string> paths{session.host->logPath()};
    for (auto& c : session.clients) paths.push_back(c->logPath());
    session.clients.clear();
    session.host.reset();
    const std::vector<std::string> host_log = LogLines(paths[0]);
    EXPECT_GT(host_log.size(), min_lines);
    for (std::size_t k = 1; k < paths.size(); ++k) EXPECT_EQ(LogLines(paths[k]), host_log) << paths[k];
}

// Random play: every machine that runs creates its faction and three movers, then gives orders,
// some delayed, to anybody's movers, changes speeds and now and then replaces a mover by a
// mover or a ticker.
class Play {
public:
    explicit Play(std::vector<Peer*> peers) : peers_(std::move(peers)), factions_(peers_.size(), 0)
    {
        for (std::size_t k = 0; k < peers_.size(); ++k) rng_.emplace_back(unsigned(k + 1));
    }
    // One round of every machine's moves; the given ones sit it out.
    void round(const std::vector<bool>& idle = {})
    {
        for (std::size_t k = 0; k < peers_.size(); ++k) {
            Peer& p = *peers_[k];
            if ((k < idle.size() && idle[k]) || !p.world.router()->isReady() || (k > 0 && p.client()->clientId() == 0))
                continue;
            std::mt19937& r = rng_[k];
            if (!factions_[k]) {
                const unsigned faction_id = k == 0 ? 1 : unsigned(p.client()->clientId());
                const std::uint32_t faction = factions_[k] = p.world.newObjectId();
                p.post(Create(CREATE_FACTION, faction, "F" + std::to_string(faction_id)));
                for (int u = 0; u < 3; ++u) p.post(Create(CREATE_UNIT, p.world.newObjectId(), "mover", faction));
                continue;
            }
            if (r() % 4 != 0) continue;
            const std::vector<std::uint32_t> movers = p.moverIds();
            if (movers.empty()) continue;
            const std::uint32_t target = movers[r() % movers.size()];
            switch (r() % 10) {
            case 0: p.post(Event{EVENT_COMMAND, 0, target, int(r() % 12), new CallEventData("speed", float(1 + r() % 5) * 0.75f)}); break;
            case 1:
                p.post(Event{EVENT_DESTROY, 0, target, 0, nullptr});
                p.post(Create(CREATE_UNIT, p.world.newObjectId(), r() % 2 ? "ticker" : "mover", factions_[k]));
                break;
            default:
                p.post(Action(target, float(r() % 1000) * 0.37f, float(r() % 1000) * 0.53f, int(r() % 2),
                              r() % 3 == 0 ? int(r() % 20) : 0));
            }
        }
    }

private:
    std::vector<Peer*> peers_;
    std::vector<std::mt19937> rng_;
    std::vector<std::uint32_t> factions_;
};

} // namespace

TEST(NetworkStartFrame, IsTheDelayInStepsAndAtLeastTwo)
{
    const std::pair<int, std::uint32_t> cases[] = {{260, 16}, {20, 2}, {100, 6}, {0, 2}, {-5, 2}, {32, 2}};
    for (auto [delay, frame] : cases) EXPECT_EQ(network_start_frame(delay), frame) << delay;
}

TEST(TurnMeter, SaysWaitingThroughAStallInsteadOfTheLastMeasure)
{
    TurnMeter meter;
    EXPECT_EQ(meter.status(5000), "waiting") << "no turn yet";
    // Turns 20 ms apart for two seconds of a clock that starts late, as a steady clock may.
    std::uint32_t now = 100000;
    for (int k = 0; k < 100; ++k) meter.turnEnded(now += 20);
    EXPECT_EQ(meter.status(now), "ping:20 rps:" + std::to_string(meter.rps()));
    EXPECT_GT(meter.rps(), 40);
    const std::pair<std::uint32_t, const char*> later[] = {
        {TurnMeter::stall_ms / 2, "ping:20"}, {TurnMeter::stall_ms, "ping:20"}, {TurnMeter::stall_ms + 1, "waiting"},
        {60000, "waiting"}};
    for (auto [after, begins] : later)
        EXPECT_EQ(meter.status(now + after).rfind(begins, 0), 0u) << after << " ms after the last turn";
    // The next turn ends the stall.
    meter.turnEnded(now + 60000);
    EXPECT_EQ(meter.status(now + 60000).rfind("ping:60000", 0), 0u);
}

TEST(NetworkPlay, HostAndThreePlayersStayInStep)
{
    TempDir dir;
    {
        Session session(dir, 4);
        for (int k = 0; k < 3; ++k) session.join();
        std::vector<Peer*> peers{session.host.get()};
        for (auto& c : session.clients) peers.push_back(c.get());

        Play play(peers);
        for (int step = 0; step < 3100; ++step) {
            session.step();
            if (HasFatalFailure()) return;
            play.round();
        }
        session.finish();

        ExpectSameStates(session, 100);
        // Each player's faction is its own player faction on its own machine only.
        for (std::size_t k = 0; k < session.clients.size(); ++k) {
            World& w = session.clients[k]->world;
            auto* f = dynamic_cast<Faction*>(w.getPlayerFaction().get());
            ASSERT_TRUE(f);
            EXPECT_EQ(int(f->getFactionId()), session.clients[k]->client()->clientId());
            EXPECT_EQ(session.clients[k]->client()->clientId(), int(k) + 2);
        }

        ExpectSameLogs(session, 1000);
    }
}

namespace {

// A player of our own making that follows the join steps by hand and then misbehaves.
struct RawPlayer {
    // Joins through the host's port; null when the host gave no port of its own.
    static std::unique_ptr<norvek::socket_stream> Join(std::uint16_t port) { return JoinByHand(port, 2); }
};

// The host's hashes at the frames the player has hashes for.
std::map<std::uint32_t, std::uint64_t> HashesAt(const std::map<std::uint32_t, std::uint64_t>& host,
                                                const std::map<std::uint32_t, std::uint64_t>& player)
{
    std::map<std::uint32_t, std::uint64_t> h;
    for (const auto& [frame, hash] : host)
        if (player.count(frame)) h[frame] = hash;
    return h;
}

void SendBytes(norvek::socket_stream& s, const std::vector<std::uint8_t>& bytes)
{
    s.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Turns of a well-behaved player that also sends the given events once, until told to stop.
void PoliteTurns(norvek::socket_stream& s, std::vector<Event> once, const std::atomic<bool>& stop)
{
    EventBuffer out, in;
    for (const Event& e : once) serialize_event(out, e, 0);
    once.clear();
    while (!stop && write_packet(out, s) && read_packet(s, in, [](const Event&, std::uint32_t) {}) == PacketRead::ok) {
    }
}

} // namespace

TEST(NetworkPlay, BadPlayersLeaveTheOthersInStep)
{
    struct Case {
        const char* name;
        std::function<void(norvek::socket_stream&, const std::atomic<bool>& stop)> misbehave;
    };
    const std::vector<Case> cases = {
        {"garbage", [](norvek::socket_stream& s, const auto&) { SendBytes(s, {9, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1}); }},
        {"over-long packet", [](norvek::socket_stream& s, const auto&) { SendBytes(s, {0xff, 0xff, 0xff, 0x7f, 1, 2}); }},
        {"forged protocol messages",
         [](norvek::socket_stream& s, const std::atomic<bool>& stop) {
             PoliteTurns(s, {system_event("setClientID", 2), system_event("start"), system_event("setPort", 1),
                             system_event("setPlayerFaction", 1), system_event("hostFrame", 100000)},
                         stop);
         }},
        {"stops reading", [](norvek::socket_stream& s, const std::atomic<bool>& stop) {
             EventBuffer out;
             while (!stop && write_packet(out, s)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }},
        {"falls silent", [](norvek::socket_stream&, const auto&) {}},
        {"vanishes", [](norvek::socket_stream& s, const auto&) { ::shutdown(s.handle(), SHUT_RDWR); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Session session(dir, 4);
        std::atomic<bool> stop{false};
        std::unique_ptr<norvek::socket_stream> bad = RawPlayer::Join(session.port);
        ASSERT_TRUE(bad);
        ASSERT_TRUE(WaitUntil([&] { return session.host->host()->clientCount() == 1; }));
        std::thread bad_thread([&] { c.misbehave(*bad, stop); });
        session.join();
        session.join();
        ASSERT_TRUE(WaitUntil([&] { return session.host->world.router()->isReady(); }));

        const std::uint32_t first_frame = session.host->world.getFrame();
        std::uint32_t target = 0;
        for (int step = 0; step < 300; ++step) {
            session.step();
            if (HasFatalFailure()) break;
            Peer& player = *session.clients[std::size_t(step) % 2];
            if (step == 20) {
                Peer& h = *session.host;
                const std::uint32_t faction = h.world.newObjectId();
                target = h.world.newObjectId();
                h.post(Create(CREATE_FACTION, faction, "F1"));
                h.post(Create(CREATE_UNIT, target, "mover", faction));
            } else if (step > 20 && step % 7 == 0 && player.world.findObject(target)) {
                player.post(Action(target, float(step), float(step % 13), 1, step % 3));
            }
        }
        session.finish();
        stop = true;
        ::shutdown(bad->handle(), SHUT_RDWR);
        bad_thread.join();

        // No host step waits for the bad player: each ran its frame, and the players had it.
        EXPECT_EQ(session.host->world.getFrame() - first_frame, 300u);
        for (auto& p : session.clients) {
            EXPECT_EQ(p->titles.load(), 0);
            EXPECT_EQ(p->hashes, HashesAt(session.host->hashes, p->hashes));
            EXPECT_GE(p->hashes.size(), 8u);
        }
        // The bad player was client 2; the others keep their ids.
        EXPECT_EQ(session.clients[0]->client()->clientId(), 3);
        EXPECT_EQ(session.clients[1]->client()->clientId(), 4);
        const std::string log_path = session.host->logPath();
        session.clients.clear();
        session.host.reset();
        for (const std::string& line : LogLines(log_path))
            for (const char* word : {"setClientID", "start", "setPort", "setPlayerFaction", "hostFrame"})
                EXPECT_EQ(line.find(word), std::string::npos) << line;
    }
}

namespace {

// Two players join the session's host and keep in step with it for a while.
void TwoPlayersJoinAndPlay(Session& session)
{
    session.join();
    session.join();
    ASSERT_EQ(session.host->host()->clientCount(), 2u);
    for (int step = 0; step < 40; ++step) session.step();
    session.finish();
    for (auto& p : session.clients) {
        EXPECT_EQ(p->titles.load(), 0);
        EXPECT_FALSE(p->client()->ended());
        EXPECT_EQ(p->world.getFrame(), session.host->world.getFrame());
    }
}

} // namespace

TEST(NetworkPlay, SilentConnectionsCostNoPlayerItsJoin)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // what each bad connection sends, and then nothing
    };
    const Case cases[] = {{"silent", {}}, {"one byte", {9}}, {"half a packet", {20, 0, 0, 0, 16, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Session session(dir, 3);
        // Opened just before the real players, and each held past the joins' timeouts.
        std::vector<std::unique_ptr<norvek::socket_stream>> bad;
        for (int k = 0; k < 3; ++k) {
            bad.push_back(std::make_unique<norvek::socket_stream>(inet_addr("127.0.0.1"), session.port));
            ASSERT_TRUE(bad.back()->good());
            SendBytes(*bad.back(), c.bytes);
            bad.back()->flush();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TwoPlayersJoinAndPlay(session);
    }
}

TEST(NetworkPlay, ConnectionsThatTrickleTheirFirstPacketAreCutOffAtTheJoinTimeout)
{
    // As many connections as the host awaits at once, each sending a byte of a long first packet
    // now and then: every read gets a byte well within its timeout, the packet never ends.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head; // sent at once, then a byte at each pause
        int pause_ms;
    };
    const Case cases[] = {{"after the length", {200, 0, 0, 0}, 150},
                          {"a long packet", {0, 0, 1, 0}, 250},
                          {"inside an event", {160, 15, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Session session(dir, 3);
        std::atomic<bool> stop{false};
        std::atomic<int> trickling{0};
        std::vector<std::thread> bad;
        for (int k = 0; k < 16; ++k) {
            ++trickling;
            bad.emplace_back([&] {
                norvek::socket_stream s(inet_addr("127.0.0.1"), session.port);
                if (s.good()) SendBytes(s, c.head);
                // Until the host cuts the connection off.
                while (s.good() && !stop && ::send(s.handle(), "\x01", 1, MSG_NOSIGNAL) == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
                --trickling;
            });
        }
        // Cut off at the join timeout of TestSetup.
        const bool cut_off = WaitUntil([&] { return trickling == 0; });
        stop = true;
        for (std::thread& t : bad) t.join();
        ASSERT_TRUE(cut_off);

        // The places they held are free for players.
        TwoPlayersJoinAndPlay(session);
    }
}

TEST(NetworkPlay, MoreThanEightPlayersAreClampedAndSaidSo)
{
    for (int players : {9, 40}) {
        SCOPED_TRACE(players);
        TempDir dir;
        testing::internal::CaptureStderr();
        Session session(dir, players);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("at most 8 players"), std::string::npos) << said;
        for (int k = 0; k < 7; ++k) session.join();
        ASSERT_TRUE(WaitUntil([&] { return session.host->world.router()->isReady(); }));
        for (int step = 0; step < 10; ++step) session.step();
        session.finish();
        for (std::size_t k = 0; k < session.clients.size(); ++k) {
            EXPECT_EQ(session.clients[k]->client()->clientId(), int(k) + 2);
            EXPECT_EQ(session.clients[k]->world.getFrame(), session.host->world.getFrame());
        }
    }
}

TEST(NetworkPlay, JoinsThatCannotBeEndInTitle)
{
    TempDir dir;
    testing::internal::CaptureStdout();
    {
        // Nobody listens.
        Peer lone(dir, "lone", TestSetup(FreePortRange(9), 2));
        lone.world.resetEventRouter(3);
        ASSERT_TRUE(WaitUntil([&] { return lone.client()->ended(); }));
        lone.step();
        EXPECT_EQ(lone.titles.load(), 1);
        EXPECT_FALSE(lone.world.router()->isReady());
    }
    {
        // A full session that has started: the late player is turned away.
        Session session(dir, 2);
        session.join();
        for (int step = 0; step < 10; ++step) session.step();
        Peer late(dir, "late", TestSetup(session.port, 2));
        late.world.resetEventRouter(3);
        ASSERT_TRUE(WaitUntil([&] { return late.client()->ended(); }));
        late.step();
        EXPECT_EQ(late.titles.load(), 1);
        EXPECT_EQ(session.host->host()->clientCount(), 1u);
        EXPECT_EQ(session.clients[0]->titles.load(), 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("connection failed"), std::string::npos);
}

TEST(NetworkPlay, APlayerLeavesAloneAndTheHostEndsTheGameForAll)
{
    TempDir dir;
    Session session(dir, 3);
    session.join();
    session.join();
    for (int step = 0; step < 20; ++step) session.step();

    // A player leaves: the host marks it gone, the other player plays on.
    testing::internal::CaptureStdout();
    session.clients[0]->world.resetEventRouter(0);
    ASSERT_TRUE(WaitUntil([&] { return session.host->host()->statusLines()[0] == " ping:-- rps:--"; }));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("player 2 left"), std::string::npos) << said;
    const std::uint32_t left_at = session.host->world.getFrame();
    ASSERT_TRUE(WaitUntil([&] {
        session.host->step();
        session.clients[1]->step();
        return session.clients[1]->world.getFrame() > left_at + 20;
    }));
    EXPECT_EQ(session.clients[1]->titles.load(), 0);
    session.host->step();
    session.host->world.draw();
    ASSERT_FALSE(session.host->drawn.empty());
    EXPECT_EQ(session.host->drawn[0].y, 39);
    EXPECT_EQ(session.host->drawn[1].y, 56);
    EXPECT_EQ(session.host->drawn[1].text.rfind(" ping:", 0), 0u);

    // The host leaves: the remaining player is told and its connection ends.
    session.host->world.resetEventRouter(0);
    ASSERT_TRUE(WaitUntil([&] { return session.clients[1]->client()->ended(); }));
    session.clients[1]->step();
    EXPECT_GE(session.clients[1]->titles.load(), 1);
}

namespace {

// One stop of a machine: at the given frame of the host, for the given time.
struct Stall {
    std::uint32_t at_frame;
    int milliseconds;
    Clock::time_point until{};
    bool begun = false;
};

} // namespace

TEST(NetworkPlay, StepNoticesAreTheSameOnEveryMachine)
{
    TempDir dir;
    Session session(dir, 4);
    // Objects that act on step notices, made while the host waits for its players at frame 0.
    Peer& host = *session.host;
    const std::uint32_t faction = host.world.newObjectId();
    host.post(Create(CREATE_FACTION, faction, "F1"));
    for (int u = 0; u < 2; ++u) {
        const std::uint32_t ticker = host.world.newObjectId();
        host.post(Create(CREATE_UNIT, ticker, "ticker", faction));
        host.post(Action(ticker, 50, float(30 * u), 0, 0));
    }
    for (int k = 0; k < 3; ++k) {
        host.step();
        session.join();
    }
    ASSERT_EQ(host.world.getFrame(), 0u);
    std::vector<Peer*> peers{&host};
    for (auto& c : session.clients) peers.push_back(c.get());
    Play play(peers);
    for (int step = 0; step < 400; ++step) {
        session.step();
        if (HasFatalFailure()) return;
        play.round();
    }
    session.finish();
    ExpectSameStates(session, 12);
    ExpectSameLogs(session, 50);
}

TEST(NetworkPlay, PlayersStayInStepThroughStallsAndDelayedPackets)
{
    const unsigned seed = TestSeed(20261217);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 r(seed);
    TempDir dir;
    Session session(dir, 4);
    std::vector<std::unique_ptr<DelayProxy>> proxies;
    for (unsigned k = 0; k < 3; ++k) {
        proxies.push_back(std::make_unique<DelayProxy>(session.port, seed + k, 8));
        session.join(proxies.back()->port());
    }
    std::vector<Peer*> peers{session.host.get()};
    for (auto& c : session.clients) peers.push_back(c.get());

    // The host stops once for 1-3 s, each player once for up to 1.5 s; a stopped machine
    // neither steps nor takes part in its turns. Between stops the players try to step twice
    // as often as the host.
    std::vector<Stall> stalls{{std::uint32_t(40 + r() % 200), int(1000 + r() % 2000)}};
    for (int k = 0; k < 3; ++k) stalls.push_back({std::uint32_t(20 + r() % 300), int(100 + r() % 1400)});
    Play play(peers);
    const std::uint32_t frames = 400;
    WaitUntil([&] {
        if (session.host->world.getFrame() >= frames) return true;
        const auto now = Clock::now();
        std::vector<bool> idle(peers.size(), false);
        for (std::size_t k = 0; k < peers.size(); ++k) {
            Stall& st = stalls[k];
            if (!st.begun && session.host->world.getFrame() >= st.at_frame) {
                st.begun = true;
                st.until = now + std::chrono::milliseconds(st.milliseconds);
                if (k == 0)
                    for (auto& p : proxies) p->pause(st.milliseconds);
                else
                    proxies[k - 1]->pause(st.milliseconds);
            }
            idle[k] = st.begun && now < st.until;
        }
        if (!idle[0]) session.host->step();
        for (std::size_t k = 1; k < peers.size(); ++k)
            for (int twice = 0; twice < 2 && !idle[k]; ++twice) peers[k]->step();
        play.round(idle);
        return false;
    });
    ASSERT_EQ(session.host->world.getFrame(), frames);
    for (const Stall& st : stalls) EXPECT_TRUE(st.begun);
    for (auto& c : session.clients)
        EXPECT_TRUE(WaitUntil([&] {
            c->step();
            return c->world.getFrame() >= frames || c->titles > 0;
        }));
    ExpectSameStates(session, 12);
    ExpectSameLogs(session, 50);
}

namespace {

// A host of our own making: it takes one player through the join steps, then runs turns that
// carry whatever the test queues, stamped as the test says.
class RawHost {
public:
    explicit RawHost(std::uint16_t port) : first_(SOCK_STREAM), own_(SOCK_STREAM)
    {
        EXPECT_TRUE(first_.bind(port) && ::listen(first_.handle(), 1) == 0);
        EXPECT_TRUE(own_.bind(std::uint16_t(port + 1)) && ::listen(own_.handle(), 1) == 0);
        thread_ = std::thread([this, port] { run(std::uint16_t(port + 1)); });
    }
    ~RawHost()
    {
        stop_ = true;
        if (turns_ >= 0) ::shutdown(turns_, SHUT_RDWR);
        thread_.join();
    }
    void queue(const Event& e, std::uint32_t frame)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        serialize_event(out_, e, frame);
    }

private:
    void run(std::uint16_t own_port)
    {
        {
            const int s = AcceptWhenItComes(first_, stop_);
            if (s < 0) return;
            norvek::socket_stream first(s);
            EventBuffer b;
            read_packet(first, b, [](const Event&, std::uint32_t) {});
            serialize_event(b, system_event("setPort", int(own_port)), 0);
            write_packet(b, first);
        }
        const int s = AcceptWhenItComes(own_, stop_);
        if (s < 0) return;
        norvek::socket_stream turns(s);
        turns_ = s;
        EventBuffer in, out;
        while (!stop_ && read_packet(turns, in, [](const Event&, std::uint32_t) {}) == PacketRead::ok) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::swap(out, out_);
            }
            if (!write_packet(out, turns)) break;
        }
    }

    norvek::server_socket first_, own_;
    std::mutex mutex_;
    EventBuffer out_; // under mutex_
    std::atomic<bool> stop_{false};
    std::atomic<int> turns_{-1};
    std::thread thread_;
};

} // namespace

TEST(NetworkPlay, APlayerThatStalledCatchesUpWithTheHost)
{
    TempDir dir;
    Session session(dir, 2);
    Peer& player = session.join();
    for (int step = 0; step < 20; ++step) session.step();
    // The player stops while the host runs on and gives orders.
    Peer& host = *session.host;
    const std::uint32_t faction = host.world.newObjectId(), unit = host.world.newObjectId();
    host.post(Create(CREATE_FACTION, faction, "F1"));
    host.post(Create(CREATE_UNIT, unit, "ticker", faction));
    for (int step = 0; step < 150; ++step) {
        host.step();
        if (step % 10 == 0) host.post(Action(unit, float(step), float(step % 7) * 20, 1, step % 4));
    }
    ASSERT_TRUE(WaitUntil([&] { return player.client()->hostFrames() == host.world.getFrame(); }));
    const std::uint32_t margin = network_start_frame(session.host->setup.client_delay);
    EXPECT_GT(host.world.getFrame() - player.world.getFrame(), 100u);
    // Back at the host's pace it steps twice as often until it is within the margin again.
    for (int step = 0; step < 200; ++step) session.step();
    EXPECT_LE(host.world.getFrame() - player.world.getFrame(), margin + 1);
    session.finish();
    ExpectSameStates(session, 10);
    ExpectSameLogs(session, 10);
}

TEST(NetworkPlay, PlayerNeverStepsPastTheFramesTheHostSent)
{
    TempDir dir;
    Session session(dir, 2);
    Peer& player = session.join();
    for (int step = 0; step < 10; ++step) session.step();
    // The player tries to run on alone: it holds at the host's frame.
    for (int step = 0; step < 40; ++step) player.step();
    EXPECT_EQ(player.world.getFrame(), session.host->world.getFrame());
    EXPECT_EQ(player.client()->hostFrames(), session.host->world.getFrame());
    session.host->post(Action(0, 1, 1, 0, 0));
    session.host->step();
    ASSERT_TRUE(WaitUntil([&] {
        player.step();
        return player.world.getFrame() == session.host->world.getFrame();
    }));
    for (int step = 0; step < 40; ++step) player.step();
    EXPECT_EQ(player.world.getFrame(), session.host->world.getFrame());
    EXPECT_EQ(player.titles.load(), 0);
}

TEST(NetworkPlay, EventStampedWithAPassedFrameStopsThePlayerWithASyncError)
{
    TempDir dir;
    const std::uint16_t port = FreePortRange(9);
    RawHost host(port);
    Peer player(dir, "player", TestSetup(port, 2));
    player.world.resetEventRouter(3);
    host.queue(system_event("setClientID", 2), 0);
    host.queue(system_event("start"), 0);
    host.queue(system_event("hostFrame", 1000), 0);
    ASSERT_TRUE(WaitUntil([&] {
        player.step();
        return player.world.getFrame() >= 40;
    }));
    const std::uint32_t ahead = player.world.getFrame();
    testing::internal::CaptureStdout();
    host.queue(Action(0, 1, 1, 0, 0), 10);
    ASSERT_TRUE(WaitUntil([&] {
        player.step();
        return player.titles.load() == 1;
    }));
    // The line names the player's frame when the late event met it.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::size_t at = out.find(" frame\n");
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t begin = out.find_last_not_of("0123456789", at - 1) + 1;
    EXPECT_GE(std::stoul(out.substr(begin, at - begin)), ahead) << out;
}

TEST(ClientSystemEvents, ValuesFromTheHostAreCheckedBeforeUse)
{
    TempDir dir;
    Peer p(dir, "p", TestSetup(FreePortRange(9), 2));
    testing::internal::CaptureStdout();
    p.world.resetEventRouter(3);
    ClientEventRouter& r = *p.client();
    struct Case {
        const char* name;
        boost::any value;
        bool taken;
        int client_id; // expected afterwards
    };
    const Case cases[] = {
        {"setClientID", 3, true, 3},  {"setClientID", 9, true, 3},     {"setClientID", -1, true, 3},
        {"setClientID", 1, true, 3},  {"setClientID", 8u, true, 3},    {"setClientID", 8, true, 8},
        {"setPort", 70000, true, 8},  {"setDelay", -50, true, 8},      {"enableSight", true, false, 8},
        {"join", boost::any(), false, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.handleSystemEvent(system_event(c.name, c.value)), c.taken) << c.name;
        EXPECT_EQ(r.clientId(), c.client_id) << c.name;
    }
    EXPECT_FALSE(r.handleSystemEvent(Event{EVENT_DESTROY, 1, 2, 0, nullptr}));
    // The id range takes effect at the player's next step.
    p.step();
    EXPECT_EQ(p.world.newObjectId(), (8u << 28) + 1);
    ASSERT_TRUE(WaitUntil([&] { return r.ended(); }));
    testing::internal::GetCapturedStdout();
}
