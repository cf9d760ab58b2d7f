#pragma once
// Switches the air regulation off for the scope of a test, so that a body feels neither air
// nor water, and back on afterwards.

#include "world/environment.h"

struct AirOff {
    AirOff() { world::g_abRegulation[world::kRegAir] = 0; }
    ~AirOff() { world::g_abRegulation[world::kRegAir] = 1; }
    AirOff(const AirOff&) = delete;
    AirOff& operator=(const AirOff&) = delete;
};
