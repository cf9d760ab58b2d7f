/*
 * With a limit of 16 ms and 5 passed, the answer is sleep 11.
 */
#include "platform/windowed/frame_limiter.h"

namespace platform {

FrameTiming LimitFrame(uint32_t now, uint32_t last, unsigned int limitMs)
{
    const uint32_t since = now - last;
    if (since < limitMs) return {false, limitMs - since};
    return {true, 0};
}

} // namespace platform
