#include "platform/peer_wire.h"

#include "platform/text_cut.h"

#include <enet/enet.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <algorithm>
#include <random>

namespace platform::wire {

Secret NewSecret()
{
    Secret s{};
    size_t got = 0;
    while (got < s.size()) {
        const ssize_t n = getrandom(s.data() + got, s.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < s.size()) { // no kernel source: the library's, which reads the same device
        std::random_device device;
        for (uint8_t& b : s) b = static_cast<uint8_t>(device());
    }
    return s;
}

Proof ProofOf(const Secret& secret)
{
    static constexpr char kLabel[] = "place";
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, sizeof kLabel - 1, reinterpret_cast<const uint8_t*>(kLabel));
    sha256_update(&ctx, secret.size(), secret.data());
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    Proof p{};
    std::copy_n(digest, p.size(), p.begin());
    return p;
}

std::string Reader::Text(size_t max)
{
    const size_t len = U8();
    if (len > max || !Take(len)) {
        ok_ = false;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(p_ + at_ - len), len);
}

std::string PlayerNameText(Reader& r) { return BlankControlBytes(r.Text(kMaxPlayerNameBytes)); }

std::string_view ShownName(std::string_view name) { return name.substr(0, std::min(name.rfind('#'), name.size())); }

bool NameShows(std::string_view name)
{
    const std::string_view shown = ShownName(name);
    return std::any_of(shown.begin(), shown.end(), [](char c) { return c != ' '; });
}

std::string IpText(uint32_t host)
{
    ENetAddress a{};
    a.host = host;
    char text[64] = {};
    if (enet_address_get_host_ip(&a, text, sizeof text) != 0) return {};
    return text;
}

} // namespace platform::wire
