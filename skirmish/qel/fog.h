#pragma once
// Linear fog.

#include "qel/vector4.h"

namespace qel {

struct Fog {
    vector4 color{0, 0, 0, 1};
    float start = 0;
    float end = 100;

    // Turns linear fog on with this colour and range.
    void enable() const;
    void disable() const;
};

} // namespace qel
