/*
 * Builds model chips from a table of types and joins them to their parents according to a table of
 * sides. MakeChildChip is the main path: it creates the chip, connects it with the joint its type
 * needs and picks its collision points; ApplyChipOption can then reshape the finished chip. New
 * chips are written to g_apChips at index g_nChips, but creation does not move that count. It has
 * to be advanced after each chip that is kept, or the next one takes the same slot.
 */
#include "model/chip_factory.h"

#include <bit>
#include <cstring>

#include "model/mesh_numbers.h"
#include "world/world.h"

namespace model {

using world::CChip;
using world::CVector3;

CChip* g_apChips[kMaxModelChips] = {};
// Also the index of the slot that CreateChipOfType writes next.
int32_t g_nChips = 0;

namespace {

// The axle has a null keyword, so it cannot be found by name and is reached only by its code, as
// the hidden shaft of a wheel.
constexpr ChipTypeInfo kTypes[] = {
    {"CORE", "Core", world::kTypeCore, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshCore, 0.7f, 0.2f, 0.3f, 0.2f, 1.0f, false},
    {"CHIP", "Chip", world::kTypeChip, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshChip, 0.7f, 0.2f, 0.3f, 0.2f, 1.0f, false},
    {"RUDDER", "Rudder", world::kTypeRudder, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshRudder, 0.7f, 0.2f, 0.3f, 0.2f, 1.0f, false},
    {nullptr, "", world::kTypeAxle, world::kShapeCylinder, 0.3f, 0.6f, 0.3f, kMeshAxle, 1.0f, 0.2f, 0.3f, 0.2f, 0.0f, false},
    {"WHEEL", "Wheel", world::kTypeWheel, world::kShapeCylinder, 0.6f, 0.1f, 0.6f, kMeshWheel, 1.3f, 0.01f, 1.5f, 0.9f, 0.05f, false},
    {"RLW", "RLW", world::kTypeRlw, world::kShapeCylinder, 0.6f, 0.1f, 0.6f, kMeshRlw, 1.3f, 0.01f, 1.5f, 0.9f, 0.05f, false},
    {"TRIM", "Trim", world::kTypeTrim, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshTrim, 0.7f, 0.2f, 0.3f, 0.2f, 1.0f, false},
    {"JET", "Jet", world::kTypeJet, world::kShapeCylinder, 0.6f, 0.1f, 0.6f, kMeshJet, 1.3f, 0.2f, 0.3f, 0.1f, 0.0f, false},
    {"WEIGHT", "Weight", world::kTypeWeight, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshWeight, 2.8f, 0.1f, 2.2f, 1.0f, 1.0f, false},
    {"COWL", "Cowl", world::kTypeCowl, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshCowl0, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, false},
    {"ARM", "Arm", world::kTypeArm, world::kShapeBox, 0.6f, 0.1f, 0.6f, kMeshArm, 1.4f, 0.2f, 0.8f, 0.6f, 0.7f, false},
    {"FRAME", "Frame", world::kTypeFrame, world::kShapeBox, 0.6f, 0.05f, 0.6f, kMeshFrame, 0.7f, 0.1f, 0.8f, 0.6f, 0.0f, true},
    {"RUDDERF", "RudderF", world::kTypeRudderF, world::kShapeBox, 0.6f, 0.05f, 0.6f, kMeshRudderF, 0.7f, 0.1f, 0.8f, 0.6f, 0.0f, true},
    {"TRIMF", "TrimF", world::kTypeTrimF, world::kShapeBox, 0.6f, 0.05f, 0.6f, kMeshTrimF, 0.7f, 0.1f, 0.8f, 0.6f, 0.0f, true},
};

// The two attachment points mirror each other: a child on N is joined at z = -0.3 of its parent
// and z = 0.3 of its own, so it lies just beyond the edge. The blank row must stay last, as
// ChipSideOf falls back to it by index; it has N's geometry but side bit 0.
const ChipSide kSides[] = {
    {'N', 2, 1, {0, 0, -0.3f}, {0, 0, 0.3f}, {-1, 0, 0}, {0, 0, 1}},
    {'E', 3, 2, {-0.3f, 0, 0}, {0.3f, 0, 0}, {0, 0, 1}, {1, 0, 0}},
    {'S', 0, 8, {0, 0, 0.3f}, {0, 0, -0.3f}, {1, 0, 0}, {0, 0, -1}},
    {'W', 1, 4, {0.3f, 0, 0}, {-0.3f, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
    {' ', 2, 0, {0, 0, -0.3f}, {0, 0, 0.3f}, {-1, 0, 0}, {0, 0, 1}},
};

// Indexes of the full set kept for a chip on a side, by side bit 1 (N), 2 (E), 4 (W), 8 (S).
constexpr int kSidePoints[4][6] = {{1, 0, 2, 5, 6, 8}, {2, 1, 3, 6, 7, 8}, {0, 3, 1, 4, 5, 8}, {3, 2, 0, 4, 7, 8}};

} // namespace

// The match is exact and case-sensitive; an unknown keyword gives null.
const ChipTypeInfo* FindChipType(const char* keyword)
{
    for (const ChipTypeInfo& t : kTypes)
        if (t.keyword != nullptr && std::strcmp(t.keyword, keyword) == 0) return &t;
    return nullptr;
}

const ChipTypeInfo* ChipTypeByCode(int32_t code)
{
    for (const ChipTypeInfo& t : kTypes)
        if (t.code == code) return &t;
    return nullptr;
}

const ChipSide& ChipSideOf(char letter)
{
    for (const ChipSide& s : kSides)
        if (s.letter == letter) return s;
    return kSides[4];
}

char ChipSideLetter(int32_t code)
{
    // Ordered by side code, which differs from the order of kSides.
    static const char letters[] = {'S', 'W', 'N', 'E'};
    return code >= 0 && code < 4 ? letters[code] : ' ';
}

void AxleMountAngles(int32_t type, int32_t direction, float* ax, float* az)
{
    *ax = *az = 0.0f;
    // Other types keep zero angles, so their shape is not turned against the chip.
    if (type != world::kTypeAxle && !world::IsWheelType(type)) return;
    // The shape's y axis along the side's point in the child, the axis the axle joint turns about.
    switch (direction) {
    case 1: *az = 90.0f; break;  // W: (-1, 0, 0)
    case 3: *az = -90.0f; break; // E: (1, 0, 0)
    case 0: *ax = -90.0f; break; // S: (0, 0, -1)
    default: *ax = 90.0f; break; // N and none: (0, 0, 1)
    }
}

// Uses the same angles that CreateChipOfType passes to AddChip, so the two agree for a given type
// and direction.
world::CMatrix4 ChipMount(int32_t type, int32_t direction)
{
    float ax, az;
    AxleMountAngles(type, direction, &ax, &az);
    return world::CMatrix4::FromMatrix3(world::InitialTurn(ax, 0.0f, az));
}

CChip* CreateChipOfType(world::CWorld& world, int32_t type, int32_t direction)
{
    const ChipTypeInfo* t = ChipTypeByCode(type);
    if (t == nullptr) return nullptr;
    float ax, az;
    AxleMountAngles(type, direction, &ax, &az);
    CChip* chip = world.AddChip(t->shape, false, t->sx, t->sy, t->sz, ax, 0, az);
    if (chip == nullptr) return nullptr;
    // The slot is filled but not yet counted; the caller advances g_nChips once it keeps the chip.
    g_apChips[g_nChips] = chip;
    chip->m_nType = t->code;
    chip->m_nMesh = t->mesh;
    chip->m_nNoShadow = t->oneLessPoint ? 1 : 0;
    // The table value is a factor on the density the chip arrives with, so 0.7 leaves 70% of it.
    if (t->density == 0.0f) chip->m_fDensity = 0.0f;
    else chip->m_fDensity *= t->density;
    chip->Reset();
    // Only the count drops, from 9 to 8 for a set of nine; the last point stays in the array,
    // where UseSidePoints still reads it.
    if (t->oneLessPoint && chip->m_FullPoints.m_nCount > 0) --chip->m_FullPoints.m_nCount;
    chip->m_fE = t->e;
    chip->m_fC = t->c;
    chip->m_fD = t->d;
    chip->m_fDrag = t->drag;
    chip->m_nDir = direction;
    // The core starts 5 units up and has no side, so the direction passed in is overridden. Its
    // position is written directly, which is why the matrices are refreshed.
    if (t->code == world::kTypeCore) {
        chip->m_vPos = CVector3(0, 5, 0);
        chip->m_nDir = 0;
        chip->UpdateMatrices();
    }
    return chip;
}

void UseSidePoints(CChip& chip, int32_t sideBit)
{
    // Zero, a mix of sides or a bit above 8 leaves the chip's point sets as they were.
    if (sideBit == 0 || !std::has_single_bit(static_cast<uint32_t>(sideBit)) || sideBit > 8) return;
    // The bit's position is the row: 4 (W) has two trailing zeros and picks row 2, points 0, 3, 1,
    // 4, 5 and 8.
    const int row = std::countr_zero(static_cast<uint32_t>(sideBit));
    // Index 8 of a frame type lies just past its count (the dropped centre point): read it
    // from the array all the same, as the set is defined by index.
    world::CCollisionPoints set;
    for (int i : kSidePoints[row]) set.Add(chip.m_FullPoints.m_aPoints[i]);
    chip.m_ActivePoints = set;
    chip.m_SidePoints = set;
}

// The value is stored for every type, but only wheels, cowls, arms and frames act on it here.
void ApplyChipOption(CChip& chip, float value)
{
    chip.m_fOption = value;
    switch (chip.m_nType) {
    case world::kTypeWheel:
    case world::kTypeRlw: {
        // The three sizes keep the cylinder's volume: radius squared times width is 0.036 for 0.6
        // and 0.1, for about 0.9 and 0.0444, and for 1.2 and 0.025. Values other than 1 and 2 give
        // the first size.
        float radius = 0.6f, width = 0.1f;
        if (value == 1.0f) {
            radius = std::bit_cast<float>(0x3F666667u);
            width = std::bit_cast<float>(0x3D360B61u);
        } else if (value == 2.0f) {
            radius = 1.2f;
            width = 0.025f;
        }
        float ax, az;
        // The new shape needs the side's mount turn again, taken from the direction stored at
        // creation; without it the wheel would lose its axle direction.
        AxleMountAngles(chip.m_nType, chip.m_nDir, &ax, &az);
        chip.SetShape(world::kShapeCylinder, false, radius, width, radius, ax, 0, az);
        // These replace the table's values for every wheel that gets here, whatever the option.
        chip.m_fE = 0.0f;
        chip.m_fC = 1.0f;
        chip.m_fD = 0.9f;
        // Copied after the reshape, so both sets follow the full set as SetShape leaves it.
        chip.m_ActivePoints = chip.m_SidePoints = chip.m_FullPoints;
        break;
    }
    case world::kTypeCowl:
        if (value == 1.0f) chip.m_nNoShadow = 1;
        if (value == 2.0f) {
            chip.SetShape(world::kShapeCylinder, false, 0.6f, 0.1f, 0.6f, 0, 0, 0);
            chip.m_ActivePoints = chip.m_SidePoints = chip.m_FullPoints;
        }
        break;
    // The option is the energy an arm must reach to fire. FireArm requires a cap above zero, so an
    // arm with option 0 does not shoot.
    case world::kTypeArm: chip.m_fEnergyCap = value; break;
    default:
        if (world::IsFrameType(chip.m_nType) && value == 1.0f) chip.m_nNoCollision = 1;
        break;
    }
}

namespace {

void AdvanceChipCount()
{
    // Held at the last index so that the next write stays inside the array; once full, further
    // chips share the last slot.
    if (++g_nChips >= kMaxModelChips) g_nChips = kMaxModelChips - 1;
}

} // namespace

MadeChild MakeChildChip(world::CWorld& world, CChip& up, int32_t code, const ChipSide& side)
{
    MadeChild made;
    // A wheel becomes two chips: a shaft hinged to the parent like any other child, and the wheel
    // turning on that shaft.
    if (IsWheelType(code)) {
        CChip* shaft = CreateChipOfType(world, world::kTypeAxle, side.code);
        if (shaft == nullptr) return made;
        made.joint = world.ConnectHinge(up, side.parentPoint, *shaft, side.childPoint, side.axis, 0.0f, 1.0f, 0.5f);
        shaft->m_ActivePoints = shaft->m_SidePoints = shaft->m_FullPoints;
        // The shaft has to be counted before the wheel is created, or the wheel would overwrite
        // its slot.
        AdvanceChipCount();
        CChip* chip = CreateChipOfType(world, code, side.code);
        if (chip == nullptr) return made;
        // Both centres coincide, and the turning axis is the side's point in the child, the
        // direction AxleMountAngles gives the shape's y axis.
        made.axle = world.ConnectAxle(*shaft, CVector3(), *chip, CVector3(), side.childPoint, 0.0f);
        chip->m_ActivePoints = chip->m_SidePoints = chip->m_FullPoints;
        made.chip = chip;
    } else {
        CChip* chip = CreateChipOfType(world, code, side.code);
        if (chip == nullptr) return made;
        if (code == world::kTypeCowl) {
            made.joint = world.ConnectFixed(up, side.parentPoint, *chip, side.childPoint, side.axis, 0.0f);
        } else {
            // The hinge axis decides how the part moves: trims use the side's trim axis, rudders
            // the vertical y axis and the rest the side's own axis.
            CVector3 axis = side.axis;
            if (code == world::kTypeTrim || code == world::kTypeTrimF) axis = side.trimAxis;
            if (code == world::kTypeRudder || code == world::kTypeRudderF) axis = CVector3(0, 1, 0);
            made.joint = world.ConnectHinge(up, side.parentPoint, *chip, side.childPoint, axis, 0.0f, 1.0f, 0.5f);
        }
        // These types keep only the points chosen for their side. With side bit 0 they keep the
        // sets they were created with, while the other types use the full set.
        const bool reduced = code == world::kTypeChip || code == world::kTypeFrame || code == world::kTypeWeight || code == world::kTypeCowl;
        if (reduced && side.bit != 0)
            UseSidePoints(*chip, side.bit);
        else if (!reduced)
            chip->m_ActivePoints = chip->m_SidePoints = chip->m_FullPoints;
        made.chip = chip;
    }
    // Checked once for both branches; a wheel needs its joint and its axle. The chip just made is
    // not counted, so its slot is used again by the next one.
    if (made.joint == nullptr || (IsWheelType(code) && made.axle == nullptr)) {
        made.error = 110; // too many children
        made.chip = nullptr;
        return made;
    }
    made.error = 0;
    // Counts the last chip made; for a wheel the shaft was counted earlier, so the pair takes two
    // slots.
    AdvanceChipCount();
    return made;
}

} // namespace model
