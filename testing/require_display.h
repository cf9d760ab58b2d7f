#pragma once
// Tests that open a window start with REQUIRE_DISPLAY(): without an X display they fail
// with a clear message instead of crashing inside the window library.
#include <cstdlib>
#include <gtest/gtest.h>

#define REQUIRE_DISPLAY()                                                            \
    do {                                                                             \
        const char* display_ = std::getenv("DISPLAY");                               \
        if (display_ == nullptr || *display_ == '\0')                                \
            FAIL() << "this test needs a display: run it under xvfb-run (./run test)"; \
    } while (0)
