// The light slot table: construction and destruction touch no OpenGL state.
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "qel/light.h"

using namespace qel;

TEST(LightSlots, EightSlotsInConstructionOrderAndReuseOfFreedOnes)
{
    std::vector<std::unique_ptr<Light>> lights;
    for (int i = 0; i < 9; ++i) lights.push_back(std::make_unique<Light>());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(light_slot_of(lights[i].get()), GL_LIGHT0 + i);
    EXPECT_EQ(light_slot_of(lights[8].get()), 0u);

    // The remembered answer goes with the slot.
    const Light* third = lights[2].get();
    EXPECT_EQ(light_slot_of(third), GL_LIGHT2);
    lights[2].reset();
    EXPECT_EQ(light_slot_of(third), 0u);
    EXPECT_FALSE(release_light_slot(third));

    lights[2] = std::make_unique<Light>();
    EXPECT_EQ(light_slot_of(lights[2].get()), GL_LIGHT2);
    EXPECT_EQ(light_slot_of(lights[8].get()), 0u);
}

TEST(LightSlots, CopyClaimsItsOwnSlotAndAssignmentKeepsIt)
{
    Light a;
    a.position = vector4(1, 2, 3, 0);
    a.diffuse = color4(0.5f, 0.25f, 0, 1);
    Light b(a);
    EXPECT_NE(light_slot_of(&b), 0u);
    EXPECT_NE(light_slot_of(&b), light_slot_of(&a));
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.diffuse, a.diffuse);

    Light c;
    const unsigned slot = light_slot_of(&c);
    c = a;
    EXPECT_EQ(light_slot_of(&c), slot);
    EXPECT_EQ(c.diffuse, a.diffuse);
}

TEST(LightSlots, DefaultsAndOneLightRoundTrip)
{
    {
        Light l;
        EXPECT_EQ(l.position, vector4(0, 0, 0, 1));
        EXPECT_EQ(l.ambient, color4(0.2f, 0.2f, 0.2f, 1));
        EXPECT_EQ(l.diffuse, color4(0.8f, 0.8f, 0.8f, 1));
        EXPECT_EQ(l.specular, color4(1, 1, 1, 1));
        EXPECT_EQ(light_slot_of(&l), GL_LIGHT0);
    }
    Light next;
    EXPECT_EQ(light_slot_of(&next), GL_LIGHT0);
}
