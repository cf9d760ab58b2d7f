#include "app/net_play.h"

#include "platform/clock.h"
#include "platform/text_cut.h"
#include "world/chip.h"
#include "world/joint.h"
#include "world/matrix.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace app {

CNetPlay* g_pNetPlay = nullptr;

namespace {

// (int) of a float without the undefined cases: NaN gives 0, the rest saturates.
int32_t Trunc(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutI32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    PutU16(p, u & 0xFFFF);
    PutU16(p + 2, u >> 16);
}

int32_t GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PutF32(uint8_t* p, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutI32(p, static_cast<int32_t>(u));
}

uint8_t OptionByte(const world::CChip& c)
{
    const int type = c.m_nType;
    int option = Trunc(c.m_fOption) & 0xFF;
    if (world::IsWheelType(type))
        option = ((Trunc(c.m_fEffect * 6.3f + 0.5f) << 2) | option) & 0xFF;
    if (world::IsFrameType(type)) option = c.m_nNoCollision & 0xFF;
    if (type == world::kTypeArm) option = Trunc(c.m_fOption * 0.0002f) & 0xFF;
    if (type == world::kTypeJet) {
        const float power = std::fabs(c.m_fPower);
        if (c.m_fOption != 0.0f)
            option = Trunc(std::min(std::max(0.2f * std::cbrt(power), 0.5f), 25.0f) * 10.0f + 0.5f);
        else
            option = Trunc(std::min(std::fabs(c.m_fPower * 0.0005f), 2.5f) * 50.0f + 0.5f);
    }
    return static_cast<uint8_t>(option);
}

uint8_t TypeByte(const world::CChip& c, float step)
{
    uint8_t type = static_cast<uint8_t>(c.m_nType & 0xFF);
    if (world::IsWheelType(c.m_nType) && c.m_pJoint != nullptr) {
        const world::CVector3 a = world::TransformPoint(c.m_pJoint->m_vAxis, c.m_mRot);
        const world::CVector3 w = c.m_vAngVel;
        const world::CVector3 spin(w.x * a.x, w.y * a.y, w.z * a.z);
        if (spin.Length() > (3.14159265358979f / step) / 3.0f) type |= 0x40;
    }
    if (c.m_nType == world::kTypeJet) {
        if (c.m_fOption != 0.0f) type |= 0x40;
        else if (c.m_fPower < 0.0f) type |= 0x80;
    }
    return type;
}

uint32_t Colour555(float colour)
{
    const int32_t c = Trunc(colour);
    const auto u = static_cast<uint32_t>(c);
    return (((u >> 19) << 10) + (((u >> 8) & 0xF8) << 2) + ((u >> 3) & 0x1F)) & 0xFFFF;
}

} // namespace

NameColour SplitNameColour(const std::string& text)
{
    NameColour out;
    const size_t hash = text.rfind('#');
    if (hash == std::string::npos) {
        out.name = text;
        return out;
    }
    out.name = text.substr(0, hash);
    unsigned int colour = 0;
    if (std::sscanf(text.c_str() + hash + 1, "%x", &colour) == 1) out.colour = colour & 0xFFFFFF;
    return out;
}

std::string JoinNameColour(const std::string& name, uint32_t colour)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%06X", colour & 0xFFFFFF);
    return platform::CutUtf8(name, 24) + suffix;
}

size_t EncodeModelState(const world::CWorld& world, uint8_t* out)
{
    PutU16(out, NET_MODEL_STATE);
    size_t at = 2;
    for (int i = 0; i < world.m_nChips && at + 2 * kNetRecordBytes <= kMaxModelState; ++i) {
        const world::CChip& c = *world.m_apChips[i];
        const world::CChip& top = c.m_pTop != nullptr ? *c.m_pTop : c;
        if (c.m_pParent == nullptr) {
            uint8_t* h = out + at;
            PutU16(h, 0x200 + static_cast<uint32_t>(i));
            PutU16(h + 2, 0);
            PutF32(h + 4, c.m_vPos.x);
            PutF32(h + 8, c.m_vPos.y);
            PutF32(h + 12, c.m_vPos.z);
            at += kNetRecordBytes;
        }
        uint8_t* r = out + at;
        PutU16(r, (static_cast<uint32_t>(c.m_nDir) << 12 | static_cast<uint32_t>(top.m_nSlot)) & 0xFFFF);
        PutU16(r + 2, Colour555(c.m_fColour));
        r[4] = TypeByte(c, world.m_fStep);
        r[5] = OptionByte(c);
        PutU16(r + 6, static_cast<uint32_t>(Trunc((c.m_vPos.x - top.m_vPos.x) * 100.0f)) & 0xFFFF);
        PutU16(r + 8, static_cast<uint32_t>(Trunc((c.m_vPos.y - top.m_vPos.y) * 100.0f)) & 0xFFFF);
        PutU16(r + 10, static_cast<uint32_t>(Trunc((c.m_vPos.z - top.m_vPos.z) * 100.0f)) & 0xFFFF);
        const world::CQuaternion q = c.m_nType == world::kTypeCowl ? c.m_mRot.ToQuaternion() : c.m_qRot;
        r[12] = static_cast<uint8_t>(Trunc(q.x * 100.0f) & 0xFF);
        r[13] = static_cast<uint8_t>(Trunc(q.y * 100.0f) & 0xFF);
        r[14] = static_cast<uint8_t>(Trunc(q.z * 100.0f) & 0xFF);
        r[15] = static_cast<uint8_t>(Trunc(q.w * 100.0f) & 0xFF);
        at += kNetRecordBytes;
    }
    return at;
}

std::string CleanChatText(const uint8_t* text, size_t size)
{
    return platform::BlankControlBytes(
        std::string_view(reinterpret_cast<const char*>(text), std::min(size, kChatLineBytes - 1)));
}

CNetPlay::CNetPlay(CNetSession& net)
    : net_(net), cur_(std::make_unique<std::array<CRemotePlayer, kRemoteSlots>>()),
      prev_(std::make_unique<std::array<CRemotePlayer, kRemoteSlots>>())
{
    sendBuffer_.resize(kMaxModelState);
}

uint32_t CNetPlay::Now() const { return m_pfnNow ? m_pfnNow() : platform::TimeMs(); }

void CNetPlay::Connect()
{
    net_.m_pfnReceive = [this](CNetPlayerContext* c, size_t size, const uint8_t* data) { OnNetReceive(c, size, data); };
    net_.m_pfnCreatePlayer = [this](CNetPlayerContext*) { RefreshPlayerList(); };
    net_.m_pfnDestroyPlayer = [this](CNetPlayerContext*) { RefreshPlayerList(); };
    net_.m_pfnTerminate = [this] { ClearPlayerSlots(); };
}

void CNetPlay::StoreModelState(platform::PlayerId from, size_t size, const uint8_t* data)
{
    // Whole records only, at most 1024 of them, and every header's position a number.
    if ((size - 2) % kNetRecordBytes != 0 || size > kMaxModelState) return;
    for (size_t at = 2; at < size; at += kNetRecordBytes) {
        const uint32_t key = (data[at] | data[at + 1] << 8) & 0xFFF;
        if (key < 0x200) continue;
        for (int k = 0; k < 3; ++k) {
            float v;
            std::memcpy(&v, data + at + 4 + 4 * k, 4);
            if (!std::isfinite(v)) return;
        }
    }
    for (int s = 0; s < kRemoteSlots; ++s) {
        CRemotePlayer& cur = Current(s);
        if (cur.m_idPlayer != from || from == 0) continue;
        Previous(s) = cur;
        std::memcpy(cur.m_abMessage, data + 2, size - 2);
        cur.m_nLength = static_cast<int32_t>(size);
        cur.m_nArrivalTime = Now();
        return;
    }
}

void CNetPlay::OnNetReceive(CNetPlayerContext* context, size_t size, const uint8_t* data)
{
    if (context == nullptr || data == nullptr || size < 2) return;
    const platform::PlayerId from = context->m_idPlayer;
    const unsigned kind = data[0] | data[1] << 8;
    if (kind == NET_MODEL_STATE) {
        StoreModelState(from, size, data);
        return;
    }
    if (kind == NET_PLAYER_LEFT) {
        for (int s = 0; s < kRemoteSlots; ++s)
            if (Current(s).m_idPlayer == from) Current(s).m_nLength = Previous(s).m_nLength = 0;
        return;
    }
    if (!m_bDialogMade) return;
    const std::string name(context->m_szPlayerName, strnlen(context->m_szPlayerName, sizeof context->m_szPlayerName));
    if (kind == NET_CHAT) {
        AppendChatLine(name, CleanChatText(data + 2, size - 2));
        return;
    }
    if (kind < NET_PING || kind > NET_PING_RESULT || size < kPingBytes) return;
    HandlePing(kind, from, name, data);
}

bool CNetPlay::Close(PingBook& book, int32_t t)
{
    const auto it = std::find(book.open.begin(), book.open.end(), t);
    if (it == book.open.end()) return false;
    book.open.erase(it);
    return true;
}

void CNetPlay::HandlePing(unsigned kind, platform::PlayerId from, const std::string& name, const uint8_t* data)
{
    const bool atHost = net_.m_idLocal != 0 && net_.m_idLocal == net_.m_idHost;
    const auto now = static_cast<int32_t>(Now());
    uint8_t reply[kPingBytes] = {};
    std::memcpy(reply, data, kPingBytes);
    if (kind == NET_PING && atHost) {
        PingBook& book = pings_[from];
        const uint32_t clock = static_cast<uint32_t>(now);
        if (clock - book.refilled >= kPingRefillMs) {
            book.allowance = std::min(kPingBurst, book.allowance + static_cast<int>((clock - book.refilled) / kPingRefillMs));
            book.refilled = clock;
        }
        if (book.allowance <= 0) return;
        --book.allowance;
        PutU16(reply, NET_PING_REPLY);
        PutI32(reply + 6, now);
        std::memset(reply + 10, 0, 8);
        book.open.push_back(now);
        if (book.open.size() > static_cast<size_t>(kPingBurst)) book.open.pop_front();
        net_.SendToPlayer(from, reply, sizeof reply, true);
    } else if (kind == NET_PING_REPLY && !atHost && from == net_.m_idHost) {
        if (!Close(pings_[net_.m_idLocal], GetI32(data + 2))) return;
        PutU16(reply, NET_PING_RESULT);
        PutI32(reply + 10, now);
        std::memset(reply + 14, 0, 4);
        net_.SendToPlayer(from, reply, sizeof reply, true);
    } else if (kind == NET_PING_RESULT && atHost) {
        if (!Close(pings_[from], GetI32(data + 6))) return;
        char text[64];
        std::snprintf(text, sizeof text, "%d %d %d %d", GetI32(data + 2), GetI32(data + 6), GetI32(data + 10), now);
        AppendChatLine(name, text);
    }
}

void CNetPlay::RefreshPlayerList()
{
    std::vector<platform::PeerPlayer> players;
    if (net_.Peer() != nullptr) players = net_.Peer()->Players();
    playerLines_.clear();
    std::erase_if(pings_, [&](const auto& book) {
        return std::none_of(players.begin(), players.end(), [&](const platform::PeerPlayer& p) { return p.id == book.first; });
    });
    for (int s = 0; s < kRemoteSlots; ++s) {
        CRemotePlayer& cur = Current(s);
        cur.m_nLength = 0;
        cur.m_idPlayer = 0;
        std::memset(cur.m_szPlayerName, 0, sizeof cur.m_szPlayerName);
        if (static_cast<size_t>(s) >= players.size()) continue;
        cur.m_idPlayer = players[static_cast<size_t>(s)].id;
        const NameColour nc = SplitNameColour(net_.GetPlayerName(cur.m_idPlayer));
        cur.m_nColour = nc.colour;
        const std::string name = platform::CutUtf8(nc.name, sizeof cur.m_szPlayerName - 1);
        std::memcpy(cur.m_szPlayerName, name.data(), name.size());
        char line[64];
        std::snprintf(line, sizeof line, "%06X %c%c%s", cur.m_nColour, cur.m_idPlayer == net_.m_idLocal ? '*' : ' ',
                      cur.m_idPlayer == net_.m_idHost ? 'H' : ' ', cur.m_szPlayerName);
        playerLines_.push_back(line);
    }
}

void CNetPlay::ClearPlayerSlots()
{
    pings_.clear();
    for (int s = 0; s < kRemoteSlots; ++s) {
        Current(s).m_idPlayer = 0;
        Current(s).m_nLength = 0;
    }
    playerLines_.clear();
}

void CNetPlay::SendModelState(const world::CWorld& world, uint32_t now, bool evenIfRecent)
{
    if (net_.m_nPlayers <= 0 || (now - m_nLastSendTime <= kSendIntervalMs && !evenIfRecent)) return;
    m_nLastSendTime = now;
    const size_t size = EncodeModelState(world, sendBuffer_.data());
    net_.SendToAll(sendBuffer_.data(), size, false);
}

void CNetPlay::AppendChatLine(const std::string& name, const std::string& text)
{
    if (!m_bDialogMade) return;
    const platform::LocalTime t = platform::LocalNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", t.month, t.day, t.hour, t.minute, t.second);
    // At most 255 bytes with the line end, which is never cut off.
    chat_[static_cast<size_t>(chatWrite_)] =
        platform::CutUtf8(stamp + SplitNameColour(name).name + ">" + text, kChatLineBytes - 3) + "\r\n";
    if (++chatWrite_ > kChatLines - 1) chatWrite_ = 0;
    if (chatRead_ >= chatWrite_) chatRead_ = chatWrite_ + 1;
    chat_[static_cast<size_t>(chatWrite_)].clear();
}

std::string CNetPlay::ChatLogText() const
{
    std::string out;
    int i = chatRead_ > kChatLines - 1 ? 0 : chatRead_;
    while (i != chatWrite_) {
        out += chat_[static_cast<size_t>(i)];
        if (++i > kChatLines - 1) i = 0;
    }
    return out + "_";
}

void CNetPlay::SendChat(const std::string& typed)
{
    const std::string text = platform::CutUtf8(typed, kChatLineBytes - 1);
    if (text.empty()) return;
    const bool host = net_.m_idLocal == net_.m_idHost;
    std::string logged = text;
    if (text.rfind("&&", 0) != 0 || host || text.rfind("&&1", 0) == 0) {
        std::vector<uint8_t> message(2 + text.size() + 1, 0);
        PutU16(message.data(), NET_CHAT);
        std::memcpy(message.data() + 2, text.data(), text.size());
        if (text.rfind("&&", 0) != 0 || host) net_.SendToAll(message.data(), message.size(), true);
        else net_.SendToPlayer(net_.m_idHost, message.data(), message.size(), true);
    } else if (text.rfind("&&2", 0) == 0) {
        const auto t0 = static_cast<int32_t>(Now());
        uint8_t ping[kPingBytes] = {};
        PutU16(ping, NET_PING);
        PutI32(ping + 2, t0);
        net_.SendToPlayer(net_.m_idHost, ping, sizeof ping, true);
        PingBook& book = pings_[net_.m_idLocal];
        book.open.push_back(t0);
        if (book.open.size() > static_cast<size_t>(kPingBurst)) book.open.pop_front();
        logged = std::to_string(t0);
    }
    AppendChatLine(net_.GetPlayerName(net_.m_idLocal), logged);
}

} // namespace app
