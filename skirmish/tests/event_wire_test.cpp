/*
 * Checks the event packet format from both sides: the exact bytes written, what survives a trip
 * through writer and reader, what the writer refuses, and how the reader answers damaged input.
 * Le, Str, Cat and Packet build bytes by hand, so the format is not checked against the writer
 * alone. Encode takes events through serialize_event and write_packet; Decode takes bytes through
 * read_packet and collects what the callback gets. Decode keeps one stream between calls, so the
 * stream it hands out may be inspected until the next Decode.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_objects.h"
#include "src/event_wire.h"

using Bytes = std::vector<std::uint8_t>;
using testobj::MakeCall;
using testobj::MakeCreate;

namespace {
struct Received {
    Event event;
    std::uint32_t frame;
};

// Low byte first, whatever the machine's own order: 0x0102 gives 02 01 00 00. The casts cut off
// the higher bits.
Bytes Le(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A string travels as a 32-bit byte count and its characters, without a terminator: "go" is 02 00
// 00 00 67 6F.
Bytes Str(const std::string& s)
{
    Bytes out = Le(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// A packet of the given body with a correct length.
Bytes Packet(const Bytes& body) { return Cat({Le(static_cast<std::uint32_t>(body.size() + 4)), body}); }

// The results of serialize_event are not looked at, so a refused event shows as missing bytes or a
// wrong count in the caller. The buffer must end up empty, or its events would go out again.
Bytes Encode(const std::vector<std::pair<Event, std::uint32_t>>& events)
{
    EventBuffer buffer;
    for (const auto& [e, frame] : events) serialize_event(buffer, e, frame);
    std::ostringstream out;
    EXPECT_TRUE(write_packet(buffer, out));
    EXPECT_TRUE(buffer.data.empty());
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

PacketRead Decode(const Bytes& bytes, std::vector<Received>* got, std::istream** stream_out = nullptr)
{
    // Static so that the pointer in stream_out still points to a live stream after the return.
    // clear() is needed because str() replaces the text but keeps the fail and end flags, and the
    // next read would then fail at once.
    static std::istringstream in;
    in.clear();
    in.str(std::string(bytes.begin(), bytes.end()));
    EventBuffer buffer;
    const PacketRead r = read_packet(in, buffer, [&](const Event& e, std::uint32_t f) { got->push_back({e, f}); });
    EXPECT_TRUE(buffer.data.empty());
    if (stream_out) *stream_out = &in;
    return r;
}

// The delay is a fixed 5 so that the round trip can show that it does not travel: events come back
// with delay 0.
Event Ev(std::uint32_t type, std::uint32_t sender, std::uint32_t receiver, EventDataPtr payload = nullptr)
{
    return Event{type, sender, receiver, 5, std::move(payload)};
}

EventDataPtr Action(qel::vector4 p, std::uint32_t target_id, std::int32_t flags)
{
    return new ActionEventData(p, nullptr, flags, target_id);
}

const Bytes f1 = {0x00, 0x00, 0x80, 0x3F}, fm2 = {0x00, 0x00, 0x00, 0xC0}, fhalf = {0x00, 0x00, 0x00, 0x3F};
} // namespace

TEST(EventWire, EachKindHasItsByteLayout)
{
    struct Case {
        const char* what;
        Event event;
        std::uint32_t frame;
        Bytes bytes;
    };
    // The length counts itself: destroy is length, frame, type, sender and receiver, five words of
    // 4 bytes, so 0x14. System and create events carry no sender or receiver. A create of kind 4
    // sends a member count and ids in place of name and owner, so "ignored" and 5 are dropped. An
    // action sends three of the four position components. A bool takes one byte after its tag, so
    // the call is 4+4+4+4+4+5+4+1 = 30, or 0x1E.
    const std::vector<Case> cases = {
        {"destroy", Ev(EVENT_DESTROY, 1, 2), 16,
         {0x14, 0, 0, 0, 0x10, 0, 0, 0, 0x05, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0}},
        {"system", Ev(EVENT_SYSTEM, 7, 8, MakeCall("start")), 0,
         Cat({{0x19, 0, 0, 0}, Le(0), Le(16), Str("start"), Le(0)})},
        {"create", Ev(EVENT_CREATE, 7, 8, MakeCreate(0, 0x90000001u, "Red", 0)), 3,
         Cat({{0x1F, 0, 0, 0}, Le(3), Le(1), Le(0), {0x01, 0, 0, 0x90}, Str("Red"), Le(0)})},
        {"group", Ev(EVENT_CREATE, 0, 0, MakeCreate(4, 7, "ignored", 5, {3, 4})), 0,
         Cat({{0x20, 0, 0, 0}, Le(0), Le(1), Le(4), Le(7), Le(2), Le(3), Le(4)})},
        {"action", Ev(EVENT_ACTION, 2, 3, Action(qel::vector4(1, -2, 0.5f, 0), 9, -1)), 1,
         Cat({{0x28, 0, 0, 0}, Le(1), Le(8), Le(2), Le(3), f1, fm2, fhalf, Le(9), {0xFF, 0xFF, 0xFF, 0xFF}})},
        {"command", Ev(EVENT_COMMAND, 5, 6, MakeCall("go", -1)), 2,
         Cat({{0x22, 0, 0, 0}, Le(2), Le(9), Le(5), Le(6), Str("go"), Le(1), {0xFF, 0xFF, 0xFF, 0xFF}})},
        {"call", Ev(EVENT_CALL, 0, 6, MakeCall("b", true)), 2,
         Cat({{0x1E, 0, 0, 0}, Le(2), Le(10), Le(0), Le(6), Str("b"), Le(4), {0x01}})},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode({{c.event, c.frame}}), c.bytes) << c.what;
    EXPECT_EQ(Encode({}), (Bytes{0x04, 0, 0, 0}));
}

TEST(EventWire, EveryKindAndValueRoundTrips)
{
    GameObjectPtr none;
    // 4000000000 does not fit a signed int, and 255 characters is the longest string accepted. The
    // vector goes in with w = 0 and is expected back with w = 1.
    const std::vector<boost::any> values = {boost::any(),           boost::any(-7),   boost::any(4000000000u),
                                            boost::any(0.1f),       boost::any(false), boost::any(true),
                                            boost::any(std::string(255, 'x')), boost::any(qel::vector4(1, 2, 3, 0))};
    std::vector<std::pair<Event, std::uint32_t>> sent;
    std::uint32_t frame = 0;
    // The index in the trace tells the case: 7 / 3 = 2 is the third value and 7 % 3 = 1 the
    // EVENT_CALL. Rising frame numbers also show up swapped events.
    for (const boost::any& v : values) {
        sent.push_back({Ev(EVENT_COMMAND, 1, 2, MakeCall("c", v)), frame++});
        sent.push_back({Ev(EVENT_CALL, 3, 4, MakeCall("k", v)), frame++});
        sent.push_back({Ev(EVENT_SYSTEM, 5, 6, MakeCall("s", v)), frame++});
    }
    sent.push_back({Ev(EVENT_CREATE, 1, 1, MakeCreate(2, 11, "bld", 10)), 0xFFFFFFFFu});
    sent.push_back({Ev(EVENT_CREATE, 1, 1, MakeCreate(4, 12, "", 0, {})), 1});
    sent.push_back({Ev(EVENT_CREATE, 1, 1, MakeCreate(4, 13, "", 0, {1, 2, 0xFFFFFFFFu})), 1});
    sent.push_back({Ev(EVENT_DESTROY, 8, 9), 2});
    sent.push_back({Ev(EVENT_ACTION, 8, 9, Action(qel::vector4(-1e30f, 0, 3.25f, 5), 44, 0x31)), 2});
    sent.push_back({Ev(EVENT_SYSTEM, 0, 0, MakeCall(std::string(255, 'n'))), 3}); // after an action

    std::vector<Received> got;
    ASSERT_EQ(Decode(Encode(sent), &got), PacketRead::ok);
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Event& a = sent[i].first;
        const Event& b = got[i].event;
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].frame, sent[i].second);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.delay, 0);
        // Destroy, action, command and call carry sender and receiver; create and system events
        // come back with zeros, whatever was sent.
        const bool ends = a.type != EVENT_CREATE && a.type != EVENT_SYSTEM;
        EXPECT_EQ(b.sender, ends ? a.sender : 0u);
        EXPECT_EQ(b.receiver, ends ? a.receiver : 0u);
        if (a.type == EVENT_CREATE) {
            auto* x = payload_as<CreateEventData>(a);
            auto* y = payload_as<CreateEventData>(b);
            EXPECT_EQ(y->kind, x->kind);
            EXPECT_EQ(y->id, x->id);
            EXPECT_EQ(y->name, x->kind == 4 ? "" : x->name);
            EXPECT_EQ(y->owner, x->kind == 4 ? 0u : x->owner);
            EXPECT_EQ(y->ids, x->ids);
        } else if (a.type == EVENT_ACTION) {
            auto* y = payload_as<ActionEventData>(b);
            EXPECT_EQ(y->position, qel::vector4(-1e30f, 0, 3.25f, 1));
            EXPECT_EQ(y->target, nullptr);
            EXPECT_EQ(y->target_id, 44u);
            EXPECT_EQ(y->flags, 0x31);
            EXPECT_EQ(y->speed, 0.0f);
        } else if (a.type != EVENT_DESTROY) {
            auto* x = payload_as<CallEventData>(a);
            auto* y = payload_as<CallEventData>(b);
            EXPECT_EQ(y->name, x->name);
            // The held type must survive too: a bool must not come back as an int. boost::any has
            // no equality of its own, so the values are compared after a conversion picked by the
            // sent type.
            EXPECT_EQ(y->value.type(), x->value.type());
            const boost::any &u = x->value, &w = y->value;
            const bool same = u.empty() ? w.empty()
                              : u.type() == typeid(int)          ? ToInt(u) == ToInt(w)
                              : u.type() == typeid(unsigned)     ? ToUnsigned(u) == ToUnsigned(w)
                              : u.type() == typeid(float)        ? ToFloat(u) == ToFloat(w)
                              : u.type() == typeid(bool)         ? ToBool(u) == ToBool(w)
                              : u.type() == typeid(std::string)  ? ToString(u) == ToString(w)
                              : ToVector4(w) == qel::vector4(1, 2, 3, 1);
            EXPECT_TRUE(same);
        } else {
            EXPECT_EQ(b.payload, nullptr);
        }
    }
}

TEST(EventWire, WriterRefusesWhatCannotTravelWhole)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 256 characters is one over the limit, for names and string values alike. NaN and infinity
    // are refused here just as the reader refuses them.
    const std::vector<std::pair<Event, std::string>> refused = {
        {Ev(EVENT_ACTIVATE, 1, 2), "serialize_event: unknown event detected 2\n"},
        {Ev(0, 1, 2), "serialize_event: unknown event detected 0\n"},
        {Ev(EVENT_COMMAND, 1, 2, MakeCall(std::string(256, 'n'))), "serialize_event: event 9 cannot be sent\n"},
        {Ev(EVENT_CALL, 1, 2, MakeCall("v", std::string(256, 'v'))), "serialize_event: event 10 cannot be sent\n"},
        {Ev(EVENT_CREATE, 0, 0, MakeCreate(1, 3, std::string(300, 'u'), 1)), "serialize_event: event 1 cannot be sent\n"},
        {Ev(EVENT_ACTION, 1, 2, Action(qel::vector4(nan, 0, 0), 0, 0)), "serialize_event: event 8 cannot be sent\n"},
        {Ev(EVENT_SYSTEM, 0, 0, MakeCall("p", qel::vector4(0, inf, 0))), "serialize_event: event 16 cannot be sent\n"},
        {Ev(EVENT_ACTION, 1, 2), "serialize_event: event 8 cannot be sent\n"}, // no payload
    };
    // Each refused event goes between two valid ones. Bytes left over from a refusal would change
    // the buffer's size and spoil the decoding of the event after it.
    const Event before = Ev(EVENT_DESTROY, 1, 2), after = Ev(EVENT_DESTROY, 3, 4);
    for (const auto& [event, message] : refused) {
        EventBuffer buffer;
        serialize_event(buffer, before, 1);
        const std::size_t size = buffer.data.size();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(serialize_event(buffer, event, 1));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
        EXPECT_EQ(buffer.data.size(), size) << message;
        serialize_event(buffer, after, 1);
        std::ostringstream out;
        write_packet(buffer, out);
        const std::string s = out.str();
        std::vector<Received> got;
        EXPECT_EQ(Decode(Bytes(s.begin(), s.end()), &got), PacketRead::ok) << message;
        EXPECT_EQ(got.size(), 2u) << message;
    }
    // A value type without a tag travels as an empty value.
    EventBuffer buffer;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(serialize_event(buffer, Ev(EVENT_CALL, 1, 2, MakeCall("odd", 2.0)), 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "serialize_any: unknown type detected.\n");
    // A double is accepted but ends in tag 0, as an empty value does. The first zero word stands
    // before the frame, in the place of the packet length, which is not filled in until
    // write_packet runs.
    EXPECT_EQ(buffer.data, Cat({Le(0), Le(0), Le(10), Le(1), Le(2), Str("odd"), Le(0)}));
}

TEST(EventWire, MalformedPacketsAreBrokenAndHandNothingOn)
{
    // Put in front of the broken events below, so that an empty result proves that nothing is
    // handed on before the whole body has been decoded.
    const Bytes destroy = Cat({Le(1), Le(5), Le(1), Le(2)});
    const Bytes nan_bits = Le(0x7FC00000u), inf_bits = Le(0x7F800000u);
    struct Case {
        const char* what;
        Bytes bytes;
        PacketRead result;
    };
    // Broken means the bytes that came are no valid packet; failed means the stream ran out first:
    // length 40 promises 36 more bytes and 16 follow. The smallest valid length is 4, the field
    // itself. The string of 256 is present in full, so the limit alone must stop it. The member
    // count 0x40000000 times 4 bytes is 2^32, which wraps to 0 in 32 bits, so a check by such a
    // product would let it pass.
    const std::vector<Case> cases = {
        {"length 0", Le(0), PacketRead::broken},
        {"length 3", Le(3), PacketRead::broken},
        {"length 2^32-1", Le(0xFFFFFFFFu), PacketRead::broken},
        {"length over the maximum", Le(max_packet_length + 1), PacketRead::broken},
        {"length field cut", {0x10, 0x00}, PacketRead::failed},
        {"body cut by the stream", Cat({Le(40), destroy}), PacketRead::failed},
        {"string over 255", Packet(Cat({destroy, Le(0), Le(9), Le(1), Le(2), Le(256), Bytes(256, 'a'), Le(0)})),
         PacketRead::broken},
        {"string longer than the bytes left", Packet(Cat({destroy, Le(0), Le(16), Le(20), {'a', 'b'}})),
         PacketRead::broken},
        {"member count over the bytes left", Packet(Cat({destroy, Le(0), Le(1), Le(4), Le(7), Le(0x40000000u), Le(1)})),
         PacketRead::broken},
        {"unknown value tag", Packet(Cat({destroy, Le(0), Le(16), Str("x"), Le(7), Le(1)})), PacketRead::broken},
        {"unknown event type", Packet(Cat({destroy, Le(0), Le(2), Le(1), Le(2)})), PacketRead::broken},
        {"event cut short", Packet(Cat({destroy, Le(0), Le(5), Le(1)})), PacketRead::broken},
        {"tag without value", Packet(Cat({destroy, Le(0), Le(10), Le(1), Le(2), Str("x"), Le(1)})), PacketRead::broken},
        {"frame only", Packet(Cat({destroy, {0x01, 0x02}})), PacketRead::broken},
        {"NaN action position",
         Packet(Cat({destroy, Le(0), Le(8), Le(1), Le(2), nan_bits, Le(0), Le(0), Le(0), Le(0)})), PacketRead::broken},
        {"infinite vector value", Packet(Cat({destroy, Le(0), Le(16), Str("p"), Le(6), Le(0), inf_bits, Le(0)})),
         PacketRead::broken},
    };
    for (const Case& c : cases) {
        std::vector<Received> got;
        std::istream* in = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Decode(c.bytes, &got, &in), c.result) << c.what;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(got.empty()) << c.what;
        // The stream must be left failed in both outcomes, so that a loop reading packets stops
        // instead of taking leftover bytes for a new length.
        EXPECT_TRUE(in->fail()) << c.what;
    }
}

TEST(EventWire, EveryCutOfAPacketEitherEndsAtAnEventOrIsBroken)
{
    const std::vector<std::pair<Event, std::uint32_t>> sent = {
        {Ev(EVENT_CREATE, 0, 0, MakeCreate(4, 12, "", 0, {1, 2})), 1},
        {Ev(EVENT_ACTION, 8, 9, Action(qel::vector4(1, 2, 3), 4, 5)), 2},
        {Ev(EVENT_SYSTEM, 0, 0, MakeCall("start", std::string("abc"))), 3},
        {Ev(EVENT_CREATE, 0, 0, MakeCreate(0, 9, "Red", 0)), 4},
    };
    const Bytes whole = Encode(sent);
    const Bytes body(whole.begin() + 4, whole.end());
    // Body sizes at which an event ends, found by encoding the first n events without the 4 length
    // bytes. The first event is frame, type, kind, id, count and two members, 7 words, so the
    // first entry is 28.
    std::vector<std::size_t> ends;
    for (std::size_t n = 1; n <= sent.size(); ++n) {
        const Bytes part = Encode(std::vector(sent.begin(), sent.begin() + n));
        ends.push_back(part.size() - 4);
    }
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        std::vector<Received> got;
        testing::internal::CaptureStdout();
        // Packet gives the cut body a matching length, so the damage lies in the last event and
        // not in the framing: cut 28 holds one whole event, while cut 29 leaves one byte of the
        // next frame number.
        const PacketRead r = Decode(Packet(Bytes(body.begin(), body.begin() + cut)), &got);
        testing::internal::GetCapturedStdout();
        const bool at_end = cut == 0 || std::find(ends.begin(), ends.end(), cut) != ends.end();
        EXPECT_EQ(r, at_end ? PacketRead::ok : PacketRead::broken) << cut;
        if (at_end) {
            ASSERT_LE(got.size(), sent.size());
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].frame, sent[i].second) << cut;
        } else {
            EXPECT_TRUE(got.empty()) << cut;
        }
    }
}

TEST(EventWire, DecodersOnAnEmptyBuffer)
{
    EventBuffer empty;
    Event e;
    std::uint32_t frame = 77;
    // Running out of bytes before an event starts is a normal end, not a broken event, and the
    // outputs stay untouched: frame keeps 77 and v keeps 3.
    EXPECT_EQ(deserialize_event(empty, e, frame), Decoded::end);
    EXPECT_EQ(frame, 77u);
    boost::any v(3);
    EXPECT_FALSE(deserialize_any(empty, v));
    EXPECT_EQ(ToInt(v), 3);
}
