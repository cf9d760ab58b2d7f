/*
 * Turns events into the bytes of a packet and back, with an EventBuffer shared by all steps. When
 * sending, serialize_event appends frame, type and fields for each event, and write_packet fills
 * in the length and empties the buffer. When receiving, read_packet takes the length off the
 * stream, decodes the rest one event at a time with deserialize_event, and calls the consumer only
 * after the last one has decoded. write_fields and read_fields mirror each other, as do
 * serialize_any and deserialize_any, so a change to the order or width of a field belongs on both
 * sides.
 */
#include "src/event_wire.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// These numbers travel in front of each value, so renumbering one changes the wire format. A new
// tag needs a branch in both serialize_any and deserialize_any; the latter refuses tags it does
// not list.
enum Tag : std::uint32_t {
    TAG_EMPTY = 0,
    TAG_INT = 1,
    TAG_UNSIGNED = 2,
    TAG_FLOAT = 3,
    TAG_BOOL = 4,
    TAG_STRING = 5,
    TAG_VECTOR4 = 6,
};

// The w component is not looked at because it never travels: Writer::position sends x, y and z
// alone.
bool finite_position(const qel::vector4& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Appending writers. The capacity grows to twice what an append needs.
class Writer {
public:
    // Holds a reference to the vector and no state of its own, so write_fields and the second
    // Writer inside serialize_any can append to the same buffer in turn.
    explicit Writer(EventBuffer& b) : data_(b.data) {}

    void u32(std::uint32_t v)
    {
        // Shifting instead of copying memory gives the same byte order on every host: 300 goes out
        // as 2C 01 00 00.
        const std::uint8_t bytes[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                       std::uint8_t(v >> 24)};
        append(bytes, 4);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v)
    {
        std::uint32_t bits;
        // Copies the bit pattern; reading the float through an integer pointer would be undefined
        // behaviour.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void byte(std::uint8_t v) { append(&v, 1); }
    void string(const std::string& s)
    {
        // No length check here: callers test fits_wire first, since the reader refuses anything
        // longer.
        u32(static_cast<std::uint32_t>(s.size()));
        append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    void position(const qel::vector4& p)
    {
        f32(p.x);
        f32(p.y);
        f32(p.z);
    }

private:
    void append(const std::uint8_t* p, std::size_t n)
    {
        const std::size_t need = data_.size() + n;
        // Growing to the double keeps repeated small appends cheap. With 100 bytes held and a
        // capacity of 100, a 4-byte append reserves 208.
        if (need > data_.capacity()) data_.reserve(2 * need);
        data_.insert(data_.end(), p, p + n);
    }
    std::vector<std::uint8_t>& data_;
};

// Checked readers: a read that does not fit the bytes left fails, leaves its target unchanged
// and does not move the position.
class Reader {
public:
    // The read position lives in the buffer, so a Reader made by deserialize_any carries on where
    // the one of read_fields stopped.
    explicit Reader(EventBuffer& b) : b_(b) {}

    // Needs a position no greater than the size, or the unsigned subtraction wraps. The readers
    // keep to this by checking before they advance.
    std::size_t left() const { return b_.data.size() - b_.position; }
    bool u32(std::uint32_t& v)
    {
        if (left() < 4) return false;
        const std::uint8_t* p = b_.data.data() + b_.position;
        // Each byte is widened before the shift; as a promoted int, a byte over 127 shifted by 24
        // would not fit.
        v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        b_.position += 4;
        return true;
    }
    bool i32(std::int32_t& v)
    {
        std::uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool f32(float& v)
    {
        std::uint32_t bits;
        if (!u32(bits)) return false;
        std::memcpy(&v, &bits, 4);
        return true;
    }
    bool byte(std::uint8_t& v)
    {
        if (left() < 1) return false;
        v = b_.data[b_.position++];
        return true;
    }
    bool string(std::string& s)
    {
        const std::uint32_t start = b_.position;
        std::uint32_t n;
        if (!u32(n)) return false;
        // The length has already been consumed here, so a refusal goes back to before it. With 10
        // bytes left after the length, 10 is accepted and 11 refused.
        if (n > max_wire_string || n > left()) {
            b_.position = start;
            return false;
        }
        s.assign(reinterpret_cast<const char*>(b_.data.data() + b_.position), n);
        b_.position += n;
        return true;
    }
    // Positions arrive with w = 1; non-finite coordinates are refused.
    bool position(qel::vector4& p)
    {
        // Up to three floats may be consumed before the fault shows, hence the saved start and the
        // local copy that protects the target.
        const std::uint32_t start = b_.position;
        qel::vector4 v;
        if (!f32(v.x) || !f32(v.y) || !f32(v.z) || !finite_position(v)) {
            b_.position = start;
            return false;
        }
        p = v;
        return true;
    }

private:
    EventBuffer& b_;
};

bool fits_wire(const std::string& s) { return s.size() <= max_wire_string; }

void release(EventBuffer& b)
{
    // Swapping with a temporary gives the memory back as well; clear() would keep the capacity of
    // the largest packet so far.
    std::vector<std::uint8_t>().swap(b.data);
    b.position = 0;
}

// The fields of an event after frame and type; false when it cannot travel.
bool write_fields(Writer& w, EventBuffer& buffer, const Event& e)
{
    // A refusal can come after some fields are already appended, as with a name that is too long;
    // serialize_event cuts these off again.
    switch (e.type) {
    case EVENT_CREATE: {
        const CreateEventData* c = payload_as<CreateEventData>(e);
        if (!c) return false;
        w.u32(c->kind);
        w.u32(c->id);
        // A group carries a count and its member ids in place of name and owner, so the kind must
        // be written first for the reader to choose the same branch.
        if (c->kind != CREATE_GROUP) {
            if (!fits_wire(c->name)) return false;
            w.string(c->name);
            w.u32(c->owner);
        } else {
            w.u32(static_cast<std::uint32_t>(c->ids.size()));
            for (std::uint32_t id : c->ids) w.u32(id);
        }
        return true;
    }
    case EVENT_DESTROY:
        w.u32(e.sender);
        w.u32(e.receiver);
        return true;
    case EVENT_ACTION: {
        const ActionEventData* a = payload_as<ActionEventData>(e);
        if (!a || !finite_position(a->position)) return false;
        w.u32(e.sender);
        w.u32(e.receiver);
        w.position(a->position);
        // The target travels as an id, which read_fields stores in target_id; a pointer would mean
        // nothing to the receiver.
        w.u32(a->effectiveTargetId());
        w.i32(a->flags);
        return true;
    }
    case EVENT_COMMAND:
    case EVENT_CALL:
    case EVENT_SYSTEM: {
        const CallEventData* call = payload_as<CallEventData>(e);
        if (!call || !fits_wire(call->name)) return false;
        // System events carry no sender or receiver. read_call is told so by with_ends and leaves
        // both as the cleared event has them.
        if (e.type != EVENT_SYSTEM) {
            w.u32(e.sender);
            w.u32(e.receiver);
        }
        w.string(call->name);
        return serialize_any(buffer, call->value);
    }
    default: return false;
    }
}

bool read_call(Reader& r, EventBuffer& buffer, Event& e, bool with_ends)
{
    if (with_ends && (!r.u32(e.sender) || !r.u32(e.receiver))) return false;
    // The value must start out empty, because deserialize_any does not touch it when the tag is
    // TAG_EMPTY.
    boost::intrusive_ptr<CallEventData> call(new CallEventData(std::string(), boost::any()));
    e.payload = call;
    return r.string(call->name) && deserialize_any(buffer, call->value);
}

bool read_fields(Reader& r, EventBuffer& buffer, Event& e)
{
    switch (e.type) {
    case EVENT_CREATE: {
        boost::intrusive_ptr<CreateEventData> c(new CreateEventData);
        e.payload = c;
        if (!r.u32(c->kind) || !r.u32(c->id)) return false;
        if (c->kind != CREATE_GROUP) return r.string(c->name) && r.u32(c->owner);
        std::uint32_t n;
        // Bounds the count by the bytes present before any memory is taken for it: with 10 bytes
        // left, 2 ids pass and 3 are refused. Dividing avoids the overflow that n * 4 could have.
        if (!r.u32(n) || n > r.left() / 4) return false;
        c->ids.resize(n);
        // The results can be ignored, as the check above guarantees four bytes for each id.
        for (std::uint32_t& id : c->ids) r.u32(id);
        return true;
    }
    case EVENT_DESTROY: return r.u32(e.sender) && r.u32(e.receiver);
    case EVENT_ACTION: {
        if (!r.u32(e.sender) || !r.u32(e.receiver)) return false;
        boost::intrusive_ptr<ActionEventData> a(new ActionEventData(qel::vector4(), nullptr, 0, 0));
        e.payload = a;
        return r.position(a->position) && r.u32(a->target_id) && r.i32(a->flags);
    }
    case EVENT_COMMAND:
    case EVENT_CALL: return read_call(r, buffer, e, true);
    case EVENT_SYSTEM: return read_call(r, buffer, e, false);
    default: return false; // the reader's caller writes the packet's one bounded line
    }
}

} // namespace

bool serialize_any(EventBuffer& buffer, const boost::any& v)
{
    Writer w(buffer);
    // The pointer form of any_cast gives null unless the held type matches exactly. A long or a
    // const char* therefore matches no branch and ends in the last one.
    if (v.empty()) {
        w.u32(TAG_EMPTY);
    } else if (const int* i = boost::any_cast<int>(&v)) {
        w.u32(TAG_INT);
        w.i32(*i);
    } else if (const unsigned* u = boost::any_cast<unsigned>(&v)) {
        w.u32(TAG_UNSIGNED);
        w.u32(*u);
    } else if (const float* f = boost::any_cast<float>(&v)) {
        w.u32(TAG_FLOAT);
        w.f32(*f);
    } else if (const bool* b = boost::any_cast<bool>(&v)) {
        w.u32(TAG_BOOL);
        w.byte(*b ? 1 : 0);
    } else if (const std::string* s = boost::any_cast<std::string>(&v)) {
        // Tested before the tag is written, so that a refusal appends nothing.
        if (!fits_wire(*s)) return false;
        w.u32(TAG_STRING);
        w.string(*s);
    } else if (const qel::vector4* p = boost::any_cast<qel::vector4>(&v)) {
        if (!finite_position(*p)) return false;
        w.u32(TAG_VECTOR4);
        w.position(*p);
    } else {
        std::printf("serialize_any: unknown type detected.\n");
        // A tag must still go out, or the reader would take the bytes of the next event for it.
        w.u32(TAG_EMPTY);
    }
    return true;
}

bool serialize_event(EventBuffer& buffer, const Event& e, std::uint32_t frame)
{
    Writer w(buffer);
    if (buffer.data.empty()) w.u32(0);
    // Taken after the length slot, so that cutting back to it drops frame, type and partial fields
    // but keeps the slot and all earlier events.
    const std::size_t start = buffer.data.size();
    w.u32(frame);
    w.u32(e.type);
    if (write_fields(w, buffer, e)) return true;
    buffer.data.resize(start);
    switch (e.type) {
    case EVENT_CREATE:
    case EVENT_DESTROY:
    case EVENT_ACTION:
    case EVENT_COMMAND:
    case EVENT_CALL:
    case EVENT_SYSTEM: std::printf("serialize_event: event %d cannot be sent\n", static_cast<int>(e.type)); break;
    default: std::printf("serialize_event: unknown event detected %d\n", static_cast<int>(e.type)); break;
    }
    return false;
}

bool deserialize_any(EventBuffer& buffer, boost::any& v)
{
    Reader r(buffer);
    std::uint32_t tag;
    if (!r.u32(tag)) return false;
    switch (tag) {
    case TAG_EMPTY: return true;
    case TAG_INT: {
        std::int32_t i;
        if (!r.i32(i)) return false;
        v = int(i);
        return true;
    }
    case TAG_UNSIGNED: {
        std::uint32_t u;
        if (!r.u32(u)) return false;
        v = unsigned(u);
        return true;
    }
    case TAG_FLOAT: {
        float f;
        if (!r.f32(f)) return false;
        v = f;
        return true;
    }
    case TAG_BOOL: {
        std::uint8_t b;
        if (!r.byte(b)) return false;
        v = b != 0;
        return true;
    }
    case TAG_STRING: {
        std::string s;
        if (!r.string(s)) return false;
        v = std::move(s);
        return true;
    }
    case TAG_VECTOR4: {
        qel::vector4 p;
        if (!r.position(p)) return false;
        v = p;
        return true;
    }
    default: return false;
    }
}

Decoded deserialize_event(EventBuffer& buffer, Event& e, std::uint32_t& frame)
{
    // The end is recognised only between events. One to three stray bytes get past this test, fail
    // as a frame number and make the packet broken.
    if (buffer.position >= buffer.data.size()) return Decoded::end;
    e = Event{};
    Reader r(buffer);
    if (!r.u32(frame) || !r.u32(e.type) || !read_fields(r, buffer, e)) {
        // Clears the half-filled fields and payload, so the caller never sees part of an event.
        e = Event{};
        return Decoded::broken;
    }
    return Decoded::event;
}

bool write_packet(EventBuffer& buffer, std::ostream& out)
{
    if (buffer.data.empty()) Writer(buffer).u32(0);
    const std::uint32_t n = static_cast<std::uint32_t>(buffer.data.size());
    // Overwrites the slot that serialize_event or the line above reserved at the front. The count
    // includes the slot itself.
    for (int i = 0; i < 4; ++i) buffer.data[i] = std::uint8_t(n >> (8 * i));
    out.write(reinterpret_cast<const char*>(buffer.data.data()), static_cast<std::streamsize>(n));
    // The bytes are dropped whether or not the write succeeded, so a failed packet cannot be sent
    // again from this buffer.
    release(buffer);
    return !out.fail();
}

PacketRead read_packet(std::istream& in, EventBuffer& buffer, const EventConsumer& consumer, std::uint32_t* length_read)
{
    release(buffer);
    char head[4];
    in.read(head, 4);
    if (in.gcount() != 4) {
        in.setstate(std::ios::failbit);
        return PacketRead::failed;
    }
    const std::uint32_t length = std::uint32_t(std::uint8_t(head[0])) | std::uint32_t(std::uint8_t(head[1])) << 8 |
                                 std::uint32_t(std::uint8_t(head[2])) << 16 | std::uint32_t(std::uint8_t(head[3])) << 24;
    // Stored before the range check, so the caller can also name the length of a refused packet.
    if (length_read) *length_read = length;
    if (length < 4 || length > max_packet_length) {
        in.setstate(std::ios::failbit);
        return PacketRead::broken;
    }
    // The length field is not kept, so decoding starts at position 0. A length of 4 leaves no data
    // and yields ok without a call to the consumer.
    buffer.data.resize(length - 4);
    if (!buffer.data.empty()) {
        in.read(reinterpret_cast<char*>(buffer.data.data()), static_cast<std::streamsize>(buffer.data.size()));
        if (static_cast<std::size_t>(in.gcount()) != buffer.data.size()) {
            in.setstate(std::ios::failbit);
            release(buffer);
            return PacketRead::failed;
        }
    }
    // The whole packet is decoded before any of it is handed on.
    std::vector<std::pair<Event, std::uint32_t>> events;
    Event e;
    std::uint32_t frame = 0;
    Decoded d;
    while ((d = deserialize_event(buffer, e, frame)) == Decoded::event) events.emplace_back(e, frame);
    // The events no longer need the bytes, so the buffer is already empty and free for reuse when
    // the consumer runs.
    release(buffer);
    if (d == Decoded::broken) {
        in.setstate(std::ios::failbit);
        return PacketRead::broken;
    }
    for (const auto& [event, at] : events) consumer(event, at);
    return PacketRead::ok;
}
