#include "app/remote_drawing.h"

namespace app {

// Without network play there is no other player to draw.
int RemotePlayerCount() { return 0; }
void DrawRemoteModels(gfx::Device&) {}
void DrawRemoteMarkers(gfx::Device&, const world::CVector3&) {}
void DrawRemoteJetFlames(gfx::Device&) {}

} // namespace app
