// libFuzzer target of the network play messages as a player receives them (model states, chat,
// pings, a player leaving): what is stored for the drawing stays within its record buffer.

#include "app/net_play.h"
#include "app/net_session.h"

#include <cstdint>
#include <memory>

namespace {
app::CNetSession* g_session = nullptr;
app::CNetPlay* g_play = nullptr;
constexpr platform::PlayerId kSender = 7;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_session = new app::CNetSession([]() -> platform::Dialogs* { return nullptr; });
    g_play = new app::CNetPlay(*g_session);
    g_play->m_bDialogMade = true;
    g_play->m_pfnNow = [] { return 1000u; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte says who is host, the rest is the message.
    if (size < 1) return 0;
    g_session->m_idLocal = 1;
    g_session->m_idHost = data[0] & 1 ? 1 : kSender;
    g_play->Current(0).m_idPlayer = kSender;
    app::CNetPlayerContext from;
    from.m_idPlayer = kSender;
    g_play->OnNetReceive(&from, size - 1, data + 1);
    for (int s = 0; s < app::kRemoteSlots; ++s) {
        const app::CRemotePlayer& p = g_play->Current(s);
        if (p.m_nLength < 0 || static_cast<size_t>(p.m_nLength) > app::kMaxModelState) __builtin_trap();
        if (p.Records() > app::kMaxNetRecords) __builtin_trap();
    }
    if (g_play->ChatLogText().empty()) __builtin_trap();
    return 0;
}
