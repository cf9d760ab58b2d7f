// The sample faction gives each of the eight players of a game a colour of its own, apart from
// the grey of things without a faction.
#include <cmath>

#include <gtest/gtest.h>

#include "sample_faction/faction_colours.h"

namespace {
float Distance(const sample::Colour& a, const sample::Colour& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
} // namespace

TEST(SampleColours, EveryOneOfEightFactionsHasItsOwn)
{
    // Far enough apart to tell on screen, also when a selected thing is drawn lighter.
    const float apart = 0.3f;
    for (unsigned a = 0; a < 8; ++a) {
        EXPECT_GT(Distance(sample::faction_colour(a), sample::no_faction_colour), apart) << a;
        for (unsigned b = a + 1; b < 8; ++b)
            EXPECT_GT(Distance(sample::faction_colour(a), sample::faction_colour(b)), apart) << a << " " << b;
    }
}
