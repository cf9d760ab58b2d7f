/*
 * Opens a path only when it leads to a regular file, then reads it into a string or hands it out
 * as a stdio stream. Both ways share one open step, which checks the type on the opened
 * descriptor, so the file checked is the file read. The caller owns the returned stream and closes
 * it.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens without waiting for a writer (a pipe), then keeps the descriptor only for a regular file.
int OpenRegular(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        // Set after close, which may change errno itself.
        errno = e;
        return -1;
    }
    // Only the open had to be non-blocking; the reads that follow use the descriptor in blocking
    // mode.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

ReadResult ReadRegularFile(const std::string& path, std::string& text, size_t maxBytes)
{
    text.clear();
    const int fd = OpenRegular(path);
    if (fd < 0) return {ReadError::Unreadable, "cannot open " + path + ": " + std::strerror(errno)};
    char buf[65536];
    while (text.size() < maxBytes) {
        // With maxBytes 70000 the first read asks for 65536 bytes and, once those are in, the next
        // for at most 4464.
        const size_t want = std::min(sizeof buf, maxBytes - text.size());
        const ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Built before close, while errno still holds the reason of the read.
            const ReadResult failed{ReadError::Unreadable, "cannot read " + path + ": " + std::strerror(errno)};
            close(fd);
            text.clear();
            return failed;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return {};
}

FILE* OpenRegularFile(const std::string& path)
{
    const int fd = OpenRegular(path);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

} // namespace platform
