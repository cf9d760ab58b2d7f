// Faction plug-ins: loading, registration, release order, objects made by their factories,
// and libraries that are skipped.
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/event.h"
#include "src/plugin_host.h"
#include "src/world.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The folder with the built test plug-ins, given by the build as a macro.
const std::string kPlugins = SKIRMISH_TEST_PLUGINS;

// The game as the test plug-ins use it: registrations go to the host, nothing else is asked.
class FakeGame : public IGame {
public:
    // The host gets the game's own address, so a plug-in's OnLoad calls registerFaction on this
    // object and the call comes straight back to the host's tables.
    PluginHost host{this};

    void registerFaction(const std::string& n, FactionFactory f) override { host.registerFaction(n, f); }
    void registerUnit(const std::string& n, UnitFactory f) override { host.registerUnit(n, f); }
    void registerBuilding(const std::string& n, BuildingFactory f) override { host.registerBuilding(n, f); }
    void registerMaterial(const std::string& n, MaterialFactory f) override { host.registerMaterial(n, f); }
    GameObjectPtr createFaction(const std::string& n) override { return host.createFaction(n); }
    GameObjectPtr createUnit(const std::string& n, GameObjectPtr o) override { return host.createUnit(n, o); }
    GameObjectPtr createBuilding(const std::string& n, GameObjectPtr o) override { return host.createBuilding(n, o); }
    GameObjectPtr createMaterial(const std::string& n) override { return host.createMaterial(n); }
    GameObjectPtr createGroup(IGameObjectIterator* m) override { return host.createGroup(m); }
    // From here on the answers are fixed and empty: no scene, no input, no font, no sound. A
    // plug-in that relied on one of them could not be tested with this game.
    World* getScene(const std::string&) override { return nullptr; }
    World* getCurrentScene() override { return nullptr; }
    void setScene(const std::string&) override {}
    void changeScene(const std::string&) override {}
    bool isDirectionDown(unsigned) override { return false; }
    bool isButtonDown(unsigned) override { return false; }
    int getWindowWidth() override { return 800; }
    int getWindowHeight() override { return 600; }
    void drawQuad(const float*, const float*, const float*, const float*) override {}
    void drawRect(const float*, const float*) override {}
    void drawText(int, int, const std::string&) override {}
    qel::BitmapFont* getSystemFont() override { return nullptr; }
    double getRandom() override { return 0; }
    bool isShiftDown() override { return false; }
    bool isAltDown() override { return false; }
    bool isCtrlDown() override { return false; }
    bool unusedQuery(std::uint32_t) override { return false; }
    bool loadDSO(const std::string& f) override { return host.loadDSO(f); }
    IResourceCache* getResourceCache() override { return nullptr; }
    std::shared_ptr<ISoundPlayer> getSoundPlayer() override { return nullptr; }
    void setSoundPlayer(std::shared_ptr<ISoundPlayer>) override {}
    void quit() override {}
};

struct Captured {
    std::string out, err;
};

// Runs the callable with both output streams redirected and returns what it printed. GoogleTest
// allows one capture of a stream at a time, so calls must not be nested. Checks belong after the
// call, since a failure message printed inside would land in the captured text.
template <class Run>
Captured Capture(Run run)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run();
    Captured c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

} // namespace

TEST(PluginHost, LoadsNamedThenFolderPluginsOnceAndReleasesThemInNameOrder)
{
    FakeGame game;
    // beta named first, then the folder: alpha is found there, beta is not loaded twice.
    const Captured loaded = Capture([&] { game.host.loadAll({kPlugins + "/beta.dso"}, kPlugins); });
    // Name order would put alpha first, so beta coming first shows that the named list goes before
    // the folder.
    EXPECT_LT(loaded.out.find("beta: OnLoad"), loaded.out.find("alpha: OnLoad")) << loaded.out;
    // One unbroken piece of text fixes the order within a load: the file is reported, then OnLoad
    // runs, then the faction it registers is announced.
    EXPECT_NE(loaded.out.find(kPlugins + "/beta.dso loaded.\nbeta: OnLoad\nfaction beta added.\n"), std::string::npos)
        << loaded.out;
    EXPECT_NE(loaded.out.find("alpha: OnLoad\nfaction alpha added.\n"), std::string::npos) << loaded.out;
    EXPECT_EQ(game.host.pluginCount(), 2u);
    // The unit "shared" of the second plug-in is reported with the file name and ignored.
    EXPECT_NE(loaded.err.find("alpha.dso: unit shared is registered already; ignored"), std::string::npos)
        << loaded.err;
    EXPECT_NE(game.createFaction("alpha"), nullptr);
    EXPECT_NE(game.createFaction("beta"), nullptr);
    EXPECT_EQ(game.createFaction("gamma"), nullptr);

    // Another name of a loaded file is the same plug-in.
    const fs::path cwd = fs::current_path();
    // From inside the folder the short names reach the same files as the full paths did, though
    // the strings differ, so a comparison of the text alone would load them again.
    fs::current_path(kPlugins);
    EXPECT_FALSE(game.host.loadDSO("alpha.dso"));
    EXPECT_FALSE(game.loadDSO("./beta.dso"));
    // The working directory belongs to the whole process, so it is put back before other tests use
    // relative paths.
    fs::current_path(cwd);

    const Captured released = Capture([&] { game.host.unloadAll(); });
    // Beta was loaded first, so this order is by name and not the reverse of loading. The exact
    // match also rules out a second release of either.
    EXPECT_EQ(released.out, "alpha: OnRelease\nbeta: OnRelease\n");
    EXPECT_EQ(game.host.pluginCount(), 0u);
    EXPECT_EQ(game.createFaction("alpha"), nullptr) << "the tables go with the libraries";
}

TEST(PluginHost, LibrariesThatCannotServeAreReportedWithTheirNameAndSkipped)
{
    TempDir dir;
    // The file exists and can be read but is no shared library, unlike the missing file in the
    // next case.
    const std::string broken = dir.write("broken.dso", std::vector<char>{'n', 'o', 't', ' ', 'E', 'L', 'F'});
    struct Case {
        std::string file, report;
    };
    const Case cases[] = {
        {broken, broken + ": cannot be loaded"},
        {dir.file("missing.dso"), dir.file("missing.dso") + ": cannot be loaded"},
        {kPlugins + "/no_entry.dso", kPlugins + "/no_entry.dso: function OnLoad() not found; skipped"},
    };
    for (const Case& c : cases) {
        // A new game for each case, so the plug-in count starts at zero.
        FakeGame game;
        // Starts as true so that the false checked below can only come from loadDSO.
        bool loaded = true;
        const Captured out = Capture([&] { loaded = game.host.loadDSO(c.file); });
        EXPECT_FALSE(loaded) << c.file;
        // Only the start of the message is compared; a reason may follow it.
        EXPECT_EQ(out.err.rfind(c.report, 0), 0u) << out.err;
        EXPECT_EQ(out.out, "") << "nothing is said loaded";
        EXPECT_EQ(game.host.pluginCount(), 0u);
        // The game goes on: a good plug-in still loads after it.
        Capture([&] { loaded = game.host.loadDSO(kPlugins + "/alpha.dso"); });
        EXPECT_TRUE(loaded) << c.file;
        // Captured just to keep the plug-in's release line out of the test output.
        Capture([&] { game.host.unloadAll(); });
    }
}

TEST(PluginHost, ObjectsOfAPluginFactoryTakeRealIdsInTheCurrentScene)
{
    FakeGame game;
    Capture([&] { game.host.loadDSO(kPlugins + "/alpha.dso"); });
    {
        // The block ends the world, and the pointer to the made object, before unloadAll below.
        // The faction's code lives in the plug-in library, so destroying it after the library is
        // gone would call code that is no longer mapped.
        World world(&game.host);
        // ToObject below looks ids up in the current scene, so the world has to be made current
        // first.
        set_current_scene_registry(&world);
        boost::intrusive_ptr<CreateEventData> create(new CreateEventData);
        create->kind = CREATE_FACTION;
        // The id is taken before the event is posted, so the test knows which object to look for
        // afterwards.
        create->id = world.newObjectId();
        create->name = "alpha";
        world.postEvent(Event{EVENT_CREATE, 0, 0, 0, create});
        // Looked up straight after posting, with no update between, so the object has to exist by
        // the time postEvent returns.
        const GameObjectPtr made = world.findObject(create->id);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getId(), create->id);
        // The plug-in's own class answers true here, which shows that the call reaches code in the
        // library.
        EXPECT_TRUE(made->isFaction());
        EXPECT_EQ(ToObject(boost::any(create->id)), made) << "ids name objects of the current scene";
        // The world's objects end before it does, and it stops being the current scene.
    }
    EXPECT_EQ(current_scene_registry(), nullptr);
    Capture([&] { game.host.unloadAll(); });
}
