#include "platform/replace_file.h"

#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A process of that id still runs (or may: one of another user counts as running).
bool Running(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Removes target's temporary files whose writer no longer runs.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const auto slash = target.rfind('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const long pid = std::strtol(std::string(digits).c_str(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && !Running(pid)) ::unlink(JoinPath(folder, name).c_str());
    }
    ::closedir(dir);
}

// Why the file at target may not be replaced by a plain file; 0 when it may. *existing and
// *mode tell whether it is there and its mode.
int RefusedTarget(const std::string& target, bool* existing, mode_t* mode)
{
    struct stat st {};
    *existing = ::stat(target.c_str(), &st) == 0;
    if (!*existing) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // A file marked read-only stays as it is, also for a user whom the system would let write it.
    if ((st.st_mode & S_IWUSR) == 0) return EACCES;
    if (::access(target.c_str(), W_OK) != 0) return errno;
    *mode = st.st_mode & 07777;
    return 0;
}

} // namespace

std::string TemporaryFileName(const std::string& target, long pid) { return target + ".tmp" + std::to_string(pid); }

std::string FollowLinks(const std::string& path)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf - 1);
        if (n < 0) return at;
        const std::string link(buf, static_cast<size_t>(n));
        at = link.front() == '/' ? link : JoinPath(FolderOf(at), link);
    }
    return at;
}

WriteResult ReplaceFile(const std::string& path, std::string_view text, mode_t mode)
{
    const auto fail = [&](int error) {
        return WriteResult(WriteError::Unwritable, "cannot write " + path + ": " + std::strerror(error));
    };
    const std::string target = FollowLinks(path);
    bool existing = false;
    mode_t keep = 0;
    if (const int refused = RefusedTarget(target, &existing, &keep); refused != 0) return fail(refused);

    RemoveStaleTemporaries(target);
    const std::string temp = TemporaryFileName(target, ::getpid());
    ::unlink(temp.c_str()); // one this process left when a write of it failed
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : mode);
    if (fd < 0) return fail(errno);
    int error = 0;
    if (!WriteAll(fd, text)) error = errno;
    if (error == 0 && existing && ::fchmod(fd, keep) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return fail(error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace platform
