#pragma once
// The loaded land's globals back to "nothing loaded", for fixtures that load a land or read them.

#include "world/land_loader.h"

inline void ForgetLoadedLand()
{
    world::g_pLandMesh.reset();
    world::g_nLandFaces = 0;
    world::g_nLandChecksum = 0;
}
