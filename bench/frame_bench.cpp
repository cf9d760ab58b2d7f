// One frame of the sandbox without drawing: the frame move (keys, variables, actuators) and
// the world step, for the default car driving and for a model of 512 chips.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "app/frame_move.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "platform/windowed/dialogs.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/land_loader.h"
#include "world/world.h"

namespace {

// A host without devices, dialogs or network.
class BenchHost : public app::FrameHost {
public:
    // The clock moves 33 ms a call and never reads real time, so a run's times depend only on how
    // often it is asked.
    uint32_t Now() override { return now += 33; }
    void PauseFrames(bool) override {}
    bool InWindow() override { return true; }
    bool SwitchFullscreen() override { return true; }
    void ShowSwitchFailure() override {}
    void ResetDisplay() override {}
    platform::Dialogs& FileDialogs() override { return dialogs; }
    platform::InputDeviceManager* InputDevices() override { return nullptr; }
    void ConfigureInput() override {}
    void ConfigureDisplay() override {}
    model::ModelResult OpenModel(const std::string&) override { return {}; }
    void ShowModelDataDialog() override {}
    void ShowSettingDialog() override {}
    uint32_t now = 0;
    platform::ScriptedDialogs dialogs;
};

// "N" chips nested n deep on side s of their parent.
std::string Chain(const char* side, int n)
{
    // Opens n chips, then closes them all at the end: Chain("S", 2) gives "S:Chip() {S:Chip()
    // {}}", and n = 0 gives an empty string.
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(side) + ":Chip() {";
    return s + std::string(static_cast<size_t>(n), '}');
}

// 512 chips: a spine of 31 with a chain of 7 on either side of each, four driven wheels and a
// tail of 38.
std::string BigModel()
{
    std::string body = "Val { SPEED(default=600, max=1800) }\nKey { }\nBody {\n Core() {\n";
    // The last wheel's brace is left open here and closed by the first character the next line
    // adds; the S chip around it closes only after the 37 chips of the tail.
    body += "  W:Wheel(power=SPEED) { } E:Wheel(power=-SPEED) { }\n  S:Chip() { W:Wheel(power=SPEED) { } E:Wheel(power=-SPEED) {";
    body += " } " + Chain("S", 37) + " }\n";
    std::string spine;
    // Each spine chip stays open after its two side chains, so the next one nests inside it; the
    // 31 braces below close them together.
    for (int i = 0; i < 31; ++i) spine += "N:Chip() { " + Chain("W", 7) + " " + Chain("E", 7) + " ";
    body += "  " + spine + std::string(31, '}') + "\n }\n}\n";
    return body;
}

void RunFrames(benchmark::State& state, const std::string& path, bool driveKey)
{
    world::g_pWorld = new world::CWorld(1.0f / 30.0f, 10);
    world::CreatePools();
    world::CWorld& w = *world::g_pWorld;
    // Sets every regulation first and then clears the unbreakable one; the other way round the
    // loop would set it again.
    for (uint8_t& r : world::g_abRegulation) r = 1;
    world::g_abRegulation[world::kRegUnbreakable] = 0;
    // A land that fails to load leaves the model unread. Either failure skips the benchmark but
    // still reaches the cleanup below.
    if (!world::LoadLand(w, std::string(SANDBOX_RESOURCES_DIR) + "/Land.x") ||
        !model::LoadModelFile(path, false)) {
        state.SkipWithError("no land or model");
    } else {
        model::ResetModelVariables();
        model::ApplyModelVariables();
        model::ResetChipOnLand(w, 0, 0.0f);
        app::ResetFrameMoveState();
        BenchHost host;
        app::CInputState input;
        input.m_abButtonHeld[0] = driveKey ? 1 : 0;
        // Thirty untimed frames, one second of world time at 1/30 s a step, so that the timed ones
        // don't include the model's first contact with the land.
        for (int f = 0; f < 30; ++f) app::FrameMove(host, input);
        for (auto _ : state) app::FrameMove(host, input);
        // Read after the last frame, so it is the number of chips in the world then, not the
        // number in the file.
        state.counters["chips"] = w.m_nChips;
    }
    // Runs on both paths. The library may call a benchmark function several times while it chooses
    // an iteration count, so each call has to leave the globals ready for the next.
    model::ClearModelVariables();
    world::FreePools();
    delete world::g_pWorld;
    world::g_pWorld = nullptr;
}

void DefaultCarFrame(benchmark::State& state)
{
    RunFrames(state, std::string(SANDBOX_RESOURCES_DIR) + "/Basic.txt", true);
}

void BigModelFrame(benchmark::State& state)
{
    // The process id keeps two benchmark runs at the same time from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("frame_bench_" + std::to_string(getpid()) + ".txt")).string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before RunFrames reads it.
    std::ofstream(path) << BigModel();
    RunFrames(state, path, false);
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(DefaultCarFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BigModelFrame)->Unit(benchmark::kMillisecond);
