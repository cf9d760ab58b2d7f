/*
 * Passes small batches of code and value pairs between programs over a Unix datagram socket. Open
 * checks the folder, clears away an old socket file and binds; Take then drains what has arrived,
 * and Close removes the socket file. Send needs no open channel, as it makes and closes a socket
 * of its own for each call. A non-negative fd_ is what marks the channel as open.
 */
#include "platform/user_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t kMessageSize = 8;

void PutU32(unsigned char* p, uint32_t v)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool Address(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below includes the ending NUL.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Why the folder is not a folder of this user that no one else may enter, made when it is
// missing; empty when it is one.
std::string NotPrivate(const std::string& folder)
{
    // Makes one level only, so the runtime folder must be there already. A folder that exists goes
    // on to the checks below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "cannot make " + folder + ": " + std::strerror(errno);
    struct stat st {};
    // lstat looks at the name itself, so a link is refused even when it leads to a proper folder.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (st.st_uid != geteuid()) return folder + " belongs to another user";
    // Any group or other permission bit counts: 0750 is refused, 0700 passes.
    if ((st.st_mode & 077) != 0) return folder + " may be opened by other users";
    return {};
}

} // namespace

UserChannel::~UserChannel() { Close(); }

std::string UserChannel::SocketPath(const std::string& folder, const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::string(runtime) + "/" + folder + "/" + name;
}

ChannelResult UserChannel::Open(const std::string& folder, const std::string& name)
{
    Close();
    const auto refused = [](std::string why) { return ChannelResult(ChannelError::Unusable, std::move(why)); };
    const std::string path = SocketPath(folder, name);
    if (path.empty()) return refused("no runtime folder (XDG_RUNTIME_DIR)");
    // Cuts the slash and the name off the end: "/r/app/ctl" with name "ctl" leaves its first 6
    // characters, "/r/app".
    if (std::string why = NotPrivate(path.substr(0, path.size() - name.size() - 1)); !why.empty()) return refused(why);
    sockaddr_un addr;
    if (!Address(path, addr)) return refused("the path " + path + " is too long");
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return refused(std::string("no socket: ") + std::strerror(errno));
    // A socket left by an earlier run is replaced; nothing else is removed.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        close(fd);
        return refused("cannot listen at " + path + ": " + std::strerror(error));
    }
    // Stored only once bind has succeeded, so a failed Open leaves the channel closed, and Close
    // unlinks only a path that this object bound.
    fd_ = fd;
    path_ = path;
    return {};
}

void UserChannel::Close()
{
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    path_.clear();
}

std::vector<ChannelMessage> UserChannel::Take()
{
    std::vector<ChannelMessage> messages;
    if (fd_ < 0) return messages;
    std::vector<unsigned char> buf(kMaxChannelMessages * kMessageSize);
    for (;;) {
        // MSG_TRUNC makes recv return the datagram's full length even when it exceeds the
        // 4096-byte buffer, which is how the size check below notices one that was cut.
        const ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            break; // EAGAIN: nothing more
        }
        const size_t size = static_cast<size_t>(n);
        // Dropped whole: of 12 bytes not even the first message is taken. The loop then goes on
        // with the next datagram.
        if (size == 0 || size > buf.size() || size % kMessageSize != 0) continue;
        for (size_t at = 0; at < size; at += kMessageSize)
            messages.push_back({GetU32(&buf[at]), GetU32(&buf[at + 4])});
    }
    return messages;
}

bool UserChannel::Send(const std::string& path, const std::vector<ChannelMessage>& messages)
{
    sockaddr_un addr;
    if (messages.empty() || messages.size() > kMaxChannelMessages || !Address(path, addr)) return false;
    std::vector<unsigned char> buf(messages.size() * kMessageSize);
    for (size_t i = 0; i < messages.size(); ++i) {
        PutU32(&buf[i * kMessageSize], messages[i].code);
        PutU32(&buf[i * kMessageSize + 4], messages[i].value);
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The socket does not wait, so a full queue at the receiver also gives false.
    const bool sent = sendto(fd, buf.data(), buf.size(), 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
                      static_cast<ssize_t>(buf.size());
    close(fd);
    return sent;
}

} // namespace platform
