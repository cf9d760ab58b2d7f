/*
 * Turns the last two messages of a remote player into lists of chips and jet flames to draw, plus
 * the place, size and order of the markers. A message is an array of packed records: headers place
 * trees, and chip records give offsets from those trees. PlanRemoteModel decodes and blends them,
 * and leaves weights, marker position, top height and jet indices in the CRemotePlayer.
 * PlanRemoteJetFlames, MarkerOf and MarkerOrder read those fields, so the model has to be planned
 * first.
 */
#include "app/remote_models.h"

#include "app/chip_drawing.h"
#include "app/device_objects.h"
#include "model/chip_factory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace app {

using world::CMatrix4;
using world::CQuaternion;
using world::CVector3;

namespace {

// One decoded record of either kind: a header fills key, dir and header alone, while in a chip
// record key names the tree it hangs on.
struct Record {
    unsigned key = 0, dir = 0;
    unsigned colour = 0, type = 0, option = 0;
    CVector3 offset; // in units
    CQuaternion q;
    CVector3 header;
    bool IsHeader() const { return key >= 0x200; }
};

// The low byte comes first and the cast brings the sign back: 0x9C, 0xFF gives 0xFF9C, which is
// -100, or -1.0 once scaled as an offset.
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// The caller keeps k below RecordCount, as nothing is checked here. The first word packs two
// values: 0x3205 gives key 0x205, a header for tree 5, and dir 3.
Record ReadRecord(const CRemotePlayer& r, int k)
{
    const uint8_t* p = r.m_abMessage + static_cast<size_t>(k) * kNetRecordBytes;
    Record out;
    const unsigned id = p[0] | p[1] << 8;
    out.key = id & 0xFFF;
    out.dir = id >> 12;
    if (out.IsHeader()) {
        float v[3];
        std::memcpy(v, p + 4, sizeof v);
        out.header = CVector3(v[0], v[1], v[2]);
        return out;
    }
    out.colour = p[2] | p[3] << 8;
    out.type = p[4];
    out.option = p[5];
    out.offset = CVector3(I16(p + 6) * 0.01f, I16(p + 8) * 0.01f, I16(p + 10) * 0.01f);
    // Signed hundredths reach from -1.28 to 1.27 in steps of 0.01, so the quaternion is in general
    // not quite of unit length.
    const auto s8 = [](uint8_t b) { return static_cast<int8_t>(b) * 0.01f; };
    out.q = CQuaternion(s8(p[12]), s8(p[13]), s8(p[14]), s8(p[15]));
    return out;
}

CVector3 Add(const CVector3& a, const CVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CVector3 Sub(const CVector3& a, const CVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
CVector3 Mul(const CVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// The position goes into row 3, the row-vector layout, so in a product the left matrix acts first.
CMatrix4 PoseMatrix(const CQuaternion& q, const CVector3& at)
{
    CMatrix4 m = q.ToMatrix4();
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

// The weights and whether the previous message belongs to the same model.
struct Blend {
    float t = 1, u = 0;
    bool same = false;
};

// Equal, nonzero lengths count as the same model. With messages at 1000 and 1200 ms and now at
// 1250, e is 50 and d is 200, so t is 0.25 and u 0.75. Once a full interval has passed, or when
// the lengths differ, t stays 1 and u 0. The unsigned differences survive a wrap of the clock, and
// a d of 0 cannot divide because e < 0 is impossible.
Blend Weights(const CRemotePlayer& cur, const CRemotePlayer& prev, uint32_t now)
{
    Blend b;
    b.same = cur.m_nLength == prev.m_nLength && prev.m_nLength != 0;
    if (!b.same) return b;
    const uint32_t e = now - cur.m_nArrivalTime;
    const uint32_t d = cur.m_nArrivalTime - prev.m_nArrivalTime;
    if (e < d) {
        b.t = static_cast<float>(e) / static_cast<float>(d);
        b.u = 1.0f - b.t;
    }
    return b;
}

// Two bytes of the length are left out of the count, and the length is capped at kMaxModelState
// whatever the message claims.
int RecordCount(const CRemotePlayer& r)
{
    const int length = std::min<int>(r.m_nLength, static_cast<int>(kMaxModelState));
    return length >= 2 ? (length - 2) / static_cast<int>(kNetRecordBytes) : 0;
}

} // namespace

CQuaternion QuaternionSlerp(const CQuaternion& q1, const CQuaternion& q0, float w)
{
    const float c = q1.x * q0.x + q1.y * q0.y + q1.z * q0.z + q1.w * q0.w;
    const float s2 = 1.0f - c * c;
    // Rounded quaternions can give a dot product of 1 or more; returning q1 then avoids a division
    // by a zero sine.
    if (s2 <= 0.0f) return q1;
    const float theta = std::acos(std::clamp(c, -1.0f, 1.0f));
    const float a = theta * w;
    const float sinTheta = std::sin(theta);
    if (sinTheta == 0.0f) return q1;
    const float k1 = std::sin(theta - a) / sinTheta;
    float k0 = std::sin(a) / sinTheta;
    if (c < 0.0f) k0 = -k0;
    return {k1 * q1.x + k0 * q0.x, k1 * q1.y + k0 * q0.y, k1 * q1.z + k0 * q0.z, k1 * q1.w + k0 * q0.w};
}

int RemoteMeshOfType(int type)
{
    // The chip table's mesh; an axle's record stands for a wheel's shaft, an unknown type for a chip.
    const model::ChipTypeInfo* t = model::ChipTypeByCode(type);
    return t != nullptr ? t->mesh : kMeshChip;
}

namespace {

// A header record: where the tree of its key stands.
void TakeHeader(CRemotePlayer& cur, const Record& rc, bool* seen)
{
    // The key can run up to 0xFFF, so it is checked before it becomes an index; a header out of
    // range is dropped.
    if (rc.key - 0x200 >= static_cast<unsigned>(kRemoteChips)) return;
    cur.m_avHeaderPos[rc.key - 0x200] = rc.header;
    seen[rc.key - 0x200] = true;
}

// A wheel's tyre: the option's low two bits choose the kind, the rest its width.
void WheelTyre(const Record& rc, RemoteChipDraw& d)
{
    // The option is one byte, so option / 4 is 0..63 and the factor, 10/63, spreads it over 0..10
    // before the clamp. Option 41 is kind 1 with width 10 * 0.1587 = 1.587, while option 24, kind
    // 0, clamps to 1 and so shows no tyre.
    const float e = std::clamp(static_cast<float>(rc.option / 4) * 0.15873015873015872f, 1.0f, 10.0f);
    switch (rc.option % 4) {
    case 1: d.tyre = true, d.tyreScale = CVector3(0.75f, e, 0.75f); break;
    case 2: d.tyre = true, d.tyreScale = CVector3(1.0f, e, 1.0f); break;
    case 0: d.tyre = e > 1.0f, d.tyreScale = CVector3(0.51f, e, 0.51f); break;
    default: d.tyre = e > 1.0f, d.tyreScale = CVector3(1.0f, 1.0f, 1.0f); break;
    }
}

// How a chip record is drawn at W: its mesh (a cowl's by its option, a fast wheel's blurred, a
// fast jet as a balloon of its option's size), its tyre and its colour between the two messages.
RemoteChipDraw ChipLook(const Record& rc, const Record& rp, const Blend& b, const CMatrix4& W)
{
    const unsigned type = rc.type & 0x3F;
    const bool fast = (rc.type & 0x40) != 0;
    const float t = b.t, u = b.u;
    RemoteChipDraw d;
    d.mesh = RemoteMeshOfType(static_cast<int>(type));
    d.world = W;
    const int code = static_cast<int>(type);
    if (code == world::kTypeCowl && rc.option >= 1 && rc.option <= 5) d.mesh = kMeshCowl0 + static_cast<int>(rc.option);
    if (world::IsWheelType(code)) {
        if (fast) d.mesh = code == world::kTypeWheel ? kMeshWheelFast : kMeshRlwFast;
        WheelTyre(rc, d);
    }
    if (code == world::kTypeJet && fast) {
        d.mesh = kMeshBalloon;
        // Options 20 now and 10 before at t 0.25 give 0.1 * (5 + 7.5) = 1.25. The scale stands
        // left of W, so it acts before the chip is turned and placed.
        const float s = 0.1f * (t * static_cast<float>(rc.option) + u * static_cast<float>(rp.option));
        d.world = CMatrix4().Scale(CVector3(s, s, s)) * W;
    }
    const auto channel = [&](int shift) {
        return (t * static_cast<float>((rc.colour >> shift) & 31) + u * static_cast<float>((rp.colour >> shift) & 31)) /
               32.0f;
    };
    d.red = channel(10);
    d.green = channel(5);
    d.blue = channel(0);
    return d;
}

// Where the chips and trees will be by the next message, at the same pace.
void LookAhead(CRemotePlayer& cur, const CRemotePlayer& prev, const Blend& b, const bool* headerSeen)
{
    // A chip at 10 in the previous message and 12 in this one is put at 13 for t 0.5. Without a
    // matching previous message p0 equals p and nothing moves.
    for (int i = 0; i < cur.m_nDrawnChips; ++i) {
        const CVector3 p = cur.m_avChipPos[i];
        const CVector3 p0 = b.same ? prev.m_avChipPos[i] : p;
        cur.m_avChipPosAhead[i] = Add(p, Mul(Sub(p, p0), b.t));
    }
    for (int i = 0; i < kRemoteChips; ++i) {
        if (!headerSeen[i]) continue;
        const CVector3 p = cur.m_avHeaderPos[i];
        const CVector3 p0 = b.same ? prev.m_avHeaderPos[i] : p;
        cur.m_avHeaderAhead[i] = Add(p, Mul(Sub(p, p0), b.t));
    }
}

} // namespace

void PlanRemoteModel(CRemotePlayer& cur, const CRemotePlayer& prev, uint32_t now, bool showCowl, bool showGhost,
                     std::vector<RemoteChipDraw>& out)
{
    out.clear();
    // An empty slot leaves before the fields are reset, so they keep their last values.
    if (cur.m_idPlayer == 0) return;
    const int n = RecordCount(cur);
    cur.m_fTopHeight = -1000000.0f;
    const Blend b = Weights(cur, prev, now);
    const float t = b.t, u = b.u;
    cur.m_fCurWeight = t;
    cur.m_fPrevWeight = u;
    cur.m_nDrawnChips = 0;
    bool headerSeen[kRemoteChips] = {};
    for (int k = 0; k < n; ++k) {
        const Record rc = ReadRecord(cur, k);
        if (rc.IsHeader()) {
            TakeHeader(cur, rc, headerSeen);
            continue;
        }
        const unsigned type = rc.type & 0x3F;
        const bool fast = (rc.type & 0x40) != 0;
        // A hidden cowl is skipped before it is counted, so the chip index c drifts from the
        // record index k; m_anJetRecord ties the two together.
        if (type == 9 && !showCowl) continue;
        if (cur.m_nDrawnChips >= kRemoteChips) continue;
        const int c = cur.m_nDrawnChips;
        const unsigned top = rc.key; // below 0x200
        // The previous message is read only when it is of the same model.
        const Record rp = b.same ? ReadRecord(prev, k) : rc;
        cur.m_anJetRecord[c] = 0;
        // Read as stored at this moment: a tree's header has to come before its chips in the
        // message, or they hang on an older position.
        const CVector3 A = cur.m_avHeaderPos[top];
        const CVector3 A0 = b.same ? prev.m_avHeaderPos[top] : A;
        const CVector3 E = Add(A, Mul(Sub(A, A0), t));
        // The ahead position is the one an earlier plan left, since LookAhead rewrites it after
        // this loop. The tree runs on past its last place, while the offsets are blended between
        // the two messages.
        const CVector3 B = b.same ? Mul(Add(E, cur.m_avHeaderAhead[top]), 0.5f) : E;
        cur.m_avChipPos[c] = Add(A, rc.offset);
        const CVector3 D = Add(Mul(Add(B, rc.offset), t), Mul(Add(B, rp.offset), u));
        if (c == 0) cur.m_vMarkerPos = D;
        cur.m_fTopHeight = std::max(cur.m_fTopHeight, D.y);
        // The weight is u because the blend runs toward the older rotation.
        const CQuaternion q = QuaternionSlerp(rc.q, rp.q, u);
        const CMatrix4 W = ChipDrawMatrix(static_cast<int>(rc.dir), model::ChipMount(static_cast<int>(type), static_cast<int>(rc.dir)),
                                          PoseMatrix(q, D));
        ++cur.m_nDrawnChips;
        // A hidden ghost frame has been counted by now, so it still affects the marker and the top
        // height.
        if (world::IsFrameType(static_cast<int>(type)) && rc.option != 0 && !showGhost) continue;
        if (static_cast<int>(type) == world::kTypeJet && !fast) cur.m_anJetRecord[c] = k;
        out.push_back(ChipLook(rc, rp, b, W));
    }
    LookAhead(cur, prev, b, headerSeen);
}

void PlanRemoteJetFlames(const CRemotePlayer& cur, const CRemotePlayer& prev, std::vector<RemoteFlame>& out)
{
    out.clear();
    if (cur.m_idPlayer == 0) return;
    const int n = RecordCount(cur);
    const bool same = cur.m_nLength == prev.m_nLength && prev.m_nLength != 0;
    // PlanRemoteModel stored these weights, so flames and chips are blended for the same moment.
    const float t = cur.m_fCurWeight, u = cur.m_fPrevWeight;
    for (int j = 0; j < std::min(cur.m_nDrawnChips, kRemoteChips); ++j) {
        const int k = cur.m_anJetRecord[j];
        if (k <= 0 || k >= n) continue;
        const Record rc = ReadRecord(cur, k);
        const Record rp = same ? ReadRecord(prev, k) : rc;
        if (rc.IsHeader() || rp.IsHeader()) continue;
        const CVector3 A = cur.m_avHeaderPos[rc.key];
        const CVector3 A0 = same ? prev.m_avHeaderPos[rp.key] : A;
        const CVector3 E = Add(A, Mul(Sub(A, A0), t));
        const CVector3 D = Add(Mul(Add(E, rc.offset), t), Mul(Add(E, rp.offset), u));
        RemoteFlame f;
        f.world = PoseMatrix(QuaternionSlerp(rc.q, rp.q, u), D);
        // Option 50 gives power 1.0; bit 0x80 of the type turns the flame round.
        f.power = static_cast<float>(rc.option) * 0.02f * ((rc.type & 0x80) != 0 ? -1.0f : 1.0f);
        out.push_back(f);
    }
}

RemoteMarker MarkerOf(const CRemotePlayer& cur, const CVector3& reference)
{
    RemoteMarker m;
    // 27 chips lift the marker by about 3 / 3 + 1.2 = 2.2.
    m.pos = CVector3(cur.m_vMarkerPos.x,
                     cur.m_vMarkerPos.y + std::pow(static_cast<float>(std::max(cur.m_nDrawnChips, 0)), 0.333f) / 3.0f + 1.2f,
                     cur.m_vMarkerPos.z);
    // Growth with distance keeps the marker about equally large on screen: 50 units away gives 5.
    m.size = std::max(0.1f * Sub(reference, m.pos).Length(), 0.1f);
    return m;
}

// A distance that is not a number would compare equal to everything, so MarkerOrder replaces it
// before sorting.
int CompareDepthDescending(const void* a, const void* b)
{
    const float da = static_cast<const DepthSlot*>(a)->distance;
    const float db = static_cast<const DepthSlot*>(b)->distance;
    if (da < db) return 1;
    if (da > db) return -1;
    return 0;
}

std::array<int, kRemoteSlots> MarkerOrder(const CNetPlay& play, const CVector3& reference)
{
    DepthSlot pairs[kRemoteSlots];
    for (int s = 0; s < kRemoteSlots; ++s) {
        const CRemotePlayer& r = play.Current(s);
        const CVector3 p(r.m_vMarkerPos.x, r.m_fTopHeight + 1.2f, r.m_vMarkerPos.z);
        float d = Sub(reference, p).Length();
        if (!(d >= 1.0f)) d = 1.0f; // also a distance that is not a number
        pairs[s] = {d, s};
    }
    std::qsort(pairs, kRemoteSlots, sizeof pairs[0], CompareDepthDescending);
    std::array<int, kRemoteSlots> order{};
    for (int s = 0; s < kRemoteSlots; ++s) order[static_cast<size_t>(s)] = pairs[s].slot;
    return order;
}

} // namespace app
