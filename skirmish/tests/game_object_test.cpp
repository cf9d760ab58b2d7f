/*
 * These tests pin down how an object's event queue and its shared core behave, mostly by posting
 * events to a recording object, stepping it with update() and comparing the log it wrote. The log
 * lines start with the update number, so they show both when and in what order handlers ran.
 * Objects made while a scene double is alive take their ids from it; without one they get id 0.
 * The later tests cover ids, lifetime by reference count, downcasts, the notice helpers and the
 * iterators.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "templates/notices.h"

using testobj::MakeCall;
using testobj::Recorder;
using testobj::Scene;
using Log = std::vector<std::string>;

namespace {
Event Ev(std::uint32_t type, std::int32_t delay = 0, std::uint32_t sender = 0, EventDataPtr payload = nullptr)
{
    // The delay comes before the sender in the parameters but after it in Event, and the field
    // between them stays 0.
    return Event{type, sender, 0, delay, std::move(payload)};
}
} // namespace

TEST(EventQueue, DelayCountsUpdatesOfTheReceiver)
{
    // Posted before the first update with delay d, an event is handled by update d + 1.
    for (int delay : {0, 1, 2, 5}) {
        Log log;
        boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
        obj->postEvent(Ev(EVENT_ACTION, delay));
        // Two updates more than the delay are run, so an event handled a second time would add a
        // line. With delay 2 there are five updates and the one line is "3 action 0".
        for (int i = 0; i < delay + 3; ++i) obj->update();
        EXPECT_EQ(log, Log{std::to_string(delay + 1) + " action 0"}) << "delay " << delay;
        EXPECT_EQ(obj->queued(), 0u);
    }
}

TEST(EventQueue, EventsFallingDueTogetherKeepArrivalOrder)
{
    Log log;
    boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
    obj->postEvent(Ev(EVENT_ACTION, 1, 1));
    obj->postEvent(Ev(EVENT_ACTION, 0, 2));
    obj->postEvent(Ev(EVENT_KEY, 1, 3));
    obj->postEvent(Ev(EVENT_ACTIVATE, 0, 4));
    obj->update();
    // Posted after update 1 with no delay, this falls due in update 2 together with senders 1 and
    // 3, and comes last because it arrived last.
    obj->postEvent(Ev(EVENT_KIND3, 0, 5));
    obj->update();
    EXPECT_EQ(log, (Log{"1 action 2", "1 activate 4", "2 action 1", "2 key 3", "2 kind3 5"}));
}

TEST(EventQueue, EveryKindReachesItsOwnHandler)
{
    // Destroy and call events are missing here because they do more than reach one handler; they
    // have tests of their own.
    const std::vector<std::pair<std::uint32_t, std::string>> kinds = {
        {EVENT_CREATE, "create"},        {EVENT_ACTIVATE, "activate"},      {EVENT_KIND3, "kind3"},
        {EVENT_KIND4, "kind4"},          {EVENT_REVIVE, "revive"},          {EVENT_ACTION, "action"},
        {EVENT_COMMAND, "command"},      {EVENT_BECAME_PLAYER, "became"},   {EVENT_CEASED_PLAYER, "ceased"},
        {EVENT_MOUSE_BUTTON, "button"},  {EVENT_MOUSE_MOTION, "motion"},    {EVENT_KEY, "key"},
        {EVENT_DIE, "die"},
    };
    for (const auto& [kind, handler] : kinds) {
        Log log;
        boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
        obj->postEvent(Ev(kind, 0, 9));
        obj->update();
        ASSERT_FALSE(log.empty()) << "kind " << kind;
        // Only the first line is compared, so a handler may cause further lines. No event here has
        // a payload, so the create and command handlers must cope with a null one.
        EXPECT_EQ(log.front(), "1 " + handler + " 9") << "kind " << kind;
    }
}

TEST(EventQueue, KindWithoutHandlerIsReportedAndDropped)
{
    for (std::uint32_t kind : {0u, 16u, 17u, 0xFFFFFFFFu}) {
        Log log;
        boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
        obj->postEvent(Ev(kind));
        // The key event stands behind the unknown one to show that the walk goes on after the
        // report.
        obj->postEvent(Ev(EVENT_KEY));
        testing::internal::CaptureStderr();
        obj->update();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("unknown event"), std::string::npos) << "kind " << kind;
        EXPECT_EQ(log, Log{"1 key 0"}) << "kind " << kind;
        EXPECT_EQ(obj->queued(), 0u);
    }
}

TEST(EventQueue, CallRunsAtOnceAndIsNeverQueued)
{
    Log log;
    boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
    // The delay of 4 has no effect on a call. The line starts with 0 because no update has run
    // yet.
    obj->postEvent(Ev(EVENT_CALL, 4, 0, MakeCall("now")));
    EXPECT_EQ(log, Log{"0 invoke:now 0"});
    EXPECT_EQ(obj->queued(), 0u);
    obj->postEvent(Ev(EVENT_CALL)); // without a payload there is nothing to call
    EXPECT_EQ(obj->queued(), 0u);
}

TEST(EventQueue, CommandInvokesWhenItFallsDue)
{
    Log log;
    boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
    obj->postEvent(Ev(EVENT_COMMAND, 1, 3, MakeCall("go")));
    obj->update();
    EXPECT_TRUE(log.empty());
    obj->update();
    // The sender 3 appears only in the command line; invoke() is given no sender, so the recorder
    // writes 0 for it.
    EXPECT_EQ(log, (Log{"2 command 3", "2 invoke:go 0"}));
}

TEST(EventQueue, DestroyPurgesAllButDieAndReviveAndDiesInTheSameUpdate)
{
    Log log;
    // The scene gives the object a nonzero id, which tells the die event that the object posts to
    // itself (sender is its own id) from the one sent by 6.
    Scene scene;
    boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
    const std::string self = std::to_string(obj->getId());
    obj->postEvent(Ev(EVENT_ACTION, 3, 1));  // before, still delayed: dropped
    obj->postEvent(Ev(EVENT_REVIVE, 2, 2));  // before, delayed: survives
    obj->postEvent(Ev(EVENT_DESTROY, 0, 3));
    obj->postEvent(Ev(EVENT_KEY, 0, 4));     // behind: dropped
    obj->postEvent(Ev(EVENT_REVIVE, 0, 5));  // behind: survives, handled before the die
    obj->postEvent(Ev(EVENT_DIE, 4, 6));     // behind, delayed: survives
    obj->update();
    EXPECT_EQ(log, (Log{"1 destroy 3", "1 revive 5", "1 die " + self}));
    EXPECT_TRUE(obj->isDead());
    // The die handler purged again: only die and revive notices are left.
    EXPECT_EQ(obj->queued(), 2u);
    // These are updates 2 to 5, and a dead object still handles its queue. The revive with delay 2
    // falls due in update 3, the die with delay 4 in update 5.
    for (int i = 0; i < 4; ++i) obj->update();
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "3 revive 2");
    EXPECT_EQ(log[4], "5 die 6");
}

TEST(EventQueue, HandlersMayAppendDuringTheWalk)
{
    // A handler's own post is visited by the same walk and handled when due.
    class Chain : public Recorder<> {
    public:
        using Recorder::Recorder;
        void handleKind3(const Event& e) override
        {
            // The base handler is called first to keep the "kind3" line ahead of whatever the two
            // posts lead to.
            Recorder::handleKind3(e);
            postEvent(Event{EVENT_KIND4, 7, 0, 0, nullptr});
            // The running walk still reaches this event and counts update 1 against its delay, so
            // it is handled in update 2. Posted after update 1 had ended, it would wait until
            // update 3.
            postEvent(Event{EVENT_KEY, 8, 0, 1, nullptr});
        }
    };
    Log log;
    boost::intrusive_ptr<Chain> obj(new Chain(&log));
    obj->postEvent(Ev(EVENT_KIND3));
    obj->update();
    EXPECT_EQ(log, (Log{"1 kind3 0", "1 kind4 7"}));
    obj->update();
    EXPECT_EQ(log.back(), "2 key 8");
}

TEST(GameObject, IdComesFromTheCurrentSceneAndTheCreateEvent)
{
    {
        // No scene is current here, so there is nothing to ask for an id. The object lives on the
        // stack and must not be put into an intrusive_ptr, whose last release would delete it.
        Recorder<> orphan;
        EXPECT_EQ(orphan.getId(), 0u);
    }
    Scene scene;
    // The counter is raised before it is handed out, so the first id is 0x90000001. Such ids
    // exceed the signed 32-bit range and must stay unsigned throughout.
    scene.counter = 0x90000000u;
    boost::intrusive_ptr<Recorder<>> a(new Recorder<>), b(new Recorder<>);
    EXPECT_EQ(a->getId(), 0x90000001u);
    EXPECT_EQ(b->getId(), 0x90000002u);
    boost::intrusive_ptr<CreateEventData> create(new CreateEventData);
    EXPECT_EQ(create->kind, 0u);
    EXPECT_EQ(create->owner, 0u);
    EXPECT_TRUE(create->name.empty() && create->ids.empty());
    create->id = 42;
    a->postEvent(Event{EVENT_CREATE, 0, 0, 0, create});
    // Posting the create event changes nothing yet; the object takes id 42 when update() handles
    // it.
    EXPECT_EQ(a->getId(), 0x90000001u);
    a->update();
    EXPECT_EQ(a->getId(), 42u);
}

TEST(GameObject, LastReleaseDeletesTheObjectAndItsQueue)
{
    bool obj_gone = false;
    bool payload_gone = false;
    struct Tracked : EventData {
        bool* gone;
        explicit Tracked(bool* g) : gone(g) {}
        ~Tracked() override { *gone = true; }
    };
    {
        boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(nullptr, &obj_gone));
        // With delay 5 and no update the event is still queued at the end, so the payload can only
        // go away together with the queue.
        obj->postEvent(Ev(EVENT_ACTION, 5, 0, new Tracked(&payload_gone)));
        GameObjectPtr second = obj;
        obj.reset();
        EXPECT_FALSE(obj_gone);
    }
    EXPECT_TRUE(obj_gone);
    EXPECT_TRUE(payload_gone);
}

TEST(GameObject, DowncastsFollowTheKindTests)
{
    Scene scene;
    GameObjectPtr plain(new Recorder<>);
    GameObjectPtr unit(new testobj::Unit);
    EXPECT_EQ(to_unit(nullptr), nullptr);
    EXPECT_EQ(to_unit(plain), nullptr);
    // The pointer goes down to the concrete type and up again to IUnit, so the comparison holds
    // the downcast to the very same object.
    EXPECT_EQ(to_unit(unit).get(), static_cast<IUnit*>(static_cast<testobj::Unit*>(unit.get())));
    EXPECT_NE(to_selectable(unit), nullptr);
    EXPECT_NE(to_entity(unit), nullptr);
    EXPECT_EQ(to_faction(unit), nullptr);
    EXPECT_EQ(to_input_listener(unit), nullptr);
    EXPECT_EQ(to_selectable(plain), nullptr);
    EXPECT_TRUE(plain->hasEventQueue());
    EXPECT_FALSE(plain->reservedCall1(1) || plain->reservedCall2(1, 2) || plain->isReservedKind());
}

TEST(GameObject, NoticesGoStraightIntoTheQueue)
{
    Scene scene;
    Log log;
    boost::intrusive_ptr<Recorder<>> obj(new Recorder<>(&log));
    boost::intrusive_ptr<Recorder<>> sender(new Recorder<>);
    EventDataPtr input(new EventData);
    // The player and die notices take the receiver first, while the mouse and key notices take the
    // sender first. A null sender is written as 0.
    post_ceased_player(obj.get(), nullptr);
    post_became_player(obj.get(), sender.get());
    post_mouse_button(sender.get(), obj.get(), input);
    post_mouse_motion(nullptr, obj.get(), input);
    post_key(sender.get(), obj.get(), input);
    // The die notice goes last because its handler purges the queue and would drop input notices
    // still waiting behind it.
    post_die(obj.get(), nullptr);
    EXPECT_EQ(input->ref_count, 4u); // three queued copies and ours
    obj->update();
    const std::string s = std::to_string(sender->getId());
    EXPECT_EQ(log, (Log{"1 ceased 0", "1 became " + s, "1 button " + s, "1 motion 0", "1 key " + s, "1 die 0"}));
    EXPECT_EQ(input->ref_count, 1u);
}

TEST(ObjectIterators, WalkRewindsAtTheEnd)
{
    Scene scene;
    ObjectSet set;
    std::vector<GameObjectPtr> vec;
    for (int i = 0; i < 3; ++i) {
        GameObjectPtr p(new Recorder<>);
        // Inserting at the front makes the vector's order 3, 2, 1, so the two iterators must give
        // different walks.
        vec.insert(vec.begin(), p);
        set.insert(p);
    }
    SetObjectIterator<> by_set;
    VectorObjectIterator by_vec;
    aim_at(by_set, set);
    aim_at(by_vec, vec);
    auto walk = [](IGameObjectIterator& it) {
        std::vector<std::uint32_t> ids;
        while (it.hasNext()) ids.push_back(it.next()->getId());
        return ids;
    };
    // The second pass has no reset() before it: the hasNext() that ended the first pass has
    // already rewound the iterator.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(walk(by_set), (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(walk(by_vec), (std::vector<std::uint32_t>{3, 2, 1}));
    }
    by_vec.next();
    by_vec.reset();
    EXPECT_EQ(walk(by_vec).size(), 3u);

    ObjectSet none;
    aim_at(by_set, none);
    // Asked twice, because the rewind after the first false must not make an empty set look as if
    // it had an element.
    EXPECT_FALSE(by_set.hasNext());
    EXPECT_FALSE(by_set.hasNext());
}
