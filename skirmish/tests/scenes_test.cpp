// Scene switching and pruning.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/scenes.h"
#include "src/world.h"

namespace {
// Drives Scenes through immediate and deferred switches, with counting callbacks in place of real
// scene set-up. setScene acts at once, while changeScene waits for finishStep. When title was
// entered during the step, finishStep also drops every scene except title and the current one.
struct SceneLog {
    int worlds_made = 0;
    int title_runs = 0;
};

// Both callbacks hold a reference to the log, so it must outlive the returned Scenes.
Scenes MakeScenes(SceneLog& log)
{
    return Scenes([&log] { ++log.worlds_made; return std::make_shared<World>(); }, [&log] { ++log.title_runs; });
}

// The tests compare these lists in order: names come out alphabetically, so "game" precedes
// "title" although title was made first.
std::vector<std::string> Names(const Scenes& s)
{
    std::vector<std::string> out;
    for (const auto& [name, world] : s.all()) out.push_back(name);
    return out;
}
} // namespace

TEST(Scenes, TitleFirstThenSwitchesAtTheEndOfTheStep)
{
    SceneLog log;
    Scenes s = MakeScenes(log);
    EXPECT_EQ(s.getCurrentScene(), nullptr);
    s.setScene("title");
    EXPECT_EQ(log.title_runs, 1);
    World* title = s.getCurrentScene();
    ASSERT_NE(title, nullptr);

    s.changeScene("game");
    EXPECT_EQ(s.getCurrentScene(), title) << "not before the end of the step";
    s.finishStep();
    EXPECT_EQ(s.currentName(), "game");
    EXPECT_EQ(Names(s), (std::vector<std::string>{"game", "title"}));
    EXPECT_EQ(log.worlds_made, 2);

    EXPECT_EQ(s.getScene("nowhere"), nullptr);
    EXPECT_EQ(Names(s).size(), 2u) << "asking for an unknown scene makes none";
}

TEST(Scenes, EnteringTitlePrunesTheOthersAtTheEndOfThatStep)
{
    SceneLog log;
    Scenes s = MakeScenes(log);
    s.setScene("title");
    s.setScene("a");
    s.setScene("b");
    s.changeScene("title");
    s.finishStep();
    EXPECT_EQ(log.title_runs, 2);
    EXPECT_EQ(Names(s), (std::vector<std::string>{"title"}));

    // A switch away from title in the step that entered it keeps the scene it switched to.
    s.setScene("c");
    s.setScene("title");
    s.changeScene("d");
    s.finishStep();
    EXPECT_EQ(s.currentName(), "d");
    // Scene "c" is gone although title is no longer current: entering title is enough to cause the
    // pruning.
    EXPECT_EQ(Names(s), (std::vector<std::string>{"d", "title"}));
    ASSERT_NE(s.getCurrentScene(), nullptr);

    s.clearAll();
    EXPECT_TRUE(s.all().empty());
}
