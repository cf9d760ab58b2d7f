#pragma once
// How each of the local world's chips is drawn, computed without a device: the mesh, transform
// and colour by type and option (wheels turning fast, cowl shapes, balloons, tyres), and the jet
// flames and arm flashes. The pass that draws them is chip_drawing_pass; shadows are chip_shadows.

#include "world/matrix.h"
#include "world/vector3.h"

namespace world {
class CChip;
class CWorld;
} // namespace world

namespace app {

// What the drawing reads of the settings and the regulation.
struct ChipDrawSettings {
    bool showCowl = true, showGhost = false, showShadow = true;
    bool textureAlpha = true, backFaces = false;
    bool jetRegulation = true;
};
// From the application's settings and regulation flags.
ChipDrawSettings CurrentChipDrawSettings();
// Whether the settings leave a chip out (cowls hidden, ghosts hidden): neither drawn nor shadowed.
bool ChipSkipped(const world::CChip& chip, const ChipDrawSettings& s);

// Material colour of a chip colour value: red unmasked (may exceed 1), green and blue 0..1.
struct ChipColour {
    float r = 1, g = 1, b = 1;
};
ChipColour ColourOf(float colourValue);

// Turn about y by a quarter turn per direction step (0..3; others: none).
world::CMatrix4 DirectionTurn(int dir);
// Where a chip's mesh is drawn: turned by its direction, stood on its shape's mount (a wheel or
// an axle on its axle, `m_mInitial`), then in its pose. Local and remote chips are placed so.
world::CMatrix4 ChipDrawMatrix(int dir, const world::CMatrix4& mount, const world::CMatrix4& pose);

// Tyre scaling of a wheel with this option and effect; false when no tyre is drawn.
bool TyreScaling(float option, float effect, world::CVector3* scaling);
// Size of a balloon jet's sphere for its power: 0.2 |power|^(1/3), at least 0.5.
float BalloonScale(float power);

struct ChipDrawChoice {
    bool drawn = false;
    int mesh = -1; // index of g_apMeshes; -1 with drawn: the land
    world::CMatrix4 world;
    ChipColour colour;
    bool tyre = false;
    world::CMatrix4 tyreWorld;
};
// The mesh, transform, colour and tyre of a chip of a world with this frame step.
ChipDrawChoice ChooseChipDraw(const world::CChip& chip, const ChipDrawSettings& s, float step);

// A jet flame or arm flash; its flicker turn takes the next shared random number when drawn.
struct ChipEffectChoice {
    enum Kind { kNone, kFlame, kFlash } kind = kNone;
    world::CMatrix4 scaling; // the part of the transform before the flicker turn
    world::CMatrix4 after;   // the part after it
};
ChipEffectChoice ChooseChipEffect(const world::CChip& chip, const world::CWorld& world, const ChipDrawSettings& s);
// The whole transform for the flicker value (rand() % 100).
world::CMatrix4 ChipEffectWorld(const ChipEffectChoice& e, int flicker);

} // namespace app
