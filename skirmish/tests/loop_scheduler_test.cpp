// The loop's three timing modes against a clock the test moves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/loop_scheduler.h"

namespace {

enum Mode { Default, NoWait, FrameSkip };

// Runs passes at the given times; a draw takes draw_ms. One letter a pass: '.' nothing,
// 'u' update, 'd' draw, 'b' both.
std::string Passes(Mode mode, const std::vector<std::uint32_t>& times, std::uint32_t t0 = 0,
                   std::uint32_t draw_ms = 0)
{
    LoopScheduler s;
    s.start(t0);
    std::string out;
    for (std::uint32_t now : times) {
        const LoopPlan p = s.plan(now, mode == NoWait, mode == FrameSkip);
        if (p.draw) s.drawn(now + draw_ms);
        out += p.update ? (p.draw ? 'b' : 'u') : (p.draw ? 'd' : '.');
    }
    return out;
}

std::vector<std::uint32_t> Every(std::uint32_t step, int count, std::uint32_t from = 0)
{
    std::vector<std::uint32_t> t;
    for (int i = 0; i < count; ++i) t.push_back(from + step * i);
    return t;
}

} // namespace

TEST(LoopScheduler, DefaultStepsAndDrawsEvery16ms)
{
    EXPECT_EQ(Passes(Default, Every(4, 13)), "....b...b...b");
    EXPECT_EQ(Passes(Default, {100, 101, 115, 116, 140}), "b..bb");
    // The tick counter wraps.
    EXPECT_EQ(Passes(Default, {4294967290u, 4294967295u, 10, 12}), "b.b.");
}

TEST(LoopScheduler, NoWaitUpdatesEveryPassAndDrawsEvery16ms)
{
    EXPECT_EQ(Passes(NoWait, Every(4, 13)), "uuuubuuubuuub");
    EXPECT_EQ(Passes(NoWait, {20, 20, 20, 36}), "buub");
}

TEST(LoopScheduler, FrameSkipCatchesUpAndDrawsWhenNotBehind)
{
    // A fast machine: one update per due step, each followed by its draw.
    EXPECT_EQ(Passes(FrameSkip, Every(4, 13)), "....b...b...b");
    // The clock jumps 64 ms: four passes of catch-up, drawn once caught up.
    EXPECT_EQ(Passes(FrameSkip, {16, 80, 80, 80, 80, 80}), "buuub.");
}

TEST(LoopScheduler, FrameSkipDrawsAtLeastOnceEvery31PassesThatStayBehind)
{
    // A slow machine: every pass takes 50 ms, so it never catches up.
    const std::string p = Passes(FrameSkip, Every(50, 100, 50));
    std::vector<std::size_t> draws;
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i] == 'u' || p[i] == 'b', true) << "pass " << i << " updates";
        if (p[i] == 'b') draws.push_back(i);
    }
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.front(), 30u) << p;
    for (std::size_t k = 1; k < draws.size(); ++k) EXPECT_EQ(draws[k] - draws[k - 1], 31u) << p;
}

TEST(LoopScheduler, FrameSkipCountsFramesDrawnFromTheClockAfterTheDraw)
{
    // A draw that lasts 40 ms counts the steps it took as drawn: no draw until the clock
    // passes them.
    EXPECT_EQ(Passes(FrameSkip, {16, 32, 48, 64, 80}, 0, 40), "buubu");
}
