#pragma once
// Generated inputs take their seed from TestSeed: the fixed seed the test names, or TEST_SEED of
// the environment. The seed is printed, so any failure names the run that replays it:
//   TEST_SEED=1234 <test program> --gtest_filter=<the test>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

inline std::uint32_t TestSeed(std::uint32_t fixed)
{
    const char* text = std::getenv("TEST_SEED");
    const std::uint32_t seed =
        text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : fixed;
    std::printf("seed %u (TEST_SEED=%u replays it)\n", seed, seed);
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}
