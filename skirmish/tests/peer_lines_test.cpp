// The one bounded path of the lines a peer can cause: each source keeps to its share, the game
// to its own, each spent share is said once, and long lines are cut.
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/peer_lines.h"
#include "test_seed.h"

namespace {

// The sink captures this, so a Collected must stay where it is and outlive the PeerLines that
// writes to it. It takes no lock, so it suits tests that speak from one thread.
struct Collected {
    std::vector<std::string> lines;
    PeerLines::Sink sink()
    {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Counts whole-line matches only, so a notice with anything added to it would not be counted.
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (const std::string& line : lines) n += line == text;
        return n;
    }
};

} // namespace

TEST(PeerLines, EachSourceAndTheGameKeepToTheirShares)
{
    struct Case {
        const char* what;
        std::size_t per_source, per_game;
        std::vector<std::pair<std::string, int>> offered; // source, lines offered in a row
        // A source listed with 0 must have written nothing, as "c" does once the game's share is
        // gone.
        std::map<std::string, std::size_t> kept;          // source: its lines written
        std::vector<std::string> notices;                 // lines saying further lines are dropped
    };
    // In the fourth case "a" writes 2 lines and its third brings its notice. "b" writes 1, which
    // makes 3 for the game, and its second line brings the game's notice. Notices are outside the
    // shares: 3 lines kept and 2 notices make 5 written.
    const std::vector<Case> cases = {
        {"within both shares", 3, 10, {{"a", 3}, {"b", 2}}, {{"a", 3}, {"b", 2}}, {}},
        {"one source over its share", 3, 10, {{"a", 7}, {"b", 1}}, {{"a", 3}, {"b", 1}}, {"a: further lines are dropped"}},
        {"the game over its share",
         5,
         6,
         {{"a", 4}, {"b", 4}, {"c", 4}},
         {{"a", 4}, {"b", 2}, {"c", 0}},
         {"further lines that peers cause are dropped"}},
        {"a source's share spent, then the game's",
         2,
         3,
         {{"a", 5}, {"b", 5}},
         {{"a", 2}, {"b", 1}},
         {"a: further lines are dropped", "further lines that peers cause are dropped"}},
        {"a share of none is a share of one", 0, 10, {{"a", 3}}, {{"a", 1}}, {"a: further lines are dropped"}},
    };
    for (const Case& c : cases) {
        Collected out;
        PeerLines lines(c.per_source, c.per_game, out.sink());
        std::size_t offered = 0;
        for (const auto& [source, n] : c.offered)
            for (int k = 0; k < n; ++k, ++offered) lines.say(source, source + " line " + std::to_string(k));
        std::size_t kept = 0;
        for (const auto& [source, n] : c.kept) {
            std::size_t got = 0;
            // rfind from position 0 tests the start of the line only. The notice "a: further lines
            // are dropped" does not begin with "a line ", so it is not taken for a kept line.
            for (const std::string& line : out.lines) got += line.rfind(source + " line ", 0) == 0;
            EXPECT_EQ(got, n) << c.what << ": " << source;
            kept += n;
        }
        for (const std::string& notice : c.notices) EXPECT_EQ(out.count(notice), 1u) << c.what << ": " << notice;
        // The total leaves no room for a line not listed, such as a notice from a source that was
        // stopped by the game's share alone.
        EXPECT_EQ(out.lines.size(), kept + c.notices.size()) << c.what;
        EXPECT_EQ(lines.written(), out.lines.size()) << c.what;
        // Notices count as written but not as offered: with 10 offered and 3 kept, 7 are dropped
        // however many notices came.
        EXPECT_EQ(lines.dropped(), offered - kept) << c.what;
    }
}

TEST(PeerLines, GeneratedFloodsWriteAtMostTheGamesShareAndOneNoticeEach)
{
    // Many sources, some new at every line, from several threads at once: what is written stays
    // within the shares, whatever the mix.
    const std::uint32_t seed = TestSeed(6901);
    for (int round = 0; round < 8; ++round) {
        std::mt19937 random(seed + std::uint32_t(round));
        // Both shares are at least 1, because a share of none counts as one and would upset the
        // exact comparisons below.
        const std::size_t per_source = 1 + random() % 20, per_game = 1 + random() % 200;
        Collected out;
        std::mutex out_mutex;
        // The sink can run on any of the four threads, so it guards the vector with its own mutex.
        PeerLines lines(per_source, per_game, [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(out_mutex);
            out.lines.push_back(line);
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Drawn here, before the thread starts, because a generator may not be shared between
            // threads without a lock.
            const std::uint32_t thread_seed = std::uint32_t(random());
            threads.emplace_back([&lines, thread_seed] {
                std::mt19937 r(thread_seed);
                for (int k = 0; k < 2000; ++k) {
                    // Mostly a few loud sources, now and then one never seen before.
                    const std::string source =
                        r() % 8 == 0 ? "new " + std::to_string(r()) : "loud " + std::to_string(r() % 4);
                    lines.say(source, source + ": " + std::string(r() % 400, 'x'));
                }
            });
        }
        // After the joins nothing writes to out.lines any more, so it is read below without the
        // mutex.
        for (std::thread& t : threads) t.join();
        std::map<std::string, std::size_t> per;
        std::size_t notices = 0, game_notices = 0;
        for (const std::string& line : out.lines) {
            ASSERT_LE(line.size(), PeerLines::max_line_bytes + 3) << "round " << round;
            // The game's notice has no colon and must be picked out first, or the last branch
            // would count it as a source of its own.
            if (line == "further lines that peers cause are dropped")
                ++game_notices;
            else if (line.find(": further lines are dropped") != std::string::npos)
                ++notices;
            else
                ++per[line.substr(0, line.find(':'))];
        }
        std::size_t kept = 0;
        for (const auto& [source, n] : per) {
            EXPECT_LE(n, per_source) << "round " << round << ": " << source;
            kept += n;
        }
        // About one line in eight has a new source, some 1000 in a round, and each of those may
        // write its first line, which is far more than the largest game share of 200.
        EXPECT_EQ(kept, per_game) << "round " << round; // 8000 lines offered always spend it
        EXPECT_EQ(game_notices, 1u) << "round " << round;
        // A source is cut off only after writing its full share, so with shares of 20 and 100 at
        // most 5 sources can get that far.
        EXPECT_LE(notices, per_game / per_source + 1) << "round " << round;
        EXPECT_EQ(lines.written(), out.lines.size()) << "round " << round;
        // Each offered line is either kept or dropped, which gives 4 times 2000; written() holds
        // the notices on top of that.
        EXPECT_EQ(lines.written() + lines.dropped(), 8000u + notices + game_notices) << "round " << round;
    }
}

TEST(PeerLines, ALongLineIsCut)
{
    Collected out;
    PeerLines lines(10, 10, out.sink());
    // The longest line that passes whole. One byte more is cut back to this length and gets three
    // dots, so a cut line ends up three bytes over the limit.
    const std::string exact(PeerLines::max_line_bytes, 'a');
    lines.say("s", exact);
    lines.say("s", exact + "b");
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0], exact);
    EXPECT_EQ(out.lines[1], exact + "...");
}
