#pragma once
// Writes in a child process whose files may grow to a few bytes only, as on a full disk: either
// the write fails (the system's "file too large") or the child is killed at that byte, in the
// middle of the write. The parent then looks at what is left on disk.

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

enum class AtLimit { kWriteFails, kKilled };

// Runs write in a child whose files stop growing at limit bytes. With kWriteFails, true when
// write returned true (it saw its failure as it should); with kKilled, true when the child died
// of the limit's signal.
inline bool WriteWithFileLimit(rlim_t limit, AtLimit at, const std::function<bool()>& write)
{
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, at == AtLimit::kKilled ? SIG_DFL : SIG_IGN);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(3);
        _exit(write() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    if (at == AtLimit::kKilled) return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
