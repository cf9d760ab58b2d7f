#pragma once
// The light slot table is shared by every light of the test program: tests of slot order take
// the slots that other code leaves free as their starting point.
#include <memory>
#include <vector>

#include "qel/light.h"

// The slots free now, in the order lights made now would take them.
inline std::vector<unsigned> FreeLightSlots()
{
    std::vector<std::unique_ptr<qel::Light>> probes;
    std::vector<unsigned> slots;
    for (;;) {
        probes.push_back(std::make_unique<qel::Light>());
        const unsigned slot = qel::light_slot_of(probes.back().get());
        if (slot == 0) break;
        slots.push_back(slot);
    }
    return slots;
}
