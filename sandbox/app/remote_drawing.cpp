/*
 * Reads the player count from the global session, or 0 when there is no session object.
 */
#include "app/remote_drawing.h"

#include "app/net_session.h"

namespace app {

int RemotePlayerCount() { return g_pNetSession != nullptr ? g_pNetSession->m_nPlayers : 0; }

// Not drawn yet.
void DrawRemoteModels(gfx::Device&) {}
void DrawRemoteMarkers(gfx::Device&, const world::CVector3&) {}
void DrawRemoteJetFlames(gfx::Device&) {}

} // namespace app
