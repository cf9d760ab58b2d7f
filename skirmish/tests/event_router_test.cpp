/*
 * Drives event routers over a test scene and checks the log text they write, the objects they
 * create and the order in which handlers run. Events enter through push: creations, system events
 * and calls take effect inside it, while actions, commands and destroys wait in the receiver's
 * queue for that object's own update. Recorder objects append what they handle to a shared list of
 * strings, which the tests compare with the expected one. Log files are read once the router that
 * wrote them is gone, from a temporary folder that outlives it.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/event_log.h"
#include "src/event_router.h"

using testobj::Faction;
using testobj::MakeCall;
using testobj::MakeCreate;
using testobj::Recorder;
using testobj::Scene;
using Log = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {
// Makes a directory of its own for one test and deletes it with its contents at the end. Tests
// declare it before the router, so it is destroyed after the router has let go of the log file.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // temporary.
        std::string tmpl = (fs::temp_directory_path() / "evtlog-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string path;
};

// Binary mode keeps the bytes as they are on disk, so line ends and trailing spaces count in a
// comparison. A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The clock is fixed because the log is named after its time: PlaceAt(dir.path, 77) leads to
// 77.evt in that folder.
EventLogPlace PlaceAt(const std::string& folder, std::time_t t = 1234)
{
    return EventLogPlace{folder, [t] { return t; }};
}

Event Routed(std::uint32_t type, std::uint32_t sender, std::uint32_t receiver, EventDataPtr payload = nullptr,
             std::int32_t delay = 0)
{
    return Event{type, sender, receiver, delay, std::move(payload)};
}

// Factories "F" (faction), "U" (unit) and "M" (material) of recording objects sharing one log.
void RegisterRecorders(Scene& scene, Log* log)
{
    scene.factories["F"] = [log](GameObjectPtr) { return GameObjectPtr(new Faction(log)); };
    scene.factories["U"] = [log](GameObjectPtr) { return GameObjectPtr(new Recorder<>(log)); };
    scene.factories["M"] = [log](GameObjectPtr) { return GameObjectPtr(new Recorder<>(log)); };
    scene.factories["group"] = [log](GameObjectPtr) { return GameObjectPtr(new Recorder<>(log)); };
}
} // namespace

TEST(EventLog, EveryKindWritesItsLine)
{
    TempFolder dir;
    Scene scene;
    Log handled;
    RegisterRecorders(scene, &handled);
    scene.factories["Red"] = scene.factories["F"];
    scene.factories["tank"] = scene.factories["U"];
    std::string path;
    testing::internal::CaptureStdout();
    {
        EventRouter router(scene, PlaceAt(dir.path));
        path = router.logPath();
        auto at = [&](std::uint32_t frame, const Event& e) {
            scene.frame = frame;
            router.push(e);
        };
        // These ids lie above 2147483647, so a log that printed them as signed integers would show
        // negative numbers: 2415919105 would become -1879048191.
        at(0, Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_FACTION, 2415919105u, "Red")));
        at(3, Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_UNIT, 2415919106u, "tank", 2415919105u)));
        at(12, Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_GROUP, 2415919107u, "", 0, {3, 4})));
        at(20, Routed(EVENT_DESTROY, 1, 2));
        at(37, Routed(EVENT_ACTION, 2415919106u, 2415919106u,
                      new ActionEventData(qel::vector4(120, 0, -35.5f), nullptr, 1, 0)));
        at(37, Routed(EVENT_ACTION, 0, 2415919106u,
                      new ActionEventData(qel::vector4(1, 2, 3, 9), scene.findObject(2415919105u), -4, 77)));
        at(38, Routed(EVENT_COMMAND, 5, 6, MakeCall("hold")));
        at(38, Routed(EVENT_COMMAND, 5, 6, MakeCall("move", -3)));
        at(38, Routed(EVENT_CALL, 0, 6, MakeCall("pick", 4000000000u)));
        at(38, Routed(EVENT_CALL, 0, 6, MakeCall("speed", 0.1f)));
        at(39, Routed(EVENT_COMMAND, 5, 6, MakeCall("aim", qel::vector4(1, 2.5f, -3))));
        at(39, Routed(EVENT_COMMAND, 5, 6, MakeCall("odd", 2.0)));
        at(40, Routed(EVENT_SYSTEM, 0, 0, MakeCall("enableSight", false)));
        at(40, Routed(EVENT_SYSTEM, 0, 0, MakeCall("say", std::string("Blue Fox"))));
        at(41, Routed(EVENT_REVIVE, 1, 2));
    }
    // The double 2.0 causes the first message and EVENT_REVIVE the second; the other values and
    // kinds pass in silence.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "any_to_string: unknown type detected.\nevent_to_string: unknown event detected\n");
    EXPECT_EQ(path, dir.path + "/1234.evt");
    EXPECT_EQ(ReadFile(path), ReadFile(SKIRMISH_TEST_DATA "/routed_events.evt"));
    EXPECT_EQ(scene.added, (std::vector<std::uint32_t>{2415919105u, 2415919106u, 2415919107u}));
    EXPECT_FALSE(scene.sight);
}

// Both clocks say 77, so the second router finds the name taken and adds -1 instead of writing
// into the first one's file.
TEST(EventLog, RoutersStartedInOneSecondKeepTheirOwnLogs)
{
    TempFolder dir;
    Scene scene;
    std::string first, second;
    {
        EventRouter a(scene, PlaceAt(dir.path, 77));
        EventRouter b(scene, PlaceAt(dir.path, 77));
        first = a.logPath();
        second = b.logPath();
        a.push(Routed(EVENT_DESTROY, 1, 2));
        b.push(Routed(EVENT_DESTROY, 3, 4));
    }
    EXPECT_EQ(first, dir.path + "/77.evt");
    EXPECT_EQ(second, dir.path + "/77-1.evt");
    EXPECT_EQ(ReadFile(first), "0 destroy 1 2 \n");
    EXPECT_EQ(ReadFile(second), "0 destroy 3 4 \n");
}

TEST(EventLog, WithoutAFileTheRouterReportsOnceAndGoesOn)
{
    Scene scene;
    Log log;
    GameObjectPtr obj(new Recorder<>(&log));
    scene.add(obj);
    testing::internal::CaptureStderr();
    EventRouter router(scene, PlaceAt("/nonexistent/folder"));
    for (int i = 0; i < 3; ++i) router.push(Routed(EVENT_ACTION, 0, obj->getId()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(router.logPath().empty());
    EXPECT_NE(err.find("event log"), std::string::npos);
    // The first and last place of the phrase are the same, so it was printed exactly once over the
    // constructor and three pushes.
    EXPECT_EQ(err.find("event log"), err.rfind("event log"));
    // Delivery does not depend on the log: the three actions were queued and this one update
    // handles them all.
    obj->update();
    EXPECT_EQ(log.size(), 3u);
}

TEST(EventRouterFactory, KindsGiveTheirRouters)
{
    TempFolder dir;
    Scene scene;
    EXPECT_EQ(create_event_router(0, scene)->getType(), 0);
    EXPECT_EQ(create_event_router(1, scene, PlaceAt(dir.path))->getType(), 1);
    // Kind 7 gives the recording router, of type 1, while kind 4 with only a scene gives null, so
    // a caller has to check the result before use.
    EXPECT_EQ(create_event_router(7, scene, PlaceAt(dir.path, 1))->getType(), 1);
    EXPECT_EQ(create_event_router(4, scene), nullptr);
    auto local = create_event_router(0, scene);
    EXPECT_TRUE(local->isReady());
}

// Both routers over one scripted game: the same handlers run in the same order at the same
// updates; an action with delay 3 reaches the queue at once and runs in the fourth update.
TEST(EventRouters, LocalAndRecordingDeliverAlike)
{
    TempFolder dir;
    auto play = [&](int kind) {
        Scene scene;
        Log log;
        RegisterRecorders(scene, &log);
        // Kind 1 writes 501.evt. Its lines leave the delay out, and the action for the absent 99
        // appears there though no object gets it.
        auto router = create_event_router(kind, scene, PlaceAt(dir.path, 500 + kind));
        router->push(Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_FACTION, 10, "F")));
        router->push(Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_UNIT, 11, "U", 10), 2));
        GameObjectPtr unit = scene.findObject(11);
        EXPECT_NE(unit, nullptr);
        for (std::uint32_t frame = 0; frame < 6; ++frame) {
            scene.frame = frame;
            if (frame == 0) router->push(Routed(EVENT_ACTION, 10, 11, nullptr, 3));
            if (frame == 1) router->push(Routed(EVENT_COMMAND, 10, 11, MakeCall("hold"), 1));
            if (frame == 1) router->push(Routed(EVENT_CALL, 10, 11, MakeCall("now")));
            if (frame == 3) router->push(Routed(EVENT_ACTION, 10, 99)); // nobody: dropped
            if (frame == 4) router->push(Routed(EVENT_DESTROY, 10, 11));
            router->update();
            for (auto& [id, obj] : scene.objects) obj->update();
        }
        return log;
    };
    const Log local = play(0);
    EXPECT_EQ(local, play(1));
    // The leading number counts the updates of the object that logs. Creation already runs the
    // first one, whatever the delay of the create event, so frame n brings the unit's update n +
    // 2. The action pushed in frame 0 with delay 3 runs in frame 3, as update 5; the command
    // pushed in frame 1 with delay 1 runs in frame 2, as update 4. The call runs inside push in
    // frame 1, before that frame's update, and so shows 2.
    EXPECT_EQ(local, (Log{"1 create 0", "1 create 0", "2 invoke:now 0", "4 command 10", "4 invoke:hold 0",
                          "5 action 10", "6 destroy 10", "6 die 11"}));
    // The recording router wrote each event when it was posted, with the frame of that moment.
    EXPECT_EQ(ReadFile(dir.path + "/501.evt"), "0 create 0 10 F 0\n"
                                               "0 create 1 11 U 10\n"
                                               "0 action 10 11 \n"
                                               "1 command 10 11 hold empty\n"
                                               "1 call 10 11 now empty\n"
                                               "3 action 10 99 \n"
                                               "4 destroy 10 11 \n");
}

TEST(EventRouters, DelayedActionIsHandledByTheFourthUpdate)
{
    Scene scene;
    Log log;
    GameObjectPtr obj(new Recorder<>(&log));
    scene.add(obj);
    SimpleEventRouter router(scene);
    router.push(Routed(EVENT_ACTION, 0, obj->getId(), nullptr, 3));
    // A delay of 3 lets three updates pass and the fourth handles the event; the fifth shows that
    // it does not run again.
    for (int i = 0; i < 5; ++i) obj->update();
    EXPECT_EQ(log, Log{"4 action 0"});
}

TEST(FetchCreateEvent, MakesRegistersOrReports)
{
    Scene scene;
    Log log;
    RegisterRecorders(scene, &log);
    SimpleEventRouter router(scene);
    GameObjectPtr faction = router.fetchCreateEvent(Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_FACTION, 40, "F")));
    ASSERT_NE(faction, nullptr);
    EXPECT_EQ(faction->getId(), 40u);
    GameObjectPtr plain(new Recorder<>);
    scene.add(plain);

    struct Case {
        std::uint32_t kind, id;
        std::string name;
        std::uint32_t owner;
        std::int32_t delay;
        bool made;
        GameObjectPtr owner_given;
    };
    // Rows build on what came before: faction 40 owns unit 41 and later makes its own id
    // unavailable to another create event.
    const std::vector<Case> cases = {
        {CREATE_UNIT, 41, "U", 40, 0, true, faction},
        {CREATE_UNIT, 42, "U", plain->getId(), 0, true, nullptr}, // the owner is no faction
        {CREATE_BUILDING, 43, "U", 0, 0, false, nullptr},         // owner 0
        {CREATE_MATERIAL, 44, "M", 0, 3, true, nullptr},          // delayed: still registered under 44
        {CREATE_FACTION, 45, "nope", 0, 0, false, nullptr},
        {7, 46, "F", 0, 0, false, nullptr},                       // no such create kind
        {CREATE_FACTION, 40, "F", 0, 0, false, nullptr},          // id already in use
        {CREATE_FACTION, 0, "F", 0, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        scene.owners.clear();
        const std::size_t before = scene.added.size();
        testing::internal::CaptureStdout();
        router.push(Routed(EVENT_CREATE, 0, 0, MakeCreate(c.kind, c.id, c.name, c.owner), c.delay));
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.made) {
            EXPECT_EQ(out, "") << c.id;
            ASSERT_EQ(scene.added.size(), before + 1) << c.id;
            EXPECT_EQ(scene.added.back(), c.id);
            EXPECT_EQ(scene.findObject(c.id)->getId(), c.id);
            if (!scene.owners.empty()) {
                EXPECT_EQ(scene.owners[0], c.owner_given) << c.id;
            }
        } else {
            EXPECT_EQ(out, "fetchCreateEvent: " + c.name + "\n") << c.id;
            EXPECT_EQ(scene.added.size(), before) << c.id;
        }
    }

    // A create event posted straight to an object and handled by one update gives it the id 5 or
    // 6, which must be set before the scene registers it.
    for (std::uint32_t id : {5u, 6u}) {
        GameObjectPtr m(new Recorder<>);
        m->postEvent(Routed(EVENT_CREATE, 0, 0, MakeCreate(0, id, "")));
        m->update();
        scene.add(m);
    }
    router.push(Routed(EVENT_CREATE, 0, 0, MakeCreate(CREATE_GROUP, 50, "", 0, {5, 6, 7})));
    // No object has id 7, so its place in the group holds 0 rather than being left out, and the
    // group is still made.
    EXPECT_EQ(scene.group_members, (std::vector<std::uint32_t>{5, 6, 0}));
    EXPECT_NE(scene.findObject(50), nullptr);
}

TEST(SystemEvents, HandledByTheRouterAndGoNoFurther)
{
    Scene scene;
    Log log;
    boost::intrusive_ptr<Faction> faction(new Faction(&log));
    GameObjectPtr unit(new Recorder<>(&log));
    scene.add(faction);
    scene.add(unit);
    SimpleEventRouter router(scene);

    // The unit is in the scene but is no faction, so the player stays unset.
    router.push(Routed(EVENT_SYSTEM, 0, faction->getId(), MakeCall("setPlayerFaction", int(unit->getId()))));
    EXPECT_EQ(scene.player, nullptr);
    router.push(Routed(EVENT_SYSTEM, 0, faction->getId(), MakeCall("setPlayerFaction", int(faction->getId()))));
    EXPECT_EQ(scene.player, faction);
    // The same choice again changes nothing, so the player's name is not told twice.
    router.push(Routed(EVENT_SYSTEM, 0, faction->getId(), MakeCall("setPlayerFaction", int(faction->getId()))));
    EXPECT_EQ(scene.player_changes, 1);
    // Only a real bool can switch sight on; the integer 1 is not converted.
    router.push(Routed(EVENT_SYSTEM, 0, 0, MakeCall("enableSight", 1)));
    EXPECT_FALSE(scene.sight);
    router.push(Routed(EVENT_SYSTEM, 0, 0, MakeCall("enableSight", true)));
    EXPECT_TRUE(scene.sight);
    // Names are matched by case, so this false does not reach the sight setting.
    router.push(Routed(EVENT_SYSTEM, 0, faction->getId(), MakeCall("EnableSight", false)));
    EXPECT_TRUE(scene.sight);
    router.push(Routed(EVENT_SYSTEM, 0, 0, MakeCall("start")));
    // A call for an absent receiver is dropped. The next one runs inside push, so its entry shows
    // 0 updates of the unit.
    router.push(Routed(EVENT_CALL, 0, 999, MakeCall("lost")));
    router.push(Routed(EVENT_CALL, 0, unit->getId(), MakeCall("now")));
    EXPECT_EQ(log, Log{"0 invoke:now 0"});
    // No system event entered a queue, whatever its receiver.
    testing::internal::CaptureStderr();
    faction->update();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log, Log{"0 invoke:now 0"});
}
