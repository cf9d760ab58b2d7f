#pragma once
// What the model's chips do of themselves each frame: parts torn off run down on their saved
// power, wheels turn their axles, ARM chips fire shots at what lies ahead, jets push and blow
// exhaust. The random draws of the exhaust belong to the one shared sequence.

#include "world/world.h"

namespace model {

// Wheel torque, jet thrust and ARM force per unit of power: the world's substeps / 6.
float ActuatorFactor(const world::CWorld& world);
// Every chip in creation order, under the regulation flags T (wheels) and J (jets); returns
// the sum of the absolute outputs.
float DriveActuators(world::CWorld& world);

} // namespace model
