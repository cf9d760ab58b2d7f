/*
 * Checks event values without a router: how payloads are shared and freed, which id an action
 * reports, how a boost::any is read back as a typed value, and how ids lead to objects of the
 * current scene. The readers do not convert; a value of another type gives a default. New objects
 * take the next id of the scene's counter, which is why the tests can expect 1, 2 or 7.
 */
#include <string>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/event.h"

using testobj::Recorder;
using testobj::Scene;

namespace {
struct Tracked : EventData {
    int* deleted;
    explicit Tracked(int* d) : deleted(d) {}
    ~Tracked() override { ++*deleted; }
};
} // namespace

TEST(Event, CopiesShareThePayloadAndTheLastReleaseFrees)
{
    int deleted = 0;
    // The count starts at 0 and the first Event takes ownership, so the test must not delete the
    // payload itself.
    Tracked* raw = new Tracked(&deleted);
    EXPECT_EQ(raw->ref_count, 0u);
    {
        Event a{EVENT_ACTION, 1, 2, 3, raw};
        EXPECT_EQ(raw->ref_count, 1u);
        Event b = a;
        Event c;
        c = b;
        EXPECT_EQ(raw->ref_count, 3u);
        EXPECT_EQ(c.payload.get(), raw);
        EXPECT_EQ(c.type, EVENT_ACTION);
        EXPECT_EQ(c.delay, 3);
        // Assigning an empty event gives up b's share, leaving a and c.
        b = Event{};
        EXPECT_EQ(raw->ref_count, 2u);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);

    Event empty;
    Event copy = empty; // a null payload copies too
    EXPECT_EQ(copy.payload, nullptr);
}

TEST(Event, ActionKeepsItsTargetAliveAndReportsItsId)
{
    Scene scene;
    bool gone = false;
    boost::intrusive_ptr<ActionEventData> action;
    {
        GameObjectPtr target(new Recorder<>(nullptr, &gone));
        action = new ActionEventData(qel::vector4(1, 2, 3, 7), target, 0x21, 99);
    }
    // The action now holds the only reference to the target.
    EXPECT_FALSE(gone);
    EXPECT_EQ(action->effectiveTargetId(), 1u); // the target's own id, not target_id
    EXPECT_EQ(action->position, qel::vector4(1, 2, 3, 7));
    EXPECT_EQ(action->speed, 0.0f);
    EXPECT_EQ(action->flags, 0x21);
    action->target.reset();
    EXPECT_TRUE(gone);
    EXPECT_EQ(action->effectiveTargetId(), 99u);
}

TEST(EventReaders, LookOnlyAtTheExactHeldType)
{
    const boost::any empty, i5(5), u5(5u), f(2.5f), d(2.5), t(true), s(std::string("x")),
        v(qel::vector4(1, 2, 3));
    EXPECT_EQ(ToInt(i5), 5);
    EXPECT_EQ(ToInt(u5), 0);
    EXPECT_EQ(ToInt(f), 0);
    EXPECT_EQ(ToUnsigned(u5), 5u);
    EXPECT_EQ(ToUnsigned(i5), 0u);
    EXPECT_EQ(ToFloat(f), 2.5f);
    EXPECT_EQ(ToFloat(d), 0.0f);
    EXPECT_EQ(ToFloat(i5), 0.0f);
    EXPECT_TRUE(ToBool(t));
    EXPECT_FALSE(ToBool(i5));
    EXPECT_FALSE(ToBool(empty));
    // Equal addresses prove that the reader returns a reference into the any, so the any must
    // outlive it.
    EXPECT_EQ(&ToVector4(v), boost::any_cast<qel::vector4>(&v));
    EXPECT_EQ(ToVector4(empty), qel::vector4(0, 0, 0, 1));
    EXPECT_EQ(ToVector4(i5), qel::vector4(0, 0, 0, 1));

    testing::internal::CaptureStdout();
    EXPECT_EQ(&ToString(s), boost::any_cast<std::string>(&s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ToString(empty), "");
    EXPECT_EQ(ToString(i5), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ToString: warning\nToString: warning\n");
}

TEST(EventReaders, ObjectsByIdOrPointer)
{
    EXPECT_EQ(ToObject(boost::any(1)), nullptr); // no current scene
    Scene scene;
    GameObjectPtr a(new Recorder<>), b(new Recorder<>);
    scene.add(a);
    EXPECT_EQ(ToObject(boost::any(1)), a);
    EXPECT_EQ(ToObject(boost::any(1u)), a);
    EXPECT_EQ(ToObject(boost::any(2)), nullptr); // b is not registered
    // A held pointer is returned even though its object is not registered.
    EXPECT_EQ(ToObject(boost::any(b)), b);
    EXPECT_EQ(ToObject(boost::any(0)), nullptr);
    EXPECT_EQ(ToObject(boost::any(1.0f)), nullptr);
    EXPECT_EQ(ToObject(boost::any()), nullptr);
}

TEST(IdObjectIterator, YieldsTheSceneObjectsAndRestarts)
{
    Scene scene;
    scene.counter = 6;
    GameObjectPtr seven(new Recorder<>);
    scene.add(seven);
    const std::uint32_t ids[] = {7, 9};
    IdObjectIterator it(ids, ids + 2);
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(it.next(), seven);
    ASSERT_TRUE(it.hasNext());
    // An unknown id gives null but still counts as a step.
    EXPECT_EQ(it.next(), nullptr);
    // The false answer also rewinds the iterator, so a loop must stop at the first one; asking
    // again starts over at 7.
    EXPECT_FALSE(it.hasNext());
    ASSERT_TRUE(it.hasNext());
    EXPECT_EQ(it.next(), seven);
}

TEST(CallEventData, CopiesNameAndValue)
{
    std::string name = "setDelay";
    boost::any value(260);
    CallEventData call(name, value);
    name = "x";
    value = 1;
    EXPECT_EQ(call.name, "setDelay");
    EXPECT_EQ(ToInt(call.value), 260);
    // The object is on the stack, so no intrusive_ptr may take it: the last release would delete
    // it.
    EXPECT_EQ(call.ref_count, 0u);
}
