#pragma once
// The scene's environment and effects: the sky's underwater tint and shift, the swaying water
// tiles, the scenario's rings and the course's check points, the particle pools and bullet
// trails as camera-facing billboards, and the dust sound. The computations here need no
// device; the passes that draw them with the meshes are in effects_pass.h.

#include "world/matrix.h"
#include "world/vector3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class MidiOut;
}
namespace world {
class CBulletPool;
class CParticlePool;
} // namespace world
namespace model {
struct CGameCourse;
}
namespace script {
struct CRing;
}

namespace app {

// Light tint factors for an eye at height eyeY: 1 at -3 and above, falling toward 0 below.
world::CVector3 UnderwaterTint(float eyeY);
// How far the sky box sits shifted down with chip 0 at height chipY: -0.001 y within -0.9..0.5.
float SkyShift(float chipY);

// The water tiles: one 600 x 600 tile scaled by 2, in a grid of n x n around the eye's 60-unit
// cell, n from the fog level (which the caller clamps to the range it draws with).
constexpr int kWaterFrames = 180;    // a full swing of the sway
constexpr int kMaxWaterGrid = 8;     // the grid at the largest fog level
int WaterGrid(float fogLevel);
// Tile centres, x outer; at most kMaxWaterGrid^2 (a larger grid is cut to that).
std::vector<world::CVector3> WaterTiles(float fogLevel, const world::CVector3& eye, int waterFrame, float waterLevel);
world::CMatrix4 WaterTileWorld(const world::CVector3& centre);
// The sway counter after a frame; it stays within one swing.
inline int NextWaterFrame(int frame) { return (frame + 1) % kWaterFrames; }

// A ring marker: its world transform and the colour and alpha of its material.
struct MarkerDraw {
    world::CMatrix4 world;
    float colour[4];
};
// Scaling 0.2 r, then the three turns (degrees), then the position.
world::CMatrix4 MarkerWorld(float radius, const float anglesDegrees[3], const world::CVector3& position);
// Every shown ring, in table order: its colour, alpha 0.2 for state 1 and 0.7 for the others.
void CollectRings(const script::CRing* rings, int count, std::vector<MarkerDraw>& out);
// Every check point of a course: the next one blue and strong, the others white and faint.
void CollectCheckPoints(const model::CGameCourse& course, int next, std::vector<MarkerDraw>& out);

// One camera-facing quad of a particle or a bullet's trail.
struct Billboard {
    world::CVector3 position;
    float size = 0;
    float alpha = 0; // the pass turns it into the material's alpha
    float colour[3] = {0, 0, 0};
    int index = 0;
};

// The frame's billboards, in a fixed list shared by the particle and bullet passes: what does
// not fit is left out for the frame.
class BillboardList {
public:
    static constexpr int kCapacity = 5000;
    bool Add(const Billboard& b);
    void Clear() { count_ = 0; }
    int Count() const { return count_; }
    const Billboard& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
    const Billboard* begin() const { return items_.data(); }
    const Billboard* end() const { return items_.data() + count_; }

private:
    std::array<Billboard, kCapacity> items_{};
    int count_ = 0;
};

// Every live particle of a pool: its life (0 or more) as the alpha source, squared for the jet
// pool. Returns the largest life above 0.6, or 0 when there is none.
float CollectParticles(const world::CParticlePool& pool, bool squareLife, BillboardList& out);
// Every live bullet's trail: 8 points seen head-on up to 108 across the view.
void CollectBullets(const world::CBulletPool& pool, const world::CVector3& eye, BillboardList& out);
// Number of trail points of a bullet at pos moving by velocity, seen from eye.
int TrailPoints(const world::CVector3& pos, const world::CVector3& velocity, const world::CVector3& eye);

// Rotation about z by angle, scaling by size, facing the camera (viewRotationInverse: the
// inverse of the view matrix without its translation), at the position.
world::CMatrix4 BillboardWorld(const world::CVector3& position, float size, float angle,
                               const world::CMatrix4& viewRotationInverse);
// The inverse of a view matrix whose translation row is set to zero.
world::CMatrix4 ViewRotationInverse(const world::CMatrix4& view);

// The dust noise on channel 2: its volume follows the loudest dust particle while one lives
// above 0.6, sent only when it changes; otherwise volume 0 is sent every frame.
class DustSound {
public:
    // loudest: CollectParticles' result for the dust pool; midi may be null (no sound).
    void Update(float loudest, platform::MidiOut* midi);
    int Volume() const { return volume_; }
    void Reset() { volume_ = 0; }

private:
    int volume_ = 0;
};
// Volume for the loudest life, kept a MIDI data byte (0..127).
int DustVolume(float loudest);

extern DustSound g_DustSound;
extern int g_nWaterFrame;

} // namespace app
