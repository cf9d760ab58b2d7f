// One frame of a skirmish scene: 500 units walking in 50 groups over a 256 x 256 ground with
// scattered obstacles, through the sight pass (every 30th frame), the visibility pass and the
// groups' path plans. Also: closing a world of 16384 units, spread or all on one spot, and the
// memory that factions made and removed leave behind.
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "../skirmish/tests/terrain_file.h"
#include "../skirmish/tests/walker.h"
#include "src/plugin_host.h"

namespace {

struct Scene {
    Scene()
    {
        set_current_scene_registry(&world);
        // 256 x 256 grid points, 10 apart.
        const auto points = terrain_points(256, 256, [](int c, int r) { return 20.0f * std::sin(c * 0.05f) * std::cos(r * 0.04f); });
        const auto bytes = terrain_bytes(0, 0, 2550, 2550, 10, points);
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "skirmish_world_bench.ter";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        world.setTerrain(file.string());
        std::filesystem::remove(file);
        world.setCameraTarget(qel::vector4(1275, 0, 1275, 1));

        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(50, 2500);
        PathFinder& paths = *world.getPathFinder();
        for (int i = 0; i < 400; ++i) paths.occupy(nullptr, qel::vector4(across(random), 0, across(random), 1), 25);
        paths.rebuild();

        for (int f = 0; f < 2; ++f) factions.push_back(new walk::Faction);
        for (auto& f : factions) world.addObject(f);
        world.changePlayerFaction(factions[0]);
        for (int g = 0; g < 50; ++g) {
            // From one side of the ground to the other: every group walks through the run.
            std::uniform_real_distribution<float> near(50, 700), far(1850, 2500);
            const qel::vector4 home(near(random), 0, near(random), 1), goal(far(random), 0, far(random), 1);
            boost::intrusive_ptr<CreateEventData> c(new CreateEventData);
            c->kind = CREATE_GROUP;
            for (int u = 0; u < 10; ++u) {
                boost::intrusive_ptr<walk::Walker> w = new walk::Walker(world, factions[g % 2], 1.0f + 0.1f * float(u));
                world.addObject(w);
                w->place(qel::vector4(home.x + 5.0f * float(u), 0, home.z, 1));
                walkers.push_back(w);
                c->ids.push_back(w->getId());
            }
            c->id = world.newObjectId();
            world.postEvent(Event{EVENT_CREATE, 0, 0, 0, c});
            world.postEvent(Event{EVENT_ACTION, 0, c->id, 0,
                                  new ActionEventData(goal, nullptr, 0, 0)});
        }
    }
    ~Scene() { set_current_scene_registry(nullptr); }

    PluginHost host{nullptr};
    World world{&host};
    std::vector<boost::intrusive_ptr<walk::Faction>> factions;
    std::vector<boost::intrusive_ptr<walk::Walker>> walkers;
};

void WorldUpdate(benchmark::State& state)
{
    Scene scene;
    // The first step plans every group's path.
    scene.world.sendActivation();
    scene.world.update();
    for (auto _ : state) {
        scene.world.sendActivation();
        scene.world.update();
    }
    int walking = 0;
    for (const auto& w : scene.walkers) walking += !w->orders.empty();
    state.counters["walking"] = walking;
    state.SetLabel("500 units in 50 groups, 256 x 256 ground");
}
// 900 frames: shorter than any group's walk at its speed of 1.
BENCHMARK(WorldUpdate)->Unit(benchmark::kMillisecond)->Iterations(900);

void FirstStepWithPathPlans(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene;
        state.ResumeTiming();
        scene.world.sendActivation();
        scene.world.update();
    }
}
BENCHMARK(FirstStepWithPathPlans)->Unit(benchmark::kMillisecond);

// Resident memory of this process in bytes.
double ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096.0;
}

// A world of units on the bench's ground, ended with clear(): what closing a game at the cap of
// created objects costs. Argument 1 puts every unit on one spot.
void CloseAGameOfUnits(benchmark::State& state)
{
    const int units = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        scene->world.clear(); // the bench scene's own units
        std::mt19937 random(11);
        std::uniform_real_distribution<float> across(50, 2500);
        for (int u = 0; u < units; ++u) {
            // Takes its id from the current scene, the bench scene's world.
            boost::intrusive_ptr<walk::Walker> w = new walk::Walker(scene->world, scene->factions[u % 2], 1.0f);
            scene->world.addObject(w);
            w->place(state.range(1) ? qel::vector4(1000, 0, 1000, 1) : qel::vector4(across(random), 0, across(random), 1));
        }
        state.ResumeTiming();
        scene->world.clear();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(1) ? "on one spot" : "spread");
}
BENCHMARK(CloseAGameOfUnits)->Args({16384, 0})->Args({16384, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

// A world filled to a cap of created objects (the game's, or one machine's): the factions and
// the rest units spread over the ground, stepped for a second: the resident memory it takes.
// Run it alone, in a fresh process, for a figure untouched by memory that earlier benchmarks
// freed.
void WorldAtTheCaps(benchmark::State& state)
{
    const std::size_t objects = std::size_t(state.range(0)), factions = std::size_t(state.range(1));
    for (auto _ : state) {
        Scene scene;
        const double before = ResidentBytes();
        std::mt19937 random(13);
        std::uniform_real_distribution<float> across(50, 2500);
        std::vector<boost::intrusive_ptr<walk::Faction>> sides;
        for (std::size_t f = 0; f < factions; ++f) {
            sides.push_back(new walk::Faction);
            scene.world.addObject(sides.back());
        }
        for (std::size_t u = factions; u < objects; ++u) {
            boost::intrusive_ptr<walk::Walker> w = new walk::Walker(scene.world, sides[u % sides.size()], 1.0f);
            scene.world.addObject(w);
            w->place(qel::vector4(across(random), 0, across(random), 1));
            w->orders.push_back(new ActionEventData(qel::vector4(across(random), 0, across(random), 1), nullptr, 0, 0));
        }
        for (int frame = 0; frame < 60; ++frame) {
            scene.world.sendActivation();
            scene.world.update();
        }
        state.counters["objects"] = double(scene.world.objects().size());
        state.SetLabel(objects == World::max_objects ? "the game's caps" : "one machine's caps");
        state.counters["rss_growth_MB"] = (ResidentBytes() - before) / 1e6;
    }
}
BENCHMARK(WorldAtTheCaps)
    ->Args({World::max_objects, World::max_factions})
    ->Args({World::max_objects_per_machine, World::max_factions_per_machine})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Factions made and removed one after the other: the resident memory they leave behind.
void FactionsMadeAndRemoved(benchmark::State& state)
{
    Scene scene;
    const double before = ResidentBytes();
    for (auto _ : state) {
        boost::intrusive_ptr<walk::Faction> f = new walk::Faction;
        scene.world.addObject(f);
        scene.world.removeObject(f);
    }
    state.counters["rss_growth_MB"] = (ResidentBytes() - before) / 1e6;
}
BENCHMARK(FactionsMadeAndRemoved)->Iterations(10000);

} // namespace
