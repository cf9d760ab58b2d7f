#pragma once
// What the remote players' models, jet flames and markers are drawn from. Each model comes from
// its player's last two model-state messages, blended by the time since the last one arrived;
// markers float over the models in the players' colours, far ones first. These compute what is
// drawn (and the drawing fields of the records) without a device; the passes that draw it are in
// remote_models_pass.h.

#include "app/net_play.h"
#include "world/matrix.h"
#include "world/quaternion.h"

#include <array>
#include <cstdint>
#include <vector>

namespace app {

// Spherical blend from q1 (w 0) toward q0 (w 1), not normalised.
world::CQuaternion QuaternionSlerp(const world::CQuaternion& q1, const world::CQuaternion& q0, float w);
// Mesh index of a chip type code as it comes in a record.
int RemoteMeshOfType(int type);

struct RemoteChipDraw {
    int mesh = 0;
    world::CMatrix4 world;      // without the base transform
    float red = 0, green = 0, blue = 0; // 0..~1 from the 5-bit colour
    bool tyre = false;
    world::CVector3 tyreScale;  // the tyre's own scale, before world
};

struct RemoteFlame {
    world::CMatrix4 world; // rotation and position, without the base transform
    float power = 0;       // negative: reversed
};

// Draws (into out, which is cleared) the chips of one slot and sets its drawing fields.
void PlanRemoteModel(CRemotePlayer& cur, const CRemotePlayer& prev, uint32_t now, bool showCowl, bool showGhost,
                     std::vector<RemoteChipDraw>& out);
// The flames of the plain jets counted in the slot's last plan.
void PlanRemoteJetFlames(const CRemotePlayer& cur, const CRemotePlayer& prev, std::vector<RemoteFlame>& out);

// Where a slot's marker floats and its size, seen from reference.
struct RemoteMarker {
    world::CVector3 pos;
    float size = 0;
};
RemoteMarker MarkerOf(const CRemotePlayer& cur, const world::CVector3& reference);

// qsort comparator of (distance, slot) pairs: the farthest first.
struct DepthSlot {
    float distance;
    int slot;
};
int CompareDepthDescending(const void* a, const void* b);
// The slots far to near by the distance of (marker x, top height + 1.2, marker z) from reference.
std::array<int, kRemoteSlots> MarkerOrder(const CNetPlay& play, const world::CVector3& reference);

} // namespace app
