#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qel/random.h"

namespace {
// The generator's next word, undone from its real in [0, 1).
std::uint32_t NextWord() { return static_cast<std::uint32_t>(qel::random_real() * 4294967296.0); }

// The published algorithm, written out: seeding, the twist of all 624 words, tempering.
class ReferenceTwister {
public:
    explicit ReferenceTwister(std::uint32_t seed)
    {
        word_[0] = seed;
        for (std::uint32_t i = 1; i < kN; ++i) word_[i] = 1812433253u * (word_[i - 1] ^ (word_[i - 1] >> 30)) + i;
    }
    std::uint32_t next()
    {
        if (index_ == kN) {
            for (std::uint32_t i = 0; i < kN; ++i) {
                const std::uint32_t y = (word_[i] & 0x80000000u) | (word_[(i + 1) % kN] & 0x7FFFFFFFu);
                word_[i] = word_[(i + 397) % kN] ^ (y >> 1) ^ ((word_[(i + 1) % kN] & 1u) ? 0x9908B0DFu : 0u);
            }
            index_ = 0;
        }
        std::uint32_t y = word_[index_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr std::uint32_t kN = 624;
    std::uint32_t word_[kN];
    std::uint32_t index_ = kN;
};
} // namespace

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

TEST(EngineRandom, WordsFollowTheReferenceGeneratorOverManyRegenerations)
{
    // The published check value: the 10000th word after seed 5489.
    qel::seed_random(5489);
    std::uint32_t word = 0;
    for (int i = 0; i < 10000; ++i) word = NextWord();
    EXPECT_EQ(word, 4123659995u);

    ReferenceTwister published(5489);
    EXPECT_EQ(published.next(), 3499211612u);
    EXPECT_EQ(published.next(), 581869302u);

    // Every word of the written-out algorithm for seeds at the edges and between, over sixteen
    // regenerations of the state.
    for (const std::uint32_t seed : {0u, 1u, 5489u, 19650218u, 0x80000000u, 0xFFFFFFFFu, 20261216u}) {
        ReferenceTwister reference(seed);
        qel::seed_random(seed);
        for (int i = 0; i < 10000; ++i) ASSERT_EQ(NextWord(), reference.next()) << "seed " << seed << ", word " << i;
    }
}
