#pragma once
// The drawing meshes by number: a chip's mesh number (CChip::m_nMesh, the chip table's mesh
// column, a log's chip record) selects one; the drawing of effects, balls and markers the
// others. Only drawing looks at them: what a chip does follows from its type.

namespace model {

enum MeshIndex {
    kMeshCore = 0, kMeshChip, kMeshWheel, kMeshRlw, kMeshRudder, kMeshTrim, kMeshAxle, kMeshFrame,
    kMeshWheelFast, kMeshRlwFast, kMeshJet, kMeshFire, kMeshCompass, kMeshCompass2, kMeshWater,
    kMeshCheckPoint, kMeshRudderF, kMeshTrimF, kMeshDust, kMeshSplash, kMeshBall, kMeshWeight,
    kMeshTyre, kMeshCowl0, kMeshCowl1, kMeshCowl2, kMeshCowl3, kMeshCowl4, kMeshCowl5, kMeshJetEffect,
    kMeshArm, kMeshArmFlash, kMeshBullet, kMeshBalloon, kMeshUser, kMeshCount
};

} // namespace model
