// One frame of a skirmish scene: 500 units walking in 50 groups over a 256 x 256 ground with
// scattered obstacles, through the sight pass (every 30th frame), the visibility pass and the
// groups' path plans.
#include <cstdio>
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

} // namespace
