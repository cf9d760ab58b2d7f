// What one player of a network game can do to the others: games of 2 to 8 machines on loopback,
// joined in a generated order, with one joining player of our own making that sends generated
// events of every kind. The honest machines must stay equal frame by frame, each must play its
// own faction, and nothing of theirs may change by the hostile player's hand. Also: floods past
// what a player may send in a frame, and connections that squat on places without a "join".
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "delay_proxy.h"
#include "free_ports.h"
#include "raw_join.h"
#include "src/client_event_router.h"
#include "src/event_wire.h"
#include "src/object_factories.h"
#include "src/player_events.h"
#include "src/server_event_router.h"
#include "src/socket_stream.h"
#include "src/world.h"
#include "game_objects.h"
#include "game_step.h"
#include "hostile_player.h"
#include "state_hash.h"
#include "temp_dir.h"
#include "templates/current_scene.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"
#include "test_seed.h"
#include "wait_until.h"
#include "walker.h"

using qel::vector4;

namespace {

// Honest orders carry this flag and honest commands and calls these names; the hostile player's
// generator never makes them, so an honest object can tell who moved it.
constexpr int honest_flag = 0x4000;
bool HonestName(const std::string& name) { return name == "march" || name == "setPlayerName"; }

// A faction whose faction id is its place in the order of creation, as the sample faction's is.
// It counts the events that no honest player sent it.
class Side : public walk::Faction {
public:
    unsigned getFactionId() const override { return index; }
    void setFactionIndex(unsigned i) override { index = i; }
    void handleDestroy(const Event& e) override
    {
        ++foreign;
        walk::Faction::handleDestroy(e);
    }
    void handleAction(const Event&) override { ++foreign; }
    bool invoke(const std::string& name, const boost::any&) override
    {
        foreign += !HonestName(name);
        return true;
    }

    unsigned index = 0;
    int foreign = 0;
};

// A unit that walks its orders; it counts the events that no honest player sent it.
class Trooper : public walk::Walker {
public:
    Trooper(World& w, GameObjectPtr owner_) : Walker(w, std::move(owner_), 2) {}
    bool invoke(const std::string& name, const boost::any& value) override
    {
        foreign += !HonestName(name);
        if (name == "march") speed = ToFloat(value);
        return true;
    }
    void handleAction(const Event& e) override
    {
        auto* a = payload_as<ActionEventData>(e);
        foreign += !(a->flags & honest_flag);
        orders.push_back(a);
    }
    void handleDestroy(const Event& e) override
    {
        ++foreign;
        Walker::handleDestroy(e);
    }

    int foreign = 0;
};

// A group that hands its orders on to its members at once: a group of other players' units
// would move them.
class Band : public GameObjectParts<IGameObject> {
public:
    explicit Band(IGameObjectIterator* members)
    {
        while (members->hasNext())
            if (GameObjectPtr m = members->next()) ids.push_back(m->getId());
    }
    void draw() override {}
    unsigned getListenFlags() const override { return 0; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    void handleDie(const Event& e) override
    {
        GameObjectParts<IGameObject>::handleDie(e);
        dead = true;
    }
    void handleAction(const Event& e) override
    {
        for (std::uint32_t id : ids)
            if (GameObjectPtr m = find_in_scene(current_scene_registry(), id))
                m->postEvent(Event{EVENT_ACTION, getId(), id, 0, e.payload});
    }
    std::vector<std::uint32_t> ids;
    bool dead = false;
};

class Factories : public ObjectFactories {
public:
    GameObjectPtr createFaction(const std::string& name) override { return name == "side" ? new Side : nullptr; }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override
    {
        return name == "trooper" ? new Trooper(*world, std::move(owner)) : nullptr;
    }
    GameObjectPtr createBuilding(const std::string&, GameObjectPtr) override { return nullptr; }
    GameObjectPtr createMaterial(const std::string&) override { return nullptr; }
    GameObjectPtr createGroup(IGameObjectIterator* members) override { return new Band(members); }
    World* world = nullptr; // the machine's, set once it is made
};

// Every object of the world, the hostile player's too, bit for bit.
std::uint64_t WorldHash(World& world)
{
    StateHash h;
    for (const auto& [id, object] : world.objects()) {
        h.Mix(id);
        if (auto* s = dynamic_cast<Side*>(object.get())) {
            h.Mix(s->index);
            h.Mix(s->foreign);
        } else if (auto* t = dynamic_cast<Trooper*>(object.get())) {
            h.Mix(t->owner ? t->owner->getId() : 0);
            h.Mix(t->position.x);
            h.Mix(t->position.z);
            h.Mix(t->speed);
            h.Mix(t->orders.size());
            h.Mix(t->foreign);
        } else if (auto* b = dynamic_cast<Band*>(object.get())) {
            for (std::uint32_t m : b->ids) h.Mix(m);
        }
    }
    return h.Value();
}

// Standard output from its making to take(), also given back when a test ends early. A test
// that has failed meanwhile gets it on standard error, its failure messages with it.
class CapturedOutput {
public:
    CapturedOutput() { testing::internal::CaptureStdout(); }
    ~CapturedOutput()
    {
        if (!taken_) take();
    }
    std::string take()
    {
        taken_ = true;
        std::string out = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure()) std::fputs(out.c_str(), stderr);
        return out;
    }

private:
    bool taken_ = false;
};

// One machine: a world of its own, stepped as the game steps its current scene, with the
// state hash after every frame.
struct Machine {
    Machine(const TempDir& dir, const std::string& name, NetworkSetup s)
        : world(&factories, {dir.file(name), {}})
    {
        factories.world = &world;
        std::filesystem::create_directory(dir.file(name));
        s.change_scene = [this](const std::string& scene) { titles += scene == "title"; };
        setup = s;
        world.setNetworkSetup([this] { return setup; });
    }
    void step()
    {
        StepAsTheGame(world, [this] { record(); });
    }
    void record()
    {
        if (world.getFrame() != last_frame) hashes[world.getFrame()] = WorldHash(world);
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
    // The machine of this world's own id range: the host's 9, a player's its client id once known.
    unsigned machine() { return host() ? host_machine : unsigned(client()->clientId()); }
    bool running() { return world.router()->isReady() && machine() != 0; }

    Factories factories;
    World world;
    NetworkSetup setup;
    std::atomic<int> titles{0};
    std::map<std::uint32_t, std::uint64_t> hashes;
    std::uint32_t last_frame = 0;
};

// An honest machine's play: its side and three troopers once it runs, then orders, marches and
// bands of its own troopers. It keeps the ids it made.
class HonestPlay {
public:
    HonestPlay(Machine& m, unsigned seed) : m_(m), r_(seed) {}
    void round()
    {
        if (!m_.running()) return;
        if (!side_) {
            side_ = make(Create(CREATE_FACTION, next(), "side"));
            for (int k = 0; k < 3; ++k) troopers_.push_back(make(Create(CREATE_UNIT, next(), "trooper", side_)));
            return;
        }
        if (r_() % 3 != 0) return;
        const std::uint32_t trooper = troopers_[r_() % troopers_.size()];
        const vector4 to(float(r_() % 400) - 200, 0, float(r_() % 400) - 200, 1);
        switch (r_() % 4) {
        case 0: m_.post(Event{EVENT_COMMAND, 0, trooper, 0, new CallEventData("march", float(1 + r_() % 4))}); break;
        case 1: {
            const std::uint32_t band = make(Create(CREATE_GROUP, next(), "", 0, {troopers_[0], troopers_[2]}));
            m_.post(Event{EVENT_ACTION, 0, band, 0, new ActionEventData(to, nullptr, honest_flag, 0)});
            break;
        }
        default: m_.post(Event{EVENT_ACTION, 0, trooper, 0, new ActionEventData(to, nullptr, honest_flag, 0)});
        }
    }
    std::uint32_t side() const { return side_; }
    const std::set<std::uint32_t>& made() const { return made_; }

private:
    std::uint32_t next() { return m_.world.newObjectId(); }
    std::uint32_t make(const Event& create)
    {
        m_.post(create);
        const std::uint32_t id = payload_as<CreateEventData>(create)->id;
        made_.insert(id);
        return id;
    }
    Machine& m_;
    std::mt19937 r_;
    std::uint32_t side_ = 0;
    std::vector<std::uint32_t> troopers_;
    std::set<std::uint32_t> made_;
};

// Events of every routed kind with generated ids: the sender's own, other machines' (those of
// honest objects among them), 0 and any; generated names and values. Nothing it makes carries
// the honest marks.
class HostileEvents {
public:
    explicit HostileEvents(unsigned seed) : r_(seed) {}
    void setOwnMachine(unsigned machine) { own_ = machine; }
    Event next()
    {
        switch (r_() % 8) {
        case 0:
        case 1: {
            // Drawn one by one, so that the seed gives the same events with every compiler.
            std::vector<std::uint32_t> members(r_() % 4);
            for (std::uint32_t& m : members) m = id();
            const char* names[] = {"side", "trooper", "rock", ""};
            const std::uint32_t kind = r_() % 6, made = id(), owner = id();
            return Create(kind, made, names[r_() % 4], owner, members);
        }
        case 2: return addressed(EVENT_DESTROY, nullptr);
        case 3:
        case 4: {
            const float x = float(r_() % 600) - 300, z = float(r_() % 600) - 300;
            const int flags = int(r_() % honest_flag);
            const std::uint32_t target = id();
            return addressed(EVENT_ACTION, new ActionEventData(vector4(x, 0, z, 1), nullptr, flags, target));
        }
        case 5:
        case 6: {
            const std::string n = name();
            return addressed(r_() % 2 ? EVENT_COMMAND : EVENT_CALL, new CallEventData(n, value()));
        }
        default: {
            // "disconnect" would be this player's own leaving: the test sends it at the end.
            const char* names[] = {"enableSight", "setPlayerFaction", "setClientID", "start", "setPort",
                                   "setDelay",    "hostFrame",        "join",        "other"};
            return system_event(names[r_() % 9], value());
        }
        }
    }

private:
    Event addressed(std::uint32_t type, EventDataPtr payload)
    {
        const std::uint32_t sender = id();
        return Event{type, sender, id(), 0, std::move(payload)};
    }
    std::uint32_t id()
    {
        const std::uint32_t small = 1 + r_() % 14;
        switch (r_() % 6) {
        case 0: return 0;
        case 1: return std::uint32_t(r_());
        case 2:
        case 3: return (own_ << 28) + small;
        default: return ((2 + r_() % 8) << 28) + small; // any machine, the host's 9 included
        }
    }
    std::string name()
    {
        const char* names[] = {"speed", "setPosition", "", "boom"};
        return names[r_() % 4];
    }
    boost::any value()
    {
        switch (r_() % 7) {
        case 0: return boost::any();
        case 1: return int(r_() % 20) - 2;
        case 2: return unsigned(((2 + r_() % 8) << 28) + 1 + r_() % 14);
        case 3: return float(r_() % 100) * 0.5f;
        case 4: return bool(r_() % 2);
        case 5: return std::string("x");
        default: return vector4(1, 2, 3, 1);
        }
    }
    std::mt19937 r_;
    unsigned own_ = 0;
};

class Game {
public:
    // The host's clock is the given one, when any.
    Game(const TempDir& dir, int players, std::function<std::uint32_t()> host_ticks = {})
        : dir_(dir), port(FreePortRange(9))
    {
        NetworkSetup s = TestSetup(port, players);
        s.ticks = std::move(host_ticks);
        host = std::make_unique<Machine>(dir, "host", s);
        host->world.resetEventRouter(2);
        EXPECT_TRUE(WaitUntil([&] { return host->host()->listening(); }));
    }
    // The next player registers before another comes, so that client ids follow the order.
    // Through the given port when any, as through a proxy.
    void joinHonest(std::uint16_t via = 0)
    {
        const std::size_t before = host->host()->clientCount();
        players.push_back(std::make_unique<Machine>(dir_, "player" + std::to_string(players.size()),
                                                    TestSetup(via ? via : port, host->setup.number_of_players)));
        players.back()->world.resetEventRouter(3);
        // A player the host turned away has ended: the wait stops there, and the host's line
        // says why.
        Machine& joining = *players.back();
        EXPECT_TRUE(WaitUntil([&] { return host->host()->clientCount() > before || joining.client()->ended(); }));
        ASSERT_FALSE(joining.client()->ended()) << "player " << players.size() << " was turned away";
    }
    void joinHostile()
    {
        const std::size_t before = host->host()->clientCount();
        hostile = std::make_unique<RawPlayer>(port);
        EXPECT_TRUE(WaitUntil([&] { return host->host()->clientCount() > before; }));
    }
    // Every player the host awaits, the hostile one at its place in the order, each after a
    // generated number of host steps when a generator is given; then the game is ready.
    void joinAll(int hostile_at, std::mt19937* steps_between)
    {
        for (int k = 0; k < host->setup.number_of_players - 1; ++k) {
            for (unsigned s = steps_between ? (*steps_between)() % 4 : 0; s > 0; --s) step();
            if (k == hostile_at)
                joinHostile();
            else
                joinHonest();
            if (testing::Test::HasFatalFailure()) return;
        }
        ASSERT_TRUE(WaitUntil([&] { return host->world.router()->isReady(); }));
        ASSERT_TRUE(WaitUntil([&] { return hostile->joined() || hostile->ended(); }));
    }
    // The host's step, then each honest player's once the host's packets of that step have
    // reached it, and the hostile player too once it has been told of the step.
    void step()
    {
        host->step();
        for (auto& p : players)
            ASSERT_TRUE(StepAfterTheHost(*p->client(), p->world, host->world.getFrame(), [&] { p->step(); }));
        // The hostile player too sees every frame, as a player's game would.
        if (hostile) {
            const std::uint32_t frame = host->world.getFrame();
            ASSERT_TRUE(WaitUntil([&] { return hostile->hostFrames() >= frame || hostile->ended(); }));
        }
    }
    void finish()
    {
        for (auto& p : players)
            EXPECT_TRUE(CatchUpWithTheHost(*p->client(), p->world, host->world.getFrame(), [&] { p->step(); }));
    }
    std::vector<Machine*> honest()
    {
        std::vector<Machine*> all{host.get()};
        for (auto& p : players) all.push_back(p.get());
        return all;
    }

    const TempDir& dir_;
    std::uint16_t port;
    std::unique_ptr<Machine> host;
    std::vector<std::unique_ptr<Machine>> players;
    std::unique_ptr<RawPlayer> hostile;
};

// Every honest player saw the host's states at every frame it ran and is still in the game.
void ExpectInStep(Game& game, std::size_t min_frames)
{
    for (auto& p : game.players) {
        SCOPED_TRACE("client " + std::to_string(p->client()->clientId()));
        EXPECT_EQ(p->titles.load(), 0);
        EXPECT_FALSE(p->client()->ended());
        EXPECT_EQ(p->world.getFrame(), game.host->world.getFrame());
        EXPECT_GE(p->hashes.size(), min_frames);
        for (const auto& [frame, hash] : p->hashes) {
            ASSERT_TRUE(game.host->hashes.count(frame)) << frame;
            ASSERT_EQ(hash, game.host->hashes.at(frame)) << "frame " << frame;
        }
    }
}

// Each honest machine plays its own faction, and what lies in the honest ranges is what the
// honest players made, untouched by anyone else.
void ExpectHonestThingsUntouched(const std::vector<Machine*>& honest, const std::vector<HonestPlay>& plays)
{
    for (std::size_t k = 0; k < honest.size(); ++k) {
        Machine& m = *honest[k];
        SCOPED_TRACE("machine " + std::to_string(m.machine()));
        // Each plays its own faction, whatever faction ids the plug-in gives.
        ASSERT_NE(plays[k].side(), 0u);
        ASSERT_TRUE(m.world.getPlayerFaction());
        EXPECT_EQ(m.world.getPlayerFaction()->getId(), plays[k].side());
        EXPECT_TRUE(m.world.sightEnabled());
        // What lies in the honest ranges is what the honest players made, untouched.
        std::set<unsigned> honest_machines;
        for (Machine* h : honest) honest_machines.insert(h->machine());
        std::set<std::uint32_t> expected, found;
        for (const HonestPlay& p : plays) expected.insert(p.made().begin(), p.made().end());
        for (const auto& [id, object] : m.world.objects()) {
            if (honest_machines.count(machine_of(id))) found.insert(id);
            const bool honest_id = honest_machines.count(machine_of(id)) > 0;
            if (auto* t = dynamic_cast<Trooper*>(object.get())) {
                const std::uint32_t owner = t->owner ? t->owner->getId() : 0;
                if (honest_machines.count(machine_of(owner))) {
                    EXPECT_EQ(machine_of(id), machine_of(owner)) << id;
                }
                EXPECT_TRUE(!honest_id || t->foreign == 0) << id;
            }
            if (auto* s = dynamic_cast<Side*>(object.get())) {
                EXPECT_TRUE(!honest_id || s->foreign == 0) << id;
            }
            if (auto* b = dynamic_cast<Band*>(object.get())) {
                for (std::uint32_t member : b->ids) EXPECT_EQ(machine_of(member), machine_of(id)) << id;
            }
        }
        std::vector<std::uint32_t> extra, missing;
        std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
        EXPECT_TRUE(extra.empty()) << extra.size() << " made by another, the first " << extra.front();
        EXPECT_TRUE(missing.empty()) << missing.size() << " gone, the first " << missing.front();
    }
}

} // namespace

TEST(HostilePlayer, HonestPlayersOfTwoToEightStayInStepAndUnharmed)
{
    const std::uint32_t seed = TestSeed(57);
    std::mt19937 r(seed);
    for (int players = 2; players <= 8; ++players) {
        SCOPED_TRACE(std::to_string(players) + " players");
        TempDir dir;
        CapturedOutput output;
        // The game's pace on the host's clock, whatever pace the test steps at: the players'
        // rates are kept per second of the game.
        std::atomic<std::uint32_t> clock{1000};
        Game game(dir, players, [&] { return clock.load(); });
        // The joining players in a generated order, the hostile one among them, with host steps
        // between the joins.
        const int hostile_at = int(r() % unsigned(players - 1));
        game.joinAll(hostile_at, &r);
        if (HasFatalFailure()) return;

        std::vector<HonestPlay> plays;
        std::vector<Machine*> honest = game.honest();
        for (Machine* m : honest) plays.emplace_back(*m, unsigned(r()));
        HostileEvents attack{unsigned(r())};
        std::uint32_t attacked_frames = 0;
        for (int step = 0; step < 240; ++step) {
            clock += 16;
            game.step();
            if (HasFatalFailure()) break;
            for (HonestPlay& p : plays) p.round();
            // A batch of a few events for each frame of the host, as a player's game would send.
            if (game.hostile->clientId() != 0 && game.hostile->hostFrames() > attacked_frames) {
                attacked_frames = game.hostile->hostFrames();
                attack.setOwnMachine(unsigned(game.hostile->clientId()));
                std::vector<Event> batch(r() % 7);
                for (Event& e : batch) e = attack.next();
                game.hostile->send(batch);
            }
        }
        // The hostile player leaves; the others play on.
        game.hostile->send({system_event("disconnect")});
        EXPECT_TRUE(WaitUntil([&] { return game.hostile->ended(); }));
        for (int step = 0; step < 40 && !HasFatalFailure(); ++step) {
            clock += 16;
            game.step();
            for (HonestPlay& p : plays) p.round();
        }
        // What the players made last comes back from the host.
        for (int step = 0; step < 10 && !HasFatalFailure(); ++step) game.step();
        game.finish();
        const std::string out = output.take();
        if (HasFatalFailure()) return;

        EXPECT_GT(attacked_frames, 100u);
        ExpectInStep(game, 200);
        EXPECT_NE(out.find("event is dropped"), std::string::npos);
        EXPECT_NE(out.find("player " + std::to_string(game.hostile->clientId()) + " left"), std::string::npos) << out;
        ExpectHonestThingsUntouched(honest, plays);
    }
}

TEST(HostilePlayer, CreatesPastTheCapsAreRefusedAlikeAndHonestPlayersPlayOn)
{
    const std::uint32_t seed = TestSeed(69);
    std::mt19937 r(seed);
    for (int players : {3, 6}) {
        SCOPED_TRACE(std::to_string(players) + " players");
        TempDir dir;
        CapturedOutput output;
        // A fifth of a second of the host's clock a step: the player sends at the rate bound,
        // after a burst, what that much time allows.
        std::atomic<std::uint32_t> clock{1000};
        const std::uint32_t step_ms = 200;
        Game game(dir, players, [&] { return clock.load(); });
        game.joinAll(int(r() % unsigned(players - 1)), nullptr);
        if (HasFatalFailure()) return;

        std::vector<HonestPlay> plays;
        std::vector<Machine*> honest = game.honest();
        for (Machine* m : honest) plays.emplace_back(*m, unsigned(r()));
        CapFiller attack{unsigned(r())};
        std::uint32_t attacked_frames = 0;
        std::size_t most_held = 0;
        std::vector<std::weak_ptr<SightMap>> hostile_maps;
        for (int step = 0; step < 220; ++step) {
            clock += step_ms;
            game.step();
            if (HasFatalFailure()) break;
            for (HonestPlay& p : plays) p.round();
            const unsigned machine = unsigned(game.hostile->clientId());
            if (machine != 0 && game.hostile->hostFrames() > attacked_frames) {
                attacked_frames = game.hostile->hostFrames();
                game.hostile->send(attack.pacedBatch(machine, clock));
            }
            // Every machine holds no more than the caps let it, whatever the player sends.
            for (Machine* m : honest) {
                const auto [objects, factions] = HeldBy(m->world, machine);
                ASSERT_LE(objects, World::max_objects_per_machine) << step;
                ASSERT_LE(factions, World::max_factions_per_machine) << step;
                ASSERT_LE(m->world.createdObjects(), World::max_objects) << step;
                most_held = std::max(most_held, objects);
            }
            for (const GameObjectPtr& f : game.host->world.factionSet())
                if (machine_of(f->getId()) == machine) hostile_maps.push_back(game.host->world.sightMapOf(f));
        }
        ASSERT_FALSE(game.hostile->ended()) << "a player within the rules plays on";
        game.hostile->send({system_event("disconnect")});
        EXPECT_TRUE(WaitUntil([&] { return game.hostile->ended(); }));
        for (int step = 0; step < 10 && !HasFatalFailure(); ++step) game.step();
        game.finish();
        const std::string out = output.take();
        if (HasFatalFailure()) return;

        ExpectInStep(game, 150);
        ExpectHonestThingsUntouched(honest, plays);
        // Seen between frames, where its destroys of the frame have run: within a batch of full.
        EXPECT_GE(most_held + CapFiller::most_a_batch, World::max_objects_per_machine) << "the player filled its room";
        // Factions that went took their sight maps with them.
        std::size_t gone = 0;
        for (const auto& map : hostile_maps) {
            const std::shared_ptr<SightMap> kept = map.lock();
            if (!kept) ++gone;
            bool live = false;
            for (const GameObjectPtr& f : game.host->world.factionSet()) live = live || game.host->world.sightMapOf(f) == kept;
            EXPECT_TRUE(!kept || live) << "a sight map outlived its faction";
        }
        EXPECT_GT(gone, 0u);
        // Every machine wrote its share of lines about the player's creates, then one line.
        std::size_t lines = 0;
        for (std::size_t at = out.find("fetchCreateEvent: "); at != std::string::npos;
             at = out.find("fetchCreateEvent: ", at + 1))
            ++lines;
        EXPECT_LE(lines, honest.size() * PeerLines::default_per_source);
        const std::string dropped = machine_source(unsigned(game.hostile->clientId())) + ": further lines are dropped";
        std::size_t notices = 0;
        for (std::size_t at = out.find(dropped); at != std::string::npos; at = out.find(dropped, at + 1)) ++notices;
        EXPECT_EQ(notices, honest.size());
    }
}

TEST(HostilePlayer, FloodsPastTheBoundsOfAFrameOrOfTheRateCutThePlayerOff)
{
    // Commands to the sender's own ids only: what is allowed, too much of it.
    auto commands = [](int client, std::size_t n) {
        std::vector<Event> events;
        for (std::size_t k = 0; k < n; ++k)
            events.push_back(Event{EVENT_COMMAND, 0, (std::uint32_t(client) << 28) + 1, 0,
                                   new CallEventData("speed", float(k))});
        return events;
    };
    auto big_band = [](int client, std::size_t members) {
        std::vector<std::uint32_t> ids(members, (std::uint32_t(client) << 28) + 1);
        return std::vector<Event>{Create(CREATE_GROUP, (std::uint32_t(client) << 28) + 2, "", 0, ids)};
    };
    // The band whose bytes on the wire are at most the given count, and as near it as may be.
    auto band_of_bytes = [&](int client, std::size_t bytes) {
        auto size = [&](std::size_t members) {
            EventBuffer b;
            serialize_event(b, big_band(client, members).front(), 0);
            return b.data.size() - 4;
        };
        const std::size_t members = (bytes - size(0)) / (size(1) - size(0));
        EXPECT_LE(size(members), bytes);
        EXPECT_GT(size(members + 1), bytes);
        return big_band(client, members);
    };
    const std::size_t max_events = ServerEventRouter::max_events_per_frame;
    const std::size_t max_bytes = ServerEventRouter::max_bytes_per_frame;
    const std::size_t rate = ServerEventRouter::rate_bytes;
    const std::size_t burst = ServerEventRouter::burst_bytes;
    using Turns = std::vector<std::vector<Event>>;
    struct Case {
        const char* name;
        // What the player sends in each host frame, one list of turns for each.
        std::function<std::vector<Turns>(int client)> frames;
        std::uint32_t ms_per_frame; // the host's clock between two of its steps
        const char* cut_off_for;    // the words of the line that cuts the player off; null when it plays on
    };
    const std::uint32_t step_ms = 100;
    const std::size_t rate_per_frame = rate * step_ms / 1000;
    const Case cases[] = {
        {"events up to the bound", [&](int c) { return std::vector<Turns>{{commands(c, max_events)}}; }, 0, nullptr},
        {"one event too many", [&](int c) { return std::vector<Turns>{{commands(c, max_events + 1)}}; }, 0, "in one frame"},
        {"many turns of a few", [&](int c) { return std::vector<Turns>{Turns(40, commands(c, 10))}; }, 0, "in one frame"},
        {"bytes below the bound", [&](int c) { return std::vector<Turns>{{big_band(c, max_bytes / 8)}}; }, 0, nullptr},
        {"bytes past the bound", [&](int c) { return std::vector<Turns>{{big_band(c, max_bytes / 4)}}; }, 0, "in one frame"},
        // A burst, then the rate itself for long: the player keeps within what it may send.
        // The host counts bytes when they arrive, which may be a frame or two after they were
        // sent, and a full allowance gains nothing meanwhile: the rate starts two frames on.
        {"a burst, then the rate",
         [&](int c) {
             std::vector<Turns> frames{{band_of_bytes(c, burst)}, Turns{}, Turns{}};
             for (int k = 0; k < 60; ++k) frames.push_back({band_of_bytes(c, rate_per_frame)});
             return frames;
         },
         step_ms, nullptr},
        // Twice the rate, far below the bounds of a frame: the burst runs out.
        {"twice the rate",
         [&](int c) { return std::vector<Turns>(2 * burst / rate_per_frame + 20, Turns{band_of_bytes(c, 2 * rate_per_frame)}); },
         step_ms, "a second"},
        // Empty turns cost nothing: after many of them, with no time passed, a whole burst.
        {"empty turns, then a burst",
         [&](int c) {
             std::vector<Turns> frames(300, Turns{});
             frames.push_back({band_of_bytes(c, burst)});
             return frames;
         },
         0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CapturedOutput output;
        std::atomic<std::uint32_t> clock{1000};
        Game game(dir, 3, [&] { return clock.load(); });
        game.joinHostile();
        game.joinHonest();
        ASSERT_TRUE(WaitUntil([&] {
            game.step();
            return game.hostile->clientId() != 0 && game.players[0]->running();
        }));
        // The turns of one frame all come in before the host steps. Of many frames, each turn
        // with events leaves after a step of the host, and the next step follows its answer.
        const std::vector<Turns> frames = c.frames(game.hostile->clientId());
        for (const Turns& frame : frames) {
            for (const std::vector<Event>& turn : frame) game.hostile->send(turn);
            if (frames.size() == 1) {
                ASSERT_TRUE(WaitUntil([&] { return game.hostile->allSent() || game.hostile->ended(); }));
            }
            clock += c.ms_per_frame;
            game.step();
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(WaitUntil([&] {
            game.step();
            return game.hostile->allSent() || game.hostile->ended();
        }));
        const std::uint32_t from = game.host->world.getFrame();
        for (int step = 0; step < 60 && !HasFatalFailure(); ++step) game.step();
        game.finish();
        const std::string out = output.take();
        if (HasFatalFailure()) return;

        const bool cut_off = c.cut_off_for != nullptr;
        EXPECT_EQ(out.find("is cut off") != std::string::npos, cut_off) << out;
        if (cut_off) {
            EXPECT_NE(out.find(c.cut_off_for), std::string::npos) << out;
            EXPECT_TRUE(WaitUntil([&] { return game.hostile->ended(); }));
        } else {
            EXPECT_FALSE(game.hostile->ended());
        }
        EXPECT_EQ(game.host->host()->statusLines()[0] == " ping:-- rps:--", cut_off);
        ExpectInStep(game, 60);
        EXPECT_GE(game.host->world.getFrame(), from + 60);
    }
}

namespace {

// Commands to the sender's own unit, as many as fit the given bytes on the wire.
std::vector<Event> CommandsOfBytes(int client, std::size_t bytes)
{
    std::vector<Event> events;
    EventBuffer b;
    b.data.assign(4, 0);
    for (;;) {
        Event e{EVENT_COMMAND, 0, (std::uint32_t(client) << 28) + 1, 0, new CallEventData("speed", 1.0f)};
        serialize_event(b, e, 0);
        if (b.data.size() - 4 > bytes) return events;
        events.push_back(e);
    }
}

// One create of a band of the sender's own unit, its bytes on the wire at most the given count.
std::vector<Event> BandOfBytes(int client, std::size_t bytes)
{
    auto band = [&](std::size_t members) {
        std::vector<std::uint32_t> ids(members, (std::uint32_t(client) << 28) + 1);
        return Create(CREATE_GROUP, (std::uint32_t(client) << 28) + 2, "", 0, ids);
    };
    auto size = [&](std::size_t members) {
        EventBuffer b;
        serialize_event(b, band(members), 0);
        return b.data.size() - 4;
    };
    return {band((bytes - size(0)) / (size(1) - size(0)))};
}

} // namespace

TEST(HostilePlayer, AStalledPlayerOutlastsTheOthersAtTheirMostForTheKeepAliveLimit)
{
    // The host's clock runs a fifth of a second a step. One hostile player sends a burst and
    // then at the rate bound, until it has sent what every other machine of the largest game
    // may send together for the keep-alive's limit. Meanwhile an honest player neither reads
    // nor sends: everything waits for it on the host.
    const std::uint32_t seed = TestSeed(69);
    TempDir dir;
    CapturedOutput output;
    std::atomic<std::uint32_t> clock{1000};
    Game game(dir, 3, [&] { return clock.load(); });
    DelayProxy proxy(game.port, seed, 0);
    game.joinHonest(proxy.port());
    game.joinHostile();
    ASSERT_TRUE(WaitUntil([&] {
        game.step();
        return game.hostile->clientId() != 0 && game.players[0]->running();
    }));
    const int hostile = game.hostile->clientId();
    const std::size_t rate = ServerEventRouter::rate_bytes, burst = ServerEventRouter::burst_bytes;
    const std::size_t others = 7; // the machines of a game of eight but the stalled one
    const std::size_t total = others * (rate * norvek::keep_alive_limit_seconds + burst);
    const std::uint32_t step_ms = 200;
    const std::size_t per_step = rate * step_ms / 1000;

    proxy.pause(24 * 3600 * 1000);
    Machine& stalled = *game.players[0];
    const std::uint32_t stalled_at = stalled.world.getFrame();
    std::size_t sent = 0;
    for (bool first = true; sent < total; first = false) {
        const std::vector<Event> batch = first ? BandOfBytes(hostile, burst) : CommandsOfBytes(hostile, per_step);
        for (const Event& e : batch) {
            EventBuffer b;
            serialize_event(b, e, 0);
            sent += b.data.size() - 4;
        }
        // The clock moves first, so that the batch is read within its step's rate. The host
        // counts a batch in the frame in which it reads it, this step's or the next: the next
        // batch waits until it is read, and the burst has a step to itself after it.
        clock += step_ms;
        game.hostile->send(batch);
        for (int step = 0; step < (first ? 2 : 1); ++step) {
            game.host->step();
            const std::uint32_t frame = game.host->world.getFrame();
            ASSERT_TRUE(WaitUntil([&] {
                return (game.hostile->hostFrames() >= frame && game.hostile->allSent()) || game.hostile->ended();
            }));
            ASSERT_FALSE(game.hostile->ended()) << "the hostile player kept to its rate";
        }
    }
    EXPECT_EQ(stalled.world.getFrame(), stalled_at);
    // The stalled player comes back, takes in what waited for it and plays on in step.
    proxy.resume();
    game.finish();
    for (int step = 0; step < 30 && !HasFatalFailure(); ++step) game.step();
    game.finish();
    const std::string out = output.take();
    EXPECT_EQ(out.find("is cut off"), std::string::npos) << out;
    EXPECT_FALSE(game.hostile->ended());
    ExpectInStep(game, 30);
    EXPECT_GT(game.host->world.getFrame(), stalled_at + total / per_step);
}

TEST(NetworkIdle, AnIdleConnectionTakesAFewTurnsAStepOfTheHost)
{
    for (int players = 2; players <= 4; players += 2) {
        SCOPED_TRACE(std::to_string(players) + " players");
        TempDir dir;
        Game game(dir, players);
        for (int k = 1; k < players; ++k) game.joinHonest();
        ASSERT_TRUE(WaitUntil([&] {
            game.step();
            return std::all_of(game.players.begin(), game.players.end(), [](auto& p) { return p->running(); });
        }));
        std::vector<std::uint64_t> before;
        for (auto& p : game.players) before.push_back(p->client()->turns());
        const std::uint64_t steps = 200;
        for (std::uint64_t k = 0; k < steps && !HasFatalFailure(); ++k) game.step();
        // A turn to carry each step, and one that waits for the next; a loop that does not
        // wait makes hundreds.
        for (std::size_t k = 0; k < game.players.size(); ++k)
            EXPECT_LE(game.players[k]->client()->turns() - before[k], 2 * steps + 10) << "player " << k;
        game.finish();
        ExpectInStep(game, 150);
    }
}

TEST(JoinPlaces, OnlyAJoinGetsAPlace)
{
    // What each squatting connection sends first, and then holds its connection open.
    struct Case {
        const char* name;
        std::vector<Event> first;
    };
    const std::vector<Case> cases = {
        {"an empty packet", {}},
        {"a router message", {system_event("start")}},
        {"an order", {Event{EVENT_ACTION, 0, 1, 0, new ActionEventData(vector4(0, 0, 0, 1), nullptr, 0, 0)}}},
        {"a disconnect", {system_event("disconnect")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CapturedOutput output;
        Game game(dir, 3);
        std::vector<std::unique_ptr<norvek::socket_stream>> squatters;
        for (int k = 0; k < 4; ++k) {
            squatters.push_back(std::make_unique<norvek::socket_stream>(inet_addr("127.0.0.1"), game.port));
            EventBuffer b;
            for (const Event& e : c.first) serialize_event(b, e, 0);
            ASSERT_TRUE(write_packet(b, *squatters.back()));
        }
        // Each is turned away without a port: its connection ends with nothing from the host.
        for (auto& s : squatters) {
            EventBuffer in;
            bool port_given = false;
            read_packet(*s, in, [&](const Event&, std::uint32_t) { port_given = true; });
            EXPECT_FALSE(port_given);
            EXPECT_TRUE(s->fail());
        }
        // The real players take the places, with the first ids, and play.
        game.joinHonest();
        game.joinHonest();
        ASSERT_TRUE(WaitUntil([&] { return game.host->world.router()->isReady(); }));
        for (int step = 0; step < 30 && !HasFatalFailure(); ++step) game.step();
        game.finish();
        const std::string out = output.take();
        EXPECT_NE(out.find("sent no join"), std::string::npos) << out;
        EXPECT_EQ(game.players[0]->client()->clientId(), 2);
        EXPECT_EQ(game.players[1]->client()->clientId(), 3);
        ExpectInStep(game, 20);
    }
}

TEST(JoinPlaces, ConnectionsTurnedAwayAgainAndAgainTakeOnlyABoundedShareOfTheOutput)
{
    TempDir dir;
    CapturedOutput output;
    Game game(dir, 2);
    game.joinHonest();
    ASSERT_TRUE(WaitUntil([&] { return game.host->world.router()->isReady(); }));
    // A stranger comes back again and again, with a join the full game has no place for or
    // with no join at all, and each time reads until the host closes the connection.
    const int visits = 150;
    for (int k = 0; k < visits; ++k) {
        norvek::socket_stream s(inet_addr("127.0.0.1"), game.port);
        ASSERT_TRUE(s.good());
        EventBuffer b;
        if (k % 2 == 0) serialize_event(b, system_event("join"), 0);
        ASSERT_TRUE(write_packet(b, s));
        EventBuffer in;
        bool port_given = false;
        auto seen = [&](const Event& e, std::uint32_t) {
            const std::string* name = system_event_name(e);
            port_given = port_given || (name && *name == "setPort");
        };
        while (read_packet(s, in, seen) == PacketRead::ok) {
        }
        ASSERT_FALSE(port_given) << k;
    }
    for (int step = 0; step < 10 && !HasFatalFailure(); ++step) game.step();
    game.finish();
    const std::string out = output.take();
    std::size_t lines = 0;
    for (std::size_t at = out.find("turned away"); at != std::string::npos; at = out.find("turned away", at + 1)) ++lines;
    // A hundred lines, then one saying that the rest are dropped.
    EXPECT_EQ(lines, 100u) << out;
    EXPECT_NE(out.find("no place left"), std::string::npos);
    EXPECT_NE(out.find("sent no join"), std::string::npos);
    EXPECT_NE(out.find("connections: further lines are dropped"), std::string::npos);
    ExpectInStep(game, 5);
}

TEST(JoinPlaces, BrokenFirstPacketsTakeOnlyTheStrangersShareOfTheOutput)
{
    TempDir dir;
    CapturedOutput output;
    Game game(dir, 2);
    // Each visit sends a packet that does not hold to the format, as its first, and reads until
    // the host closes the connection: a length below its own field, a frame and an unknown type.
    const int visits = 150;
    for (int k = 0; k < visits; ++k) {
        norvek::socket_stream s(inet_addr("127.0.0.1"), game.port);
        ASSERT_TRUE(s.good());
        const std::vector<char> short_length = {3, 0, 0, 0};
        const std::vector<char> unknown_type = {12, 0, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0};
        const std::vector<char>& bytes = k % 2 ? short_length : unknown_type;
        s.write(bytes.data(), std::streamsize(bytes.size()));
        s.flush();
        EventBuffer in;
        while (read_packet(s, in, [](const Event&, std::uint32_t) {}) == PacketRead::ok) {
        }
    }
    game.joinHonest();
    ASSERT_TRUE(WaitUntil([&] { return game.host->world.router()->isReady(); }));
    for (int step = 0; step < 10 && !HasFatalFailure(); ++step) game.step();
    game.finish();
    const std::string out = output.take();
    std::size_t lines = 0;
    for (std::size_t at = out.find(broken_packet_line); at != std::string::npos; at = out.find(broken_packet_line, at + 1))
        ++lines;
    EXPECT_EQ(lines, PeerLines::default_per_source) << out;
    EXPECT_NE(out.find("connections: further lines are dropped"), std::string::npos);
    ExpectInStep(game, 5);
}

namespace {

// Strangers at the host's door, generated by seed, on a thread of their own until they are
// told to go: connections that stay silent (sixteen, renewed one by one), that trickle their
// first packet, that send a broken one, that join and never come to their port, and that
// try to take a seat on the players' ports, silent or with a seat of their own making.
class Strangers {
public:
    Strangers(std::uint16_t port, std::uint32_t seed) : port_(port), rng_(seed)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Strangers()
    {
        stop_ = true;
        thread_.join();
    }
    std::size_t visits() const { return visits_; }

private:
    using Stream = std::unique_ptr<norvek::socket_stream>;
    Stream connect(std::uint16_t port)
    {
        Stream s = std::make_unique<norvek::socket_stream>(inet_addr("127.0.0.1"), port);
        // No stranger waits long on the host: it is the host that must not wait on strangers.
        const timeval tv{0, 200 * 1000};
        setsockopt(s->handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return s;
    }
    static std::vector<std::uint8_t> packet(const std::vector<Event>& events)
    {
        EventBuffer b;
        for (const Event& e : events) serialize_event(b, e, 0);
        std::ostringstream out;
        write_packet(b, out);
        const std::string bytes = out.str();
        return {bytes.begin(), bytes.end()};
    }
    void run()
    {
        std::deque<Stream> silent;
        std::vector<Stream> trickling;
        while (!stop_) {
            ++visits_;
            switch (rng_() % 6) {
            case 0: // silent
                silent.push_back(connect(port_));
                if (silent.size() > 16) silent.pop_front();
                break;
            case 1: { // a byte of a join now and then
                if (trickling.size() < 4) trickling.push_back(connect(port_));
                const std::vector<std::uint8_t> join = packet({system_event("join")});
                Stream& t = trickling[rng_() % trickling.size()];
                t->put(char(join[rng_() % join.size()]));
                t->flush();
                break;
            }
            case 2: { // broken
                Stream s = connect(port_);
                const std::uint8_t bytes[] = {9, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1};
                s->write(reinterpret_cast<const char*>(bytes), sizeof bytes);
                break;
            }
            case 3: { // announced and gone
                Stream s = connect(port_);
                const std::vector<std::uint8_t> join = packet({system_event("join")});
                s->write(reinterpret_cast<const char*>(join.data()), std::streamsize(join.size()));
                s->flush();
                ReadJoinAnswer(*s);
                break;
            }
            default: { // at a player's port, silent or with a seat of its own
                Stream s = connect(std::uint16_t(port_ + 1 + rng_() % 7));
                if (s->good() && rng_() % 2) {
                    char seat[33];
                    std::snprintf(seat, sizeof seat, "%08x%08x%08x%08x", unsigned(rng_()), unsigned(rng_()),
                                  unsigned(rng_()), unsigned(rng_()));
                    TakeSeat(*s, seat);
                }
                if (s->good()) silent.push_back(std::move(s));
                if (silent.size() > 16) silent.pop_front();
                break;
            }
            }
            // A stranger comes every few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng_() % 8));
        }
    }

    const std::uint16_t port_;
    std::mt19937 rng_; // the thread's only
    std::atomic<std::size_t> visits_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(JoinPlaces, PlacesAnnouncedAndNotTakenGoToRealPlayers)
{
    TempDir dir;
    CapturedOutput output;
    Game game(dir, 3);
    // Strangers take every place the game announces and never come to their ports.
    std::vector<JoinAnswer> taken;
    for (int k = 0; k < 2; ++k) {
        norvek::socket_stream first(inet_addr("127.0.0.1"), game.port);
        EventBuffer b;
        serialize_event(b, system_event("join"), 0);
        ASSERT_TRUE(write_packet(b, first));
        taken.push_back(ReadJoinAnswer(first));
        ASSERT_NE(taken.back().port, 0);
    }
    // Real players take the places at once, long before any time-out, with the first ids.
    game.joinHonest();
    game.joinHonest();
    ASSERT_TRUE(WaitUntil([&] { return game.host->world.router()->isReady(); }));
    // A stranger that comes late to its port with the seat it was given finds it gone.
    for (const JoinAnswer& a : taken) {
        norvek::socket_stream late(inet_addr("127.0.0.1"), std::uint16_t(a.port));
        if (late.good()) TakeSeat(late, a.seat);
    }
    for (int step = 0; step < 30 && !HasFatalFailure(); ++step) game.step();
    game.finish();
    output.take();
    EXPECT_EQ(game.host->host()->clientCount(), 2u);
    EXPECT_EQ(game.players[0]->client()->clientId(), 2);
    EXPECT_EQ(game.players[1]->client()->clientId(), 3);
    ExpectInStep(game, 20);
}

TEST(JoinPlaces, RealJoinsSucceedAmongGeneratedStrangers)
{
    const std::uint32_t seed = TestSeed(6902);
    std::mt19937 r(seed);
    for (int players = 2; players <= 8; players += 3) {
        SCOPED_TRACE(std::to_string(players) + " players");
        TempDir dir;
        CapturedOutput output;
        Game game(dir, players);
        Strangers strangers(game.port, unsigned(r()));
        ASSERT_TRUE(WaitUntil([&] { return strangers.visits() > 50; }));
        for (int k = 1; k < players; ++k) {
            const auto begun = std::chrono::steady_clock::now();
            game.joinHonest();
            if (HasFatalFailure()) return;
            const auto took = std::chrono::steady_clock::now() - begun;
            std::fprintf(stderr, "join %d of %d took %lld ms among %zu strangers\n", k, players - 1,
                         (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                         strangers.visits());
            // Strangers come between the joins too.
            const std::size_t seen = strangers.visits();
            ASSERT_TRUE(WaitUntil([&] { return strangers.visits() > seen + r() % 20; }));
        }
        ASSERT_TRUE(WaitUntil([&] { return game.host->world.router()->isReady(); }));
        for (int step = 0; step < 30 && !HasFatalFailure(); ++step) game.step();
        game.finish();
        output.take();
        for (std::size_t k = 0; k < game.players.size(); ++k)
            EXPECT_EQ(game.players[k]->client()->clientId(), int(k) + 2);
        ExpectInStep(game, 20);
    }
}

TEST(PlayerEvents, APlayerMayAddressItsOwnThingsOnly)
{
    const std::uint32_t own = (3u << 28) + 5, other = (4u << 28) + 5, host = (9u << 28) + 5;
    struct Case {
        const char* name;
        Event event;
        bool allowed;
    };
    const Case cases[] = {
        {"own faction", Create(CREATE_FACTION, own, "side"), true},
        {"faction in another range", Create(CREATE_FACTION, other, "side"), false},
        {"faction of id 0", Create(CREATE_FACTION, 0, "side"), false},
        {"own unit of own faction", Create(CREATE_UNIT, own, "trooper", own + 1), true},
        {"own unit of the host's faction", Create(CREATE_UNIT, own, "trooper", host), false},
        {"building of no faction", Create(CREATE_BUILDING, own, "depot", 0), false},
        {"own material", Create(CREATE_MATERIAL, own, "rock"), true},
        {"group of own units", Create(CREATE_GROUP, own, "", 0, {own + 1, own + 2}), true},
        {"group with another's unit", Create(CREATE_GROUP, own, "", 0, {own + 1, other}), false},
        {"unknown create kind", Create(7, own, "side"), false},
        {"destroy own", Event{EVENT_DESTROY, 0, own, 0, nullptr}, true},
        {"destroy the host's", Event{EVENT_DESTROY, own, host, 0, nullptr}, false},
        {"order to own, at another's",
         Event{EVENT_ACTION, 0, own, 0, new ActionEventData(vector4(0, 0, 0, 1), nullptr, 0, other)}, true},
        {"order to another's", Event{EVENT_ACTION, own, other, 0, new ActionEventData(vector4(0, 0, 0, 1), nullptr, 0, 0)},
         false},
        {"command to own", Event{EVENT_COMMAND, 0, own, 0, new CallEventData("speed", 1.0f)}, true},
        {"call to nobody", Event{EVENT_CALL, 0, 0, 0, new CallEventData("speed", 1.0f)}, false},
        {"enableSight", system_event("enableSight", false), false},
        {"setPlayerFaction", system_event("setPlayerFaction", int(own)), false},
        {"disconnect", system_event("disconnect"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(refused_player_event(c.event, 3) == nullptr, c.allowed) << c.name;
}
