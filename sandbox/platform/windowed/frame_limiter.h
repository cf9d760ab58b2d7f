#pragma once
// The frame limiter of the run loop: a frame is due when at least limitMs have passed since the
// last one (unsigned difference, so the clock's wrap does no harm); otherwise sleep for the rest.

#include <cstdint>

namespace platform {

struct FrameTiming {
    bool due;
    uint32_t sleepMs;
};
FrameTiming LimitFrame(uint32_t now, uint32_t last, unsigned int limitMs);

} // namespace platform
