/*
 * Turns the POSIX clock, sleep, local time and host name calls into plain values, with a fixed
 * name to fall back on when the host name fails.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace platform {

uint32_t TimeMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Narrowing keeps the low 32 bits; from 4294967290 to 10 the unsigned difference is 16 ms.
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    if (ms == 0) {
        sched_yield();
        return;
    }
    // A signal ends nanosleep early and leaves the unslept rest in left, so each retry sleeps only
    // what remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LocalTime LocalNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000L);
    return t;
}

std::string MachineName()
{
    char buf[256] = {};
    // One byte is held back so that a truncated name still ends in a zero.
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
    std::string name(buf);
    if (const auto dot = name.find('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

} // namespace platform
