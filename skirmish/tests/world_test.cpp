// The world's registry: ids, objects created through events, factions and their sight maps,
// the player faction, the router it owns, and two worlds side by side.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/object_factories.h"
#include "src/settings.h"
#include "src/world.h"
#include "test_seed.h"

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
    // Keeps the name for the test and still passes the call on, so the shared log records it as
    // for any other Recorder.
    bool invoke(const std::string& name, const boost::any& value) override
    {
        if (name == "setPlayerName") player_name = ToString(value);
        return Recorder::invoke(name, value);
    }
    // -1 means the world never told it an index; the ones the world gives start at 0.
    int index = -1;
    std::string player_name;
};

// A faction that listens to input as well.
class ListeningFaction : public TestFaction {
public:
    using TestFaction::TestFaction;
    // Being a listener changes how the world files it: it goes into the listener and activation
    // sets and gets neither a faction index nor a sight map.
    bool isInputListener() const override { return true; }
    unsigned getListenFlags() const override { return LISTEN_ACTIVATE | LISTEN_KEY; }
};

// A building that blocks paths with a circle.
class Building : public testobj::Unit, public IFootprint {
public:
    // The base class is a unit, so both answers have to be turned round for the world to treat
    // this as a building.
    bool isUnit() const override { return false; }
    bool isBuilding() const override { return true; }
    // The building is its own footprint, so the pointer lives exactly as long as the object does.
    const IFootprint* getFootprint() const override { return this; }
    int getType() const override { return CIRCLE; }
    float getRadius() const override { return 15; }
    // Points at the live position, so the blocked circle is read from wherever the building stands
    // at the time.
    const vector4* getCentre() const override { return &position; }
};

// Factories by name, each given the shared log.
class Factories : public ObjectFactories {
public:
    explicit Factories(Log* log_) : log(log_) {}
    // Null for an unknown name is the answer that makes the world refuse the create. The tests for
    // refusals rely on it.
    GameObjectPtr createFaction(const std::string& name) override
    {
        if (name == "F") return new TestFaction(log);
        if (name == "LF") return new ListeningFaction(log);
        return nullptr;
    }
    // The owner is ignored here. That a unit needs one is a rule of the world, not of the factory.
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

// Serves two uses. Posted to a world, it makes the world create the object. Posted to an object
// made by hand and followed by update(), it gives that object its id, which addObject() needs.
Event CreateEvent(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t owner = 0)
{
    return Event{EVENT_CREATE, 0, 0, 0, testobj::MakeCreate(kind, id, name, owner)};
}

std::vector<std::uint32_t> Ids(const std::map<std::uint32_t, GameObjectPtr>& m)
{
    std::vector<std::uint32_t> out;
    // Reads the id from the object and not from the key, so an object filed under a wrong key
    // would show up.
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
    // The world comes last and is destroyed first, because it uses the factories and its objects
    // write to the log.
    Log log;
    Factories factories{&log};
    World world{&factories};

    // The default router handles the event at once, so the object can be looked up straight away.
    // Null means the create was refused, but only for a free id: for a taken one this returns the
    // object that already holds it.
    GameObjectPtr Create(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t owner = 0)
    {
        world.postEvent(CreateEvent(kind, id, name, owner));
        return world.findObject(id);
    }
    // The cast is unchecked, so the id must belong to an object made as "F" or "LF". An unknown id
    // gives null.
    TestFaction* FactionOf(std::uint32_t id) { return static_cast<TestFaction*>(world.findObject(id).get()); }
};

} // namespace

TEST(WorldIds, CounterStartsAtZeroAndTakesThePeersRange)
{
    World world;
    EXPECT_EQ(world.newObjectId(), 1u);
    EXPECT_EQ(world.newObjectId(), 2u);
    EXPECT_EQ(world.newObjectId(), 3u);
    // The counter is raised before it is handed out, so the value set here is itself not given to
    // an object. The top four bits are the machine's number: 9 here, and 2 for 2u << 28 below.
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

    // The last id has its top bit set. It sorts behind 40 only because ids are compared as
    // unsigned; as a signed number it would be negative and come first.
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
    // A different kind of object under the same id, so a refusal that came too late would leave a
    // trace in the faction set.
    world.postEvent(CreateEvent(CREATE_FACTION, 5, "F"));
    GameObjectPtr stranger(new Recorder<>);
    stranger->postEvent(CreateEvent(CREATE_MATERIAL, 5, "M")); // takes id 5
    // The id is taken from the create event only when the object handles it in update(); without
    // this the stranger would still have id 0.
    stranger->update();
    EXPECT_FALSE(world.addObject(stranger));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fetchCreateEvent: F"), std::string::npos) << out;
    EXPECT_NE(out.find("addObject: id 5 is in use"), std::string::npos) << out;
    // The first holder keeps the id after both attempts, the one by event and the one by a direct
    // call.
    EXPECT_EQ(world.findObject(5), first);
    EXPECT_EQ(world.updateList().size(), 1u);
    EXPECT_TRUE(world.factionSet().empty());

    EXPECT_FALSE(world.addObject(nullptr));
    EXPECT_FALSE(world.addObject(new Recorder<>)) << "id 0";
}

TEST_F(WorldTest, FactionsGetIndexSightMapAndTheFirstIsNature)
{
    // The ids are created out of order on purpose. Index and nature follow the order of creation,
    // so 20 gets index 0 and is nature, while the faction set is ordered by id and starts with 10.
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
    // A faction the world does not hold, or none at all, is answered with false rather than an
    // error.
    EXPECT_FALSE(world.isVisibleTo(new TestFaction, vector4(0, 0, 0)));
    EXPECT_FALSE(world.isExploredBy(nullptr, vector4(0, 0, 0)));

    IGameObjectIterator* it = world.getInputListeners();
    ASSERT_TRUE(it->hasNext());
    EXPECT_EQ(it->next()->getId(), 30u);
    EXPECT_FALSE(it->hasNext());
}

TEST_F(WorldTest, PlayerFactionFallsBackToTheLowestIdAndIsToldThroughTheRouter)
{
    // The settings are shared by the whole process, so the last line of this test puts the default
    // name back for the tests that follow.
    get_settings().player_name = "tester";
    testing::internal::CaptureStdout();
    // With no faction to fall back to, the call returns null and says so on stdout.
    EXPECT_EQ(world.getPlayerFaction(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("getPlayerFaction:"), std::string::npos);

    Create(CREATE_FACTION, 7, "F");
    Create(CREATE_FACTION, 3, "F");
    log.clear();
    // This getter also changes state: it picks faction 3, the lowest id though 7 was created
    // first, makes it the player faction and sends it the player's name.
    EXPECT_EQ(world.getPlayerFaction(), world.findObject(3));
    EXPECT_EQ(FactionOf(3)->player_name, "tester") << "the call is handled by the router at once";
    world.findObject(3)->update();
    // Each entry starts with the number of updates the object has begun and ends with the sender's
    // id. The name arrives between updates 1 and 2, because the router calls invoke() directly,
    // while the notice of becoming the player waits in the object's queue for update 2.
    EXPECT_EQ(log, (Log{"1 invoke:setPlayerName 0", "2 became 0"}));

    log.clear();
    // Choosing the faction that is already the player's is not skipped: the name is sent again,
    // and the object hears that it ceased before it hears that it became.
    world.changePlayerFaction(world.findObject(3));
    world.findObject(3)->update();
    EXPECT_EQ(log, (Log{"2 invoke:setPlayerName 0", "3 ceased 0", "3 became 0"}));

    // Removing the player faction leaves it the player faction.
    world.removeObject(world.findObject(3));
    // The world keeps its own hold on the player faction, so it is still returned although
    // findObject() no longer knows it.
    EXPECT_EQ(world.getPlayerFaction()->getId(), 3u);
    // Null clears the choice, and the next question falls back to the lowest id still registered.
    // That is 7, since 3 has left.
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
    // The nature faction is held apart from the registry, so it outlives its removal there.
    EXPECT_EQ(world.getNatureFaction()->getId(), 1u) << "nature stays as it was";

    // An object that only shares an id with a registered one takes nothing with it.
    GameObjectPtr kept = Create(CREATE_MATERIAL, 4, "M");
    // The twin has id 4 but was never added. Removal has to compare the objects themselves, since
    // going by id alone would throw out the registered one.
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
    // Runs while the world is in the middle of removing this object, so it starts a second removal
    // inside the first. An id that is not registered finds nothing, which ends the chain.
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
        // The flag is set when the object is destroyed. The test keeps no counted pointer of its
        // own, so all three flags can become true only if the world lets go of each object.
        t->destroyed = &destroyed[id - 1];
        t->postEvent(CreateEvent(CREATE_MATERIAL, id, "M"));
        t->update();
        // Object 1 takes 2, 2 takes 3, and 3 names 4, which does not exist. Removing the first
        // therefore empties the world from within one removal.
        t->victim = id + 1;
        ASSERT_TRUE(world.addObject(t));
    }
    log.clear();
    testing::internal::CaptureStdout();
    world.clear();
    // No output means that clear() found no survivors to report.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(world.objects().empty());
    EXPECT_TRUE(world.updateList().empty());
    // The one entry belongs to object 1, in its second update: the first was the setup above, the
    // second came from clear().
    EXPECT_EQ(log, (Log{"2 die 0"})) << "objects 2 and 3 left with object 1 before their notices";
    for (bool d : destroyed) EXPECT_TRUE(d);
}

TEST_F(WorldTest, SurvivorsOfClearAreReportedNotFatal)
{
    // Ignoring the notice leaves the object alive for the world, which waits for objects to die
    // before it lets them go.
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
    // The object is still registered after the report, so it is taken out by hand before the world
    // is destroyed.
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
    // Nothing took the unit out of its earlier place, so the grid still has it at (10, 10), and
    // the searches below find it there.
    world.objectMoved(vector4(500, 0, 0), unit); // off the grid: not filed
    EXPECT_EQ(world.getPathFinder()->countdown, 1800) << "a blocking footprint schedules a rebuild";

    auto in_range = [&](const vector4& c, float r) {
        std::vector<std::uint32_t> ids;
        IGameObjectIterator* it = world.getObjectsInRange(c, r);
        while (it->hasNext()) ids.push_back(it->next()->getId());
        return ids;
    };
    // The order is that of the grid's cells and not of the ids: the building lies in the cell with
    // the lower coordinates.
    EXPECT_EQ(in_range(vector4(0, 0, 0), 200), (std::vector<std::uint32_t>{3, 2}));
    // The unit was filed about 57 from this centre, yet a radius of 10 returns it. The search goes
    // by whole cells, here 100 wide, so callers that need the exact range have to measure for
    // themselves.
    EXPECT_EQ(in_range(vector4(50, 0, 50), 10), (std::vector<std::uint32_t>{2}));
    // Removal is told the position the object was filed under, because that is what leads to its
    // cell.
    world.objectRemoved(vector4(10, 0, 10), unit);
    // Set to 0 so that the 1800 below can only come from the building's removal.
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
    // A reference to the world's own camera, so the checks after setCameraTarget() see its new
    // values.
    const qel::Camera& cam = *world.getCamera();
    EXPECT_EQ(cam.eye, vector4(400, 800, 400, 1));
    EXPECT_EQ(cam.fovy, 30.0f);
    EXPECT_EQ(cam.far_plane, 1500.0f);
    EXPECT_EQ(cam.frustum.far_plane, 1000.0f) << "the frustum takes the lens up at its next rebuild";
    world.setCameraTarget(vector4(100, 5, -20));
    // The eye keeps its offset of (400, 800, 400) from the target: 100 + 400, 5 + 800 and -20 +
    // 400.
    EXPECT_EQ(cam.eye, vector4(500, 805, 380, 1));
    // Moving the target rebuilds the frustum, which now has the camera's own far plane.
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
        // The router that is being replaced is still on the call stack here, since it is the one
        // that called invoke().
        if (name == "swap") world->resetEventRouter(1);
        return true;
    }
    World* world;
};
} // namespace

TEST(WorldRouter, ARouterReplacedWhileItHandlesAnEventFinishesSafely)
{
    // The process id in the name keeps test runs at the same time out of each other's directories.
    const fs::path dir = fs::temp_directory_path() / ("world-router-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The clock always answers 1000, and the log is named after it, so the file to look for is
        // 1000.evt.
        World world(nullptr, EventLogPlace{dir.string(), [] { return std::time_t(1000); }});
        GameObjectPtr p(new RouterSwapper(&world));
        p->postEvent(CreateEvent(CREATE_MATERIAL, 1, "M"));
        p->update();
        ASSERT_TRUE(world.addObject(p));
        world.postCall(nullptr, p, new CallEventData("swap", boost::any()), 0);
        // Already the new type when postCall() returns, so the swap took place during the call and
        // not at a later update.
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
    // The same id in both worlds is no conflict, and each world makes an object of its own for it.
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
        // Its own events come first, so a destroy notice addressed to it is handled before it
        // sends out any.
        Recorder::update();
        for (std::uint32_t id : victims) world->postEvent(Event{EVENT_DESTROY, getId(), id, 0, nullptr});
        // Emptied after sending, so the next pass does not destroy the same ids again.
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
    // d[1] has id 2. The pass runs in adding order, so 1 has already been updated when the events
    // go out, 2 is in the middle of its update, and 3 is still to come.
    d[1]->victims = {1, 2, 3}; // one before it, itself and the next one
    log.clear();
    world.update();
    // Each handles the destroy at its next update: 3 in this same pass, where it dies and
    // leaves at once; 1 and 2 in the next pass.
    EXPECT_EQ(Ids(world.objects()), (std::vector<std::uint32_t>{1, 2, 4}));
    // Both entries are object 3's, in its second update after the one of the setup: the destroy
    // was sent by 2, and the die notice it then sent itself has sender 3.
    EXPECT_EQ(log, (Log{"2 destroy 2", "2 die 3"})); // the die notice comes from itself
    EXPECT_EQ(world.getFrame(), 1u);
    world.update();
    EXPECT_EQ(Ids(world.objects()), (std::vector<std::uint32_t>{4}));
    ASSERT_EQ(world.updateList().size(), 1u);
    EXPECT_EQ(world.updateList().front()->getId(), 4u);
    // Two entries, destroy and die, for each of the three victims.
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(world.getFrame(), 2u);
    // One update in the setup and one in each pass. Object 4 was neither skipped nor updated twice
    // when 3 left the list just before it.
    EXPECT_EQ(static_cast<Destroyer*>(world.findObject(4).get())->updates, 3);
}

namespace {
std::size_t CountLines(const std::string& out, const std::string& start)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < out.size();) {
        // find() gives npos when there is no further newline. Limiting it to the size lets a last
        // line without a newline count too, and the loop then ends.
        const std::size_t end = std::min(out.find('\n', at), out.size());
        n += out.compare(at, start.size(), start) == 0;
        at = end + 1;
    }
    return n;
}
} // namespace

TEST_F(WorldTest, CreatesPastTheCapsAreRefusedUntilRoomIsMade)
{
    // Each case fills one cap from the machines given, then tries one more create of each.
    struct Case {
        const char* what;
        std::uint32_t kind;
        const char* name;
        std::size_t cap;
        // The caps of the whole game are filled from ten machines so that no machine reaches its
        // own cap first: 16384 objects are at most 1639 each, below 2048, and 128 factions at most
        // 13 each, below 16.
        std::vector<unsigned> machines; // filled in turn
        const char* refusal;            // what the line says
    };
    const std::vector<Case> cases = {
        {"objects of one machine", CREATE_MATERIAL, "M", World::max_objects_per_machine, {3},
         "machine 3 holds 2048 objects"},
        {"factions of one machine", CREATE_FACTION, "F", World::max_factions_per_machine, {5},
         "machine 5 holds 16 factions"},
        {"objects of the game", CREATE_MATERIAL, "M", World::max_objects, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "the game holds 16384 objects"},
        {"factions of the game", CREATE_FACTION, "F", World::max_factions, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "the game holds 128 factions"},
    };
    for (const Case& c : cases) {
        world.clear();
        ASSERT_EQ(world.createdObjects(), 0u) << c.what;
        // The next free number of each machine. Four bits of the id hold the machine, which gives
        // 16 of them.
        std::vector<std::uint32_t> next(16, 1);
        std::size_t made = 0;
        for (std::size_t k = 0; made < c.cap; ++k) {
            const unsigned m = c.machines[k % c.machines.size()];
            // The machine goes into the top four bits and its running number below, so the first
            // object of machine 3 has id 0x30000001.
            const std::uint32_t id = (m << 28) + next[m]++;
            if (Create(c.kind, id, c.name)) ++made;
        }
        ASSERT_EQ(made, c.cap) << c.what;
        const unsigned m = c.machines.back();
        testing::internal::CaptureStdout();
        // The id is new, so the refusal can only come from the cap and not from an id in use.
        EXPECT_FALSE(Create(c.kind, (m << 28) + next[m]++, c.name)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("fetchCreateEvent: ") + c.name + " (" + c.refusal + ")"), std::string::npos)
            << c.what << ": " << out;
        // A refused create must not be counted, or the room made below would not be enough for
        // another.
        EXPECT_EQ(world.createdObjects(), c.cap) << c.what;
        // One that leaves makes room for one more of the same machine.
        const std::uint32_t first = (m << 28) + 1;
        ASSERT_TRUE(world.findObject(first)) << c.what;
        world.removeObject(world.findObject(first));
        EXPECT_TRUE(Create(c.kind, (m << 28) + next[m]++, c.name)) << c.what;
    }
    // Objects a machine adds itself, without an event, take nothing of the game's room.
    world.clear();
    // Ids 1 to 2048 have no machine bits, so this fills the share of machine 0.
    for (std::uint32_t id = 1; id <= World::max_objects_per_machine; ++id) ASSERT_TRUE(Create(CREATE_MATERIAL, id, "M"));
    GameObjectPtr own(new Recorder<>);
    // The id lies in machine 1's range but enters through addObject(), so the count of created
    // objects stays where it was.
    own->postEvent(CreateEvent(CREATE_MATERIAL, 1u << 28, "M"));
    own->update();
    EXPECT_TRUE(world.addObject(own));
    EXPECT_EQ(world.createdObjects(), World::max_objects_per_machine);
    EXPECT_TRUE(Create(CREATE_MATERIAL, (1u << 28) + 1, "M")) << "machine 1 has its whole room";
}

TEST_F(WorldTest, GeneratedChurnKeepsEveryCapAndFreesEverySightMap)
{
    // A hostile mix by seed: creates of factions and units in several machines' ranges, many
    // past the caps, names no factory knows, and removals. Two worlds given the same events
    // hold the same objects; counts stay within the caps; the unknown-name lines stay within
    // the game's share; no sight map outlives its faction.
    const std::uint32_t seed = TestSeed(6902);
    std::mt19937 random(seed);
    World twin(&factories);
    // Weak pointers, because a shared one would itself keep the maps alive and spoil the check at
    // the end.
    std::vector<std::weak_ptr<SightMap>> gone_maps;
    std::vector<std::uint32_t> next(16, 1);
    const char* names[] = {"F", "U", "M", "nope", "", "F\x01\n"};
    testing::internal::CaptureStdout();
    for (int step = 0; step < 60000; ++step) {
        // A quarter of the steps go to machine 9 and the rest to 2, 3 and 4, so four machines take
        // part with about 15000 steps each.
        const unsigned m = random() % 4 == 0 ? 9 : 2 + random() % 3;
        // Of ten values, 0 to 2 create a faction, 3 and 4 a unit, 5 a material, 6 a material under
        // a name no factory knows, and 7 to 9 remove an object.
        const int what = int(random() % 10);
        if (what < 7) {
            const std::uint32_t kind = what < 3 ? CREATE_FACTION : what < 5 ? CREATE_UNIT : CREATE_MATERIAL;
            const char* name = what == 6 ? names[3 + random() % 3] : kind == CREATE_FACTION ? "F" : kind == CREATE_UNIT ? "U" : "M";
            // The number moves on even when the create is refused, so no id comes up twice and
            // every refusal has another cause than a taken id.
            const std::uint32_t id = (m << 28) + next[m]++;
            // The owner is the first id of the same machine, which may have been refused, removed
            // or not be a faction at all.
            const Event e = CreateEvent(kind, id, name, (m << 28) + 1);
            world.postEvent(e);
            twin.postEvent(e);
        } else if (!world.objects().empty()) {
            // Removes one at random (the same on both).
            auto it = world.objects().begin();
            // Chosen among the 64 lowest ids at most, which keeps the walk along the map short.
            std::advance(it, random() % std::min<std::size_t>(world.objects().size(), 64));
            const std::uint32_t id = it->first;
            GameObjectPtr doomed = world.findObject(id);
            // Taken before the removal, as the world has no map for the faction afterwards.
            // Objects that are not factions have none and are passed over.
            if (auto map = world.sightMapOf(doomed)) gone_maps.push_back(map);
            world.removeObject(doomed);
            twin.removeObject(twin.findObject(id));
        }
        ASSERT_LE(world.createdObjects(), World::max_objects) << step;
        ASSERT_LE(world.createdFactions(), World::max_factions) << step;
        ASSERT_LE(world.factionSet().size(), World::max_factions) << step;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Ids(world.objects()), Ids(twin.objects()));
    // Every object here came in by an event, so the count and the registry must agree after all
    // the removals.
    EXPECT_EQ(world.createdObjects(), world.objects().size());
    // Every machine's share is 2048 objects, 16 factions: at most 16 factions each of 4 machines.
    EXPECT_LE(world.createdFactions(), 4 * World::max_factions_per_machine);
    for (const auto& map : gone_maps) EXPECT_TRUE(map.expired()) << "a removed faction's sight map is kept";
    // Makes sure that factions were in fact removed, since the loop above would pass on an empty
    // list.
    EXPECT_FALSE(gone_maps.empty());
    // On each world, 100 lines a machine, then one line saying the rest are dropped.
    EXPECT_EQ(CountLines(out, "fetchCreateEvent: "), 2 * 4 * PeerLines::default_per_source) << out.substr(0, 2000);
    EXPECT_EQ(CountLines(out, "machine "), 2 * 4u);
}

TEST(WorldRemoval, ClosingAGameAtTheCapTakesOneStepAnObject)
{
    // The registry finds each leaving object's place at once, not by a walk over the others:
    // a walk would take n * n / 2 steps here.
    Log log;
    Factories factories(&log);
    World world(&factories);
    // Eight machines with 2048 objects each come to 16384, the cap of the whole game.
    for (unsigned m = 2; m < 10; ++m)
        for (std::uint32_t k = 1; k <= World::max_objects_per_machine; ++k)
            world.postEvent(CreateEvent(CREATE_MATERIAL, (m << 28) + k, "M"));
    ASSERT_EQ(world.createdObjects(), World::max_objects);
    // The counter runs on over the world's life, so only the difference belongs to clear().
    const std::uint64_t before = world.removalSteps();
    world.clear();
    EXPECT_TRUE(world.objects().empty());
    EXPECT_EQ(world.createdObjects(), 0u);
    // Two steps an object allow 32768 in all, while a walk over the others would need about 134
    // million.
    EXPECT_LE(world.removalSteps() - before, 2 * World::max_objects);
}
