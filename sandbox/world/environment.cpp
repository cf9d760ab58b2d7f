/*
 * Defines the wind and the regulation flags that other code shares.
 */
#include "world/environment.h"

namespace world {

CVector3 g_vWind;
uint8_t g_abRegulation[kRegulationCount] = {1, 1, 1, 1, 1, 1, 1};

} // namespace world
