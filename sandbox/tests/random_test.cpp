/*
 * Pins the random generator to exact numbers, both through the shared Srand and Rand pair and
 * through separate LcgRandom objects. Other tests compute their expected values from the draws
 * after seed 0, so a change to the sequence breaks them as well.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

TEST(Random, GoldenSequenceAfterSeedZero)
{
    platform::Srand(0);
    EXPECT_EQ(platform::Rand(), 38);
    EXPECT_EQ(platform::Rand(), 7719);
    EXPECT_EQ(platform::Rand(), 21238);
}

TEST(Random, ReseedRepeatsAndStaysInRange)
{
    platform::Srand(12345);
    int first[64];
    for (int& v : first) {
        v = platform::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::kRandMax);
    }
    platform::Srand(12345);
    for (int v : first) EXPECT_EQ(platform::Rand(), v);

    // An own sequence does not disturb the shared one.
    platform::LcgRandom own(0);
    EXPECT_EQ(own.Next(), 38);
}

TEST(Random, UnseededStartsLikeSeedOne)
{
    platform::LcgRandom one(1);
    EXPECT_EQ(one.Next(), 41);
    EXPECT_EQ(one.Next(), 18467);
}

TEST(Random, FillGivesWhatNextGivesAndEndsInTheSameState)
{
    // The lengths lie below, on and past multiples of 8, so a Fill that works in blocks is checked
    // on its remainders too; 0 must leave the state untouched.
    for (int n : {0, 1, 7, 8, 9, 16, 23}) {
        platform::LcgRandom one(2024 + n), many(2024 + n);
        int drawn[32];
        many.Fill(drawn, n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(drawn[i], one.Next()) << n << " numbers, number " << i;
        // Equal states mean that later draws also agree, whichever way the numbers were taken.
        EXPECT_EQ(many.State(), one.State()) << n << " numbers";
    }
}
