#pragma once
// The remote players' passes: their models' chips, the markers over them (far to near from a
// point) and their jet flames, drawn with the meshes from what remote_models.h computes.

#include "world/vector3.h"

namespace gfx {
class Device;
}

namespace app {

// Players of the session (the local one counts); 0 without a session.
int RemotePlayerCount();
void DrawRemoteModels(gfx::Device& device);
void DrawRemoteMarkers(gfx::Device& device, const world::CVector3& from);
void DrawRemoteJetFlames(gfx::Device& device);

} // namespace app
