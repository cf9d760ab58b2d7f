#pragma once
// Millisecond clock, sleeping, local time and the machine's name.

#include <cstdint>
#include <string>

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32: differences are taken unsigned
// (now - then), which stays right across the wrap.
uint32_t TimeMs();

// Sleeps at least ms milliseconds (0 yields the processor).
void SleepMs(uint32_t ms);

struct LocalTime {
    int year = 0, month = 0, day = 0; // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime LocalNow();

// The machine's host name without its domain; "localhost" when it cannot be had.
std::string MachineName();

} // namespace platform
