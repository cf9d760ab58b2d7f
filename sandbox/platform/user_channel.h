#pragma once
// A message channel that only the user's own programs can reach: a Unix datagram socket in a
// folder of the user's runtime folder ($XDG_RUNTIME_DIR/<folder>/) that no one else may open.
// A datagram holds one or more messages (at most kMaxMessages) of two 32-bit little-endian
// numbers each (a code and a value), the form in which an outside program hands things over to
// a running one.

#include "platform/file_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr size_t kMaxChannelMessages = 512;

struct ChannelMessage {
    uint32_t code = 0;
    uint32_t value = 0;
    bool operator==(const ChannelMessage&) const = default;
};

// Whether a channel could be opened; the reason in words when not.
enum class ChannelError { None = 0, Unusable = 1 };
using ChannelResult = FileResult<ChannelError>;

class UserChannel {
public:
    UserChannel() = default;
    ~UserChannel();
    UserChannel(const UserChannel&) = delete;
    UserChannel& operator=(const UserChannel&) = delete;

    // The socket path for folder/name under the runtime folder; empty without one.
    static std::string SocketPath(const std::string& folder, const std::string& name);

    // Makes the folder (mode 0700) and binds the socket. Unusable, with the reason, when there is
    // no runtime folder, or the folder is not the user's own, is a link, or others may enter it.
    ChannelResult Open(const std::string& folder, const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // The messages that arrived since the last call, in order (never waits); a datagram that
    // is not a whole number of messages, or too long, is dropped.
    std::vector<ChannelMessage> Take();

    // Sends the messages (at most kMaxChannelMessages) as one datagram to the channel at path;
    // false when no one listens there.
    static bool Send(const std::string& path, const std::vector<ChannelMessage>& messages);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
