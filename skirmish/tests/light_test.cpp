// The light slot table: construction and destruction touch no OpenGL state.
#include <algorithm>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "light_slots.h"
#include "qel/light.h"

using namespace qel;

class LightSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The probe lights are destroyed when the helper returns, so the listed slots are free
        // again for the test body.
        free = FreeLightSlots();
        // Lights take the first free slot, so the free ones come in ascending order.
        ASSERT_TRUE(std::is_sorted(free.begin(), free.end()));
        // Three is the least the tests need: one indexes free[2], another keeps three lights alive
        // at once. A failed assertion here keeps the test body from running.
        ASSERT_GE(free.size(), 3u) << "other code holds the light slots";
    }
    std::vector<unsigned> free;
};

TEST_F(LightSlots, FreeSlotsInConstructionOrderAndReuseOfFreedOnes)
{
    std::vector<std::unique_ptr<Light>> lights;
    // The bound is inclusive on purpose: it makes one light more than there are free slots, and
    // that last one must get 0.
    for (std::size_t i = 0; i <= free.size(); ++i) lights.push_back(std::make_unique<Light>());
    for (std::size_t i = 0; i < free.size(); ++i) EXPECT_EQ(light_slot_of(lights[i].get()), free[i]);
    Light* const extra = lights.back().get();
    EXPECT_EQ(light_slot_of(extra), 0u);

    // The remembered answer goes with the slot.
    const Light* third = lights[2].get();
    EXPECT_EQ(light_slot_of(third), free[2]);
    lights[2].reset();
    EXPECT_EQ(light_slot_of(third), 0u);
    // The destructor has already given the slot up, so a second release finds nothing and reports
    // false.
    EXPECT_FALSE(release_light_slot(third));

    // The slot was freed by the reset above, before this light is constructed, and is the only
    // free one.
    lights[2] = std::make_unique<Light>();
    EXPECT_EQ(light_slot_of(lights[2].get()), free[2]);
    // A light made while the table was full is not given a slot later, even though one was freed
    // in between.
    EXPECT_EQ(light_slot_of(extra), 0u);
}

TEST_F(LightSlots, AnEmptyTableHandsOutTheEightSlotsInOrder)
{
    // Only meaningful when no other light of the program lives now.
    if (free.size() != 8) GTEST_SKIP() << "other lights hold slots";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(free[std::size_t(i)], unsigned(GL_LIGHT0 + i));
}

TEST_F(LightSlots, CopyClaimsItsOwnSlotAndAssignmentKeepsIt)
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

TEST_F(LightSlots, DefaultsAndOneLightRoundTrip)
{
    {
        // The inner scope ends this light's life, so its slot is free again before the next light
        // is made.
        Light l;
        EXPECT_EQ(l.position, vector4(0, 0, 0, 1));
        EXPECT_EQ(l.ambient, color4(0.2f, 0.2f, 0.2f, 1));
        EXPECT_EQ(l.diffuse, color4(0.8f, 0.8f, 0.8f, 1));
        EXPECT_EQ(l.specular, color4(1, 1, 1, 1));
        EXPECT_EQ(light_slot_of(&l), free[0]);
    }
    Light next;
    EXPECT_EQ(light_slot_of(&next), free[0]);
}
