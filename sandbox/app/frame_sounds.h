#pragma once
// The frame's sounds on the MIDI output: the engine note while the actuators drive, and the
// crash drums when the model's tree hits something, loud by its largest impact.

#include <cstdint>

namespace world {
class CWorld;
}

namespace app {

extern bool g_bEngineNoteOn;
extern int32_t g_nCrashCooldown; // frames until the drums may sound again

// On while g_fPowerSum drives, off otherwise.
void PlayEngineNote();
// After the step: the hits of chip 0's tree this frame.
void PlayCrashDrum(const world::CWorld& w);

} // namespace app
