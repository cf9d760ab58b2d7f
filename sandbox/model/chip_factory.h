#pragma once
// The model's chips: the table of chip types and sides, the factory that makes a chip of a
// type, and the OPTION rules.

#include <cstdint>

#include "world/chip.h"
#include "world/vector3.h"

namespace model {

constexpr int kMaxModelChips = 512;

// The model's chips in creation order; the index is the chip number scripts see.
extern world::CChip* g_apChips[kMaxModelChips];
extern int32_t g_nChips;

struct ChipTypeInfo {
    const char* keyword;  // as the model text writes it, upper-case; null for the axle
    const char* title;    // as the writer writes it ("Chip", "RudderF" ...)
    int32_t code;
    int32_t shape;
    float sx, sy, sz;
    int32_t mesh;
    float density; // factor; 0 sets the density to 0
    float e, c, d, drag;
    bool oneLessPoint; // the last collision point is dropped; no shadow
};

// Type by keyword (upper-case) or by code; null when there is none.
const ChipTypeInfo* FindChipType(const char* keyword);
const ChipTypeInfo* ChipTypeByCode(int32_t code);
using world::kTypeAxle;

struct ChipSide {
    char letter;   // 'N', 'E', 'S', 'W'; ' ' for none
    int32_t code;  // direction code stored in the chip
    int32_t bit;   // side bit: which reduced point set a chip on this side keeps
    world::CVector3 parentPoint, childPoint, axis, trimAxis;
};

// Side by its letter ('N', 'E', 'S', 'W'); any other letter gives the side "none".
const ChipSide& ChipSideOf(char letter);
// The letter the writer uses for a direction code (S, W, N, E for 0..3, else ' ').
char ChipSideLetter(int32_t code);

// Makes a chip of the type in the world (g_apChips[g_nChips], g_nChips unchanged); null when the
// type is unknown or the world is full.
world::CChip* CreateChipOfType(world::CWorld& world, int32_t type, int32_t direction);
// Initial angles (degrees about x and z) of a wheel's or axle's shape on a side: they turn the
// cylinder's y axis onto the axle joint's axis, so the wheel stands in its plane and turns about
// its own shape axis (`CChip::ShapeAxis`). Other types get none.
void AxleMountAngles(int32_t type, int32_t direction, float* ax, float* az);
// The initial orientation (`CChip::m_mInitial`) a chip of this type gets on that side.
world::CMatrix4 ChipMount(int32_t type, int32_t direction);
void ApplyChipOption(world::CChip& chip, float value);

using world::IsWheelType;

// A chip made as the model reader makes a child: of type code on side of up (wheels on an axle
// of their own), joined with angle 0, spring 1 and damper 0.5, its collision points set; the
// model's chip count moves past it. null when the world is full (error 111) or up cannot hold
// another joint (error 110).
struct MadeChild {
    world::CChip* chip = nullptr;
    world::CJoint* joint = nullptr; // the joint that holds the chip (for wheels, the axle's)
    world::CJoint* axle = nullptr;  // a wheel's joint on its axle
    int error = 111;
};
MadeChild MakeChildChip(world::CWorld& world, world::CChip& up, int32_t code, const ChipSide& side);
// The six points a CHIP, FRAME, WEIGHT or COWL keeps when placed on a side.
void UseSidePoints(world::CChip& chip, int32_t sideBit);

} // namespace model
