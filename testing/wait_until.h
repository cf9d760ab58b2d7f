#pragma once
// Tests wait for what they need (a connection up, a line in a log, a frame reached) through
// WaitUntil: it asks again and again until the condition holds, within a bound so generous that
// a busy machine only makes a test slower. A test fails by it only when the condition never comes.
#include <chrono>
#include <cstdlib>
#include <thread>

namespace test_wait {

// The bound of every wait: two minutes, or TEST_WAIT_SECONDS of the environment.
inline std::chrono::milliseconds Bound()
{
    const char* text = std::getenv("TEST_WAIT_SECONDS");
    const long seconds = text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 120);
}

} // namespace test_wait

// Calls ready() until it returns true, pausing between calls; false when the bound passed
// first. ready() may do the work the condition needs (service a session, press a key).
template <class Ready>
bool WaitUntil(Ready&& ready, std::chrono::milliseconds pause = std::chrono::milliseconds(1))
{
    const auto end = std::chrono::steady_clock::now() + test_wait::Bound();
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end) return ready();
        std::this_thread::sleep_for(pause);
    }
    return true;
}
