// The world's registry: ids, objects created through events, factions and their sight maps,
// the player faction, the router it owns, and two worlds side by side.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/object_factories.h"
#include "src/settings.h"
#include "src/world.h"

using testobj::Recorder;
using Log = std::vector<std::string>;
using qel::vector4;
namespace fs = std::filesystem;

namespace {

// A faction that remembers the index the world told it.
class TestFaction : public Recorder<IFaction> {
public:
    using Recorder::Recorder;
    bool isFaction() const override { return true; }
    unsigned getFactionId() const override { return 0; }
    void setFactionIndex(unsigned i) override { index = int(i); }
    IGameObjectIterator* getAllies() override { return nullptr; }
    bool invoke(const std::string& name, const boost::any& value) override
    {
        if (name == "setPlayerName") player_name = ToString(value);
        return Recorder::invoke(name, value);
    }
    int index = -1;
    std::string player_name;
};

// A faction that listens to input as well.
class ListeningFaction : public TestFaction {
public:
    using TestFaction::TestFaction;
    bool isInputListener() const override { return true; }
    unsigned getListenFlags() const override { return LISTEN_ACTIVATE | LISTEN_KEY; }
};

// A building that blocks paths with a circle.
class Building : public testobj::Unit, public IFootprint {
public:
    bool isUnit() const override { return false; }
    bool isBuilding() const override { return true; }
    const IFootprint* getFootprint() const override { return this; }
    int getType() const override { return CIRCLE; }
    float getRadius() const override { return 15; }
    const vector4* getCentre() const override { return &position; }
};

// Factories by name, each given the shared log.
class Factories : public ObjectFactories {
public:
    explicit Factories(Log* log_) : log(log_) {}
    GameObjectPtr createFaction(const std::string& name) override
    {
        if (name == "F") return new TestFaction(log);
        if (name == "LF") return new ListeningFaction(log);
        return nullptr;
    }
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr) override
    {
        return name == "U" ? new testobj::Unit : nullptr;
    }
    GameObjectPtr createBuilding(const std::string& name, GameObjectPtr) override
    {
        return name == "B" ? new Building : nullptr;
    }
    GameObjectPtr createMaterial(const std::string& name) override
    {
        return name == "M" ? new Recorder<>(log) : nullptr;
    }
    GameObjectPtr createGroup(IGameObjectIterator*) override { return nullptr; }
    Log* log;
};

Event CreateEvent(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t owner = 0)
{
    return Event{EVENT_CREATE, 0, 0, 0, testobj::MakeCreate(kind, id, name, owner)};
}

std::vector<std::uint32_t> Ids(const std::map<std::uint32_t, GameObjectPtr>& m)
{
    std::vector<std::uint32_t> out;
    for (const auto& [id, p] : m) out.push_back(p->getId());
    return out;
}

std::vector<std::uint32_t> Ids(const ObjectSet& s)
{
    std::vector<std::uint32_t> out;
    for (const GameObjectPtr& p : s) out.push_back(p->getId());
    return out;
}

class WorldTest : public ::testing::Test {
protected:
    Log log;
    Factories factories{&log};
    World world{&factories};

    GameObjectPtr Create(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t owner = 0)
    {
        world.postEvent(CreateEvent(kind, id, name, owner));
        return world.findObject(id);
    }
    TestFaction* FactionOf(std::uint32_t id) { return static_cast<TestFaction*>(world.findObject(id).get()); }
};

} // namespace

TEST(WorldIds, CounterStartsAtZeroAndTakesThePeersRange)
{
    World world;
    EXPECT_EQ(world.newObjectId(), 1u);
    EXPECT_EQ(world.newObjectId(), 2u);
    EXPECT_EQ(world.newObjectId(), 3u);
    world.setIdCounter(0x90000000u);
    EXPECT_EQ(world.newObjectId(), 0x90000001u);
    world.setIdCounter(2u << 28);
    EXPECT_EQ(world.newObjectId(), 0x20000001u);
}

TEST_F(WorldTest, ObjectsCreatedThroughEventsAreFoundAndIterateByAscendingId)
{
    EXPECT_EQ(world.getEventRouterType(), 0);
    Create(CREATE_FACTION, 40, "F");
    Create(CREATE_UNIT, 12, "U", 40);
    Create(CREATE_MATERIAL, 7, "M");
    Create(CREATE_MATERIAL, 0x90000001u, "M");
    EXPECT_EQ(Create(CREATE_MATERIAL, 8, "no such factory"), nullptr);
    EXPECT_EQ(Create(CREATE_UNIT, 9, "U", 0), nullptr) << "a unit needs an owner";

    EXPECT_EQ(Ids(world.objects()), (std::vector<std::uint32_t>{7, 12, 40, 0x90000001u}));
    std::vector<std::uint32_t> order;
    for (const GameObjectPtr& p : world.updateList()) order.push_back(p->getId());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{40, 12, 7, 0x90000001u})) << "update list keeps adding order";
    EXPECT_EQ(world.findObject(12)->getId(), 12u);
    EXPECT_EQ(world.findObject(99), nullptr);
    EXPECT_EQ(world.findObject(0), nullptr);
}

TEST_F(WorldTest, ATakenIdIsRefusedWithAWarning)
{
    GameObjectPtr first = Create(CREATE_MATERIAL, 5, "M");
    ASSERT_TRUE(first);
    testing::internal::CaptureStdout();
    world.postEvent(CreateEvent(CREATE_FACTION, 5, "F"));
    GameObjectPtr stranger(new Recorder<>);
    stranger->postEvent(CreateEvent(CREATE_MATERIAL, 5, "M")); // takes id 5
    stranger->update();
    EXPECT_FALSE(world.addObject(stranger));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fetchCreateEvent: F"), std::string::npos) << out;
    EXPECT_NE(out.find("addObject: id 5 is in use"), std::string::npos) << out;
    EXPECT_EQ(world.findObject(5), first);
    EXPECT_EQ(world.updateList().size(), 1u);
    EXPECT_TRUE(world.factionSet().empty());

    EXPECT_FALSE(world.addObject(nullptr));
    EXPECT_FALSE(world.addObject(new Recorder<>)) << "id 0";
}

TEST_F(WorldTest, FactionsGetIndexSightMapAndTheFirstIsNature)
{
    Create(CREATE_FACTION, 20, "F");
    Create(CREATE_FACTION, 10, "F");
    Create(CREATE_FACTION, 30, "LF"); // a listener: no faction treatment
    EXPECT_EQ(FactionOf(20)->index, 0);
    EXPECT_EQ(FactionOf(10)->index, 1);
    EXPECT_EQ(FactionOf(30)->index, -1);
    EXPECT_EQ(world.getNatureFaction(), world.findObject(20));
    EXPECT_EQ(Ids(world.factionSet()), (std::vector<std::uint32_t>{10, 20}));
    EXPECT_EQ(Ids(world.listenerSet()), (std::vector<std::uint32_t>{30}));
    EXPECT_EQ(Ids(world.activationSet()), (std::vector<std::uint32_t>{30}));
    EXPECT_TRUE(world.sightMapOf(world.findObject(20)));
    EXPECT_TRUE(world.sightMapOf(world.findObject(10)));
    EXPECT_FALSE(world.sightMapOf(world.findObject(30)));

    // Sight answers come from the faction's own map; a stranger has none.
    world.sightMapOf(world.findObject(10))->markCircle(vector4(0, 0, 0), 20);
    EXPECT_TRUE(world.isVisibleTo(world.findObject(10), vector4(0, 0, 0)));
    EXPECT_TRUE(world.isExploredBy(world.findObject(10), vector4(0, 0, 0)));
    EXPECT_FALSE(world.isVisibleTo(world.findObject(20), vector4(0, 0, 0)));
    EXPECT_FALSE(world.isVisibleTo(new TestFaction, vector4(0, 0, 0)));
    EXPECT_FALSE(world.isExploredBy(nullptr, vector4(0, 0, 0)));

    IGameObjectIterator* it = world.getInputListeners();
    ASSERT_TRUE(it->hasNext());
    EXPECT_EQ(it->next()->getId(), 30u);
    EXPECT_FALSE(it->hasNext());
}

TEST_F(WorldTest, PlayerFactionFallsBackToTheLowestIdAndIsToldThroughTheRouter)
{
    get_settings().player_name = "tester";
    testing::internal::CaptureStdout();
    EXPECT_EQ(world.getPlayerFaction(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("getPlayerFaction:"), std::string::npos);

    Create(CREATE_FACTION, 7, "F");
    Create(CREATE_FACTION, 3, "F");
    log.clear();
    EXPECT_EQ(world.getPlayerFaction(), world.findObject(3));
    EXPECT_EQ(FactionOf(3)->player_name, "tester") << "the call is handled by the router at once";
    world.findObject(3)->update();
    EXPECT_EQ(log, (Log{"1 invoke:setPlayerName 0", "2 became 0"}));

    log.clear();
    world.changePlayerFaction(world.findObject(3));
    world.findObject(3)->update();
    EXPECT_EQ(log, (Log{"2 invoke:setPlayerName 0", "3 ceased 0", "3 became 0"}));

    // Removing the player faction leaves it the player faction.
    world.removeObject(world.findObject(3));
    EXPECT_EQ(world.getPlayerFaction()->getId(), 3u);
    world.changePlayerFaction(nullptr);
    EXPECT_EQ(world.getPlayerFaction()->getId(), 7u);
    get_settings().player_name = GameSettings().player_name;
}

TEST_F(WorldTest, RemovedObjectsLeaveEverySet)
{
    Create(CREATE_FACTION, 1, "F");
    Create(CREATE_FACTION, 2, "LF");
    Create(CREATE_MATERIAL, 3, "M");
    for (std::uint32_t id : {1u, 2u, 3u}) world.removeObject(world.findObject(id));
    EXPECT_TRUE(world.objects().empty());
    EXPECT_TRUE(world.updateList().empty());
    EXPECT_TRUE(world.factionSet().empty());
    EXPECT_TRUE(world.listenerSet().empty());
    EXPECT_TRUE(world.activationSet().empty());
    EXPECT_EQ(world.getNatureFaction()->getId(), 1u) << "nature stays as it was";

    // An object that only shares an id with a registered one takes nothing with it.
    GameObjectPtr kept = Create(CREATE_MATERIAL, 4, "M");
    GameObjectPtr twin(new Recorder<>);
    twin->postEvent(CreateEvent(CREATE_MATERIAL, 4, "M"));
    twin->update();
    world.removeObject(twin);
    EXPECT_EQ(world.findObject(4), kept);
}

namespace {
// An object whose leaving takes another one with it.
class Taker : public Recorder<> {
public:
    Taker(World* w, Log* log) : Recorder(log), world(w) {}
    void onRemoved() override
    {
        if (GameObjectPtr other = world->findObject(victim)) world->removeObject(other);
    }
    World* world;
    std::uint32_t victim = 0;
};
} // namespace

TEST_F(WorldTest, ClearEndsEveryObjectAlsoWhenOneTakesItsSuccessorAlong)
{
    bool destroyed[3] = {false, false, false};
    for (std::uint32_t id = 1; id <= 3; ++id) {
        auto* t = new Taker(&world, &log);
        t->destroyed = &destroyed[id - 1];
        t->postEvent(CreateEvent(CREATE_MATERIAL, id, "M"));
        t->update();
        t->victim = id + 1;
        ASSERT_TRUE(world.addObject(t));
    }
    log.clear();
    testing::internal::CaptureStdout();
    world.clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(world.objects().empty());
    EXPECT_TRUE(world.updateList().empty());
    EXPECT_EQ(log, (Log{"2 die 0"})) << "objects 2 and 3 left with object 1 before their notices";
    for (bool d : destroyed) EXPECT_TRUE(d);
}

TEST_F(WorldTest, SurvivorsOfClearAreReportedNotFatal)
{
    class Immortal : public Recorder<> {
    public:
        void handleDie(const Event&) override {}
    };
    GameObjectPtr p(new Immortal);
    p->postEvent(CreateEvent(CREATE_MATERIAL, 9, "M"));
    p->update();
    ASSERT_TRUE(world.addObject(p));
    testing::internal::CaptureStdout();
    world.clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "clear: objects survived their die notice\n");
    world.removeObject(p);
}

TEST_F(WorldTest, MovedObjectsAreFiledAndBuildingsBlockPaths)
{
    world.setTerrain("no terrain yet"); // flat ground at the origin: grid -100..100, 2 x 2 cells
    ASSERT_TRUE(world.spatialGrid().hasCells());
    EXPECT_EQ(world.spatialGrid().columns(), 2);
    GameObjectPtr owner = Create(CREATE_FACTION, 1, "F");
    GameObjectPtr unit = Create(CREATE_UNIT, 2, "U", 1);
    GameObjectPtr building = Create(CREATE_BUILDING, 3, "B", 1);
    world.objectMoved(vector4(10, 0, 10), unit);
    world.objectMoved(vector4(-50, 0, -50), building);
    world.objectMoved(vector4(500, 0, 0), unit); // off the grid: not filed
    EXPECT_EQ(world.getPathFinder()->countdown, 1800) << "a blocking footprint schedules a rebuild";

    auto in_range = [&](const vector4& c, float r) {
        std::vector<std::uint32_t> ids;
        IGameObjectIterator* it = world.getObjectsInRange(c, r);
        while (it->hasNext()) ids.push_back(it->next()->getId());
        return ids;
    };
    EXPECT_EQ(in_range(vector4(0, 0, 0), 200), (std::vector<std::uint32_t>{3, 2}));
    EXPECT_EQ(in_range(vector4(50, 0, 50), 10), (std::vector<std::uint32_t>{2}));
    world.objectRemoved(vector4(10, 0, 10), unit);
    world.getPathFinder()->countdown = 0;
    world.objectRemoved(vector4(-50, 0, -50), building);
    EXPECT_EQ(world.getPathFinder()->countdown, 1800);
    EXPECT_TRUE(in_range(vector4(0, 0, 0), 200).empty());

    // A later terrain leaves the grid as it is.
    world.setTerrain("another");
    EXPECT_EQ(world.spatialGrid().columns(), 2);
}

TEST_F(WorldTest, CameraStartsAboveTheTargetWithTheScenesLens)
{
    const qel::Camera& cam = *world.getCamera();
    EXPECT_EQ(cam.eye, vector4(400, 800, 400, 1));
    EXPECT_EQ(cam.fovy, 30.0f);
    EXPECT_EQ(cam.far_plane, 1500.0f);
    EXPECT_EQ(cam.frustum.far_plane, 1000.0f) << "the frustum takes the lens up at its next rebuild";
    world.setCameraTarget(vector4(100, 5, -20));
    EXPECT_EQ(cam.eye, vector4(500, 805, 380, 1));
    EXPECT_EQ(cam.frustum.far_plane, 1500.0f);
    EXPECT_EQ(*world.getCameraTarget(), vector4(100, 5, -20));
}

namespace {
// A call handler that swaps its world's router for a recording one.
class RouterSwapper : public Recorder<> {
public:
    explicit RouterSwapper(World* w) : world(w) {}
    bool invoke(const std::string& name, const boost::any&) override
    {
        if (name == "swap") world->resetEventRouter(1);
        return true;
    }
    World* world;
};
} // namespace

TEST(WorldRouter, ARouterReplacedWhileItHandlesAnEventFinishesSafely)
{
    const fs::path dir = fs::temp_directory_path() / ("world-router-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        World world(nullptr, EventLogPlace{dir.string(), [] { return std::time_t(1000); }});
        GameObjectPtr p(new RouterSwapper(&world));
        p->postEvent(CreateEvent(CREATE_MATERIAL, 1, "M"));
        p->update();
        ASSERT_TRUE(world.addObject(p));
        world.postCall(nullptr, p, new CallEventData("swap", boost::any()), 0);
        EXPECT_EQ(world.getEventRouterType(), 1);
        world.postCall(nullptr, p, new CallEventData("logged", boost::any()), 0);
        world.resetEventRouter(4);
        EXPECT_EQ(world.getEventRouterType(), 4);
        world.postCall(nullptr, p, new CallEventData("dropped", boost::any()), 0); // no router: nothing
        world.removeObject(p);
    }
    EXPECT_TRUE(fs::exists(dir / "1000.evt"));
    fs::remove_all(dir);
}

TEST(WorldRouter, TwoWorldsShareNoIdsFramesOrRouters)
{
    Log log;
    Factories factories(&log);
    World a(&factories), b(&factories);
    EXPECT_NE(a.router(), b.router());
    a.setIdCounter(0x90000000u);
    EXPECT_EQ(a.newObjectId(), 0x90000001u);
    EXPECT_EQ(b.newObjectId(), 1u);

    a.postEvent(CreateEvent(CREATE_FACTION, 5, "F"));
    EXPECT_TRUE(a.findObject(5));
    EXPECT_FALSE(b.findObject(5)) << "events enter only the world they are posted to";
    b.postEvent(CreateEvent(CREATE_FACTION, 5, "F"));
    EXPECT_NE(a.findObject(5), b.findObject(5));
    EXPECT_EQ(a.getFrame(), 0u);
    EXPECT_EQ(b.getFrame(), 0u);

    // Each world's router reports the frame of its own world and creates into it.
    a.resetEventRouter(0);
    EXPECT_EQ(b.getEventRouterType(), 0);
    a.postEvent(CreateEvent(CREATE_MATERIAL, 6, "M"));
    EXPECT_TRUE(a.findObject(6));
    EXPECT_FALSE(b.findObject(6));
}

namespace {
// Destroys other objects through its world's router when it is updated.
class Destroyer : public Recorder<> {
public:
    Destroyer(World* w, Log* log) : Recorder(log), world(w) {}
    void update() override
    {
        Recorder::update();
        for (std::uint32_t id : victims) world->postEvent(Event{EVENT_DESTROY, getId(), id, 0, nullptr});
        victims.clear();
    }
    World* world;
    std::vector<std::uint32_t> victims;
};
} // namespace

TEST_F(WorldTest, ObjectsDestroyedDuringTheUpdatePassLeaveInTheSamePass)
{
    std::vector<Destroyer*> d;
    for (std::uint32_t id = 1; id <= 4; ++id) {
        d.push_back(new Destroyer(&world, &log));
        d.back()->postEvent(CreateEvent(CREATE_MATERIAL, id, "M"));
        d.back()->update();
        ASSERT_TRUE(world.addObject(d.back()));
    }
    d[1]->victims = {1, 2, 3}; // one before it, itself and the next one
    log.clear();
    world.update();
    // Each handles the destroy at its next update: 3 in this same pass, where it dies and
    // leaves at once; 1 and 2 in the next pass.
    EXPECT_EQ(Ids(world.objects()), (std::vector<std::uint32_t>{1, 2, 4}));
    EXPECT_EQ(log, (Log{"2 destroy 2", "2 die 3"})); // the die notice comes from itself
    EXPECT_EQ(world.getFrame(), 1u);
    world.update();
    EXPECT_EQ(Ids(world.objects()), (std::vector<std::uint32_t>{4}));
    ASSERT_EQ(world.updateList().size(), 1u);
    EXPECT_EQ(world.updateList().front()->getId(), 4u);
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(world.getFrame(), 2u);
    EXPECT_EQ(static_cast<Destroyer*>(world.findObject(4).get())->updates, 3);
}
