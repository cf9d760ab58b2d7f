#include <vector>

#include <gtest/gtest.h>

#include "qel/random.h"

TEST(EngineRandom, PublishedSequenceForASeedRepeatsAndStaysBelowOne)
{
    qel::seed_random(5489);
    EXPECT_EQ(qel::random_real(), 3499211612.0 / 4294967296.0); // about 0.8147236919
    // Across the regeneration of the 624-word state, equal seeds give equal sequences.
    std::vector<double> first;
    qel::seed_random(20261216);
    for (int i = 0; i < 2000; ++i) first.push_back(qel::random_real());
    qel::seed_random(20261216);
    for (int i = 0; i < 2000; ++i) {
        const double r = qel::random_real();
        ASSERT_EQ(r, first[i]) << i;
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}
