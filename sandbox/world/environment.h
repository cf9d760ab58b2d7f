#pragma once
// The physics environment shared by the world, the scenario script and the effects: wind,
// the water level and the regulation flags.

#include <cstdint>

#include "world/vector3.h"

namespace world {

// Height of the water surface; nothing changes it.
constexpr float g_fWaterLevel = -0.45f;

// Wind velocity: set by scenarios, zero at start and after a full reset.
extern CVector3 g_vWind;

// The regulation flags, each 0 or 1, all 1 at start, in the order G, A, T, J, U, S, C.
// The application's regulation commands set them; the physics reads the air flag.
enum ERegulation { kRegGravity = 0, kRegAir, kRegTorque, kRegJet, kRegUnbreakable, kRegScript, kRegCamera };
constexpr int kRegulationCount = 7;
extern uint8_t g_abRegulation[kRegulationCount];

} // namespace world
