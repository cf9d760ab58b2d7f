// Frames per second of the sandbox's scene render (sky, land, chips, shadows, onboard views)
// on the window's OpenGL, for the default car and a model of about 512 chips, against a frame
// that only clears; and a hash of each scene's pixels after three frames, from several cameras,
// so that two builds can be compared for the picture. Needs a display (run under xvfb-run for the software
// renderer).
//
// The *Work benchmarks draw ten frames after three (the renderer compiles its shaders in the
// first): under valgrind --tool=callgrind --instr-atstart=no only those ten are counted, which
// tells two builds apart on a busy machine where times do not.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/camera.h"
#include "app/device_objects.h"
#include "app/render.h"
#include "model/chip_factory.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "platform/random.h"
#include "platform/windowed/app_framework.h"
#include "world/bullet_pool.h"
#include "world/land_loader.h"
#include "world/world.h"

namespace {

class BenchWindow : public platform::AppFramework {
public:
    BenchWindow()
    {
        creationWidth_ = 640;
        creationHeight_ = 480;
        title_ = "render bench";
    }
};

// A core with four arms of chips: 1 + 4 x 127 chips.
std::string ArmsModel()
{
    std::string arm;
    for (const char* side : {"N", "E", "S", "W"}) {
        std::string chain;
        for (int i = 0; i < 127; ++i) chain += std::string(side) + ":Chip(){";
        chain += std::string(127, '}');
        arm += chain;
    }
    return "Val{} Key{} Body{ Core(){" + arm + "} }";
}

struct Scene {
    BenchWindow window;
    std::unique_ptr<world::CWorld> w;
    bool ready = false;

    // Opens the scene, or marks the benchmark skipped.
    bool Open(benchmark::State& state, const std::string& model)
    {
        if (OpenModel(model)) return true;
        state.SkipWithError("needs a display and the start-up files");
        return false;
    }

    bool OpenModel(const std::string& model)
    {
        if (std::getenv("DISPLAY") == nullptr || window.Create() != 0) return false;
        std::filesystem::current_path(SANDBOX_RESOURCES_DIR);
        if (!app::InitDeviceMeshes(nullptr) || !app::RestoreDeviceState(window.Device(), nullptr)) return false;
        w = std::make_unique<world::CWorld>(1.0f / 30.0f, 10);
        world::g_pWorld = w.get();
        world::CreatePools();
        if (!world::LoadLand(*w, "Land.x")) return false;
        model::ModelResult read;
        if (model.empty()) {
            read = model::LoadModelFile("Basic.txt", false);
        } else {
            model::ModelLexer lex(model);
            read = model::ReadModel(lex, false);
        }
        if (!read || w->m_nChips == 0) return false;
        model::ResetModelAt(*w, 0, 0, 0);
        app::ResetCameraState();
        app::PlaceCameraAt(w->m_apChips[0]->m_vPos);
        w->Step(false); // candidate faces for the shadows
        ready = true;
        return true;
    }
    ~Scene()
    {
        app::DeleteDeviceMeshes();
        model::ClearModelVariables();
        model::g_nChips = 0;
        if (w) world::FreePools();
        world::g_pWorld = nullptr;
    }
};

void Frame(benchmark::State& state, const std::string& model, bool draw)
{
    Scene scene;
    if (!scene.Open(state, model)) return;
    gfx::Device& d = scene.window.Device();
    for (auto _ : state) {
        if (draw) app::RenderScene(d, *scene.w, 30.0f, nullptr);
        else d.Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0, 1.0f);
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["chips"] = scene.w->m_nChips;
}

void ClearOnly(benchmark::State& state) { Frame(state, "", false); }
void DefaultCar(benchmark::State& state) { Frame(state, "", true); }
void ChipArms(benchmark::State& state) { Frame(state, ArmsModel(), true); }
void ChipArmsWithoutShadows(benchmark::State& state)
{
    app::g_Settings.ShowShadowFlag = 0;
    Frame(state, ArmsModel(), true);
    app::g_Settings.ShowShadowFlag = 1;
}

// With RENDER_BENCH_PICTURES naming a folder, each picture is written there as a PPM file
// (name of the benchmark), so that two builds' frames can be compared pixel by pixel.
void SavePicture(const char* name, int width, int height, const std::vector<gfx::Color>& pixels)
{
    const char* folder = std::getenv("RENDER_BENCH_PICTURES");
    if (folder == nullptr || *folder == '\0') return;
        FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (gfx::Color c : pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                      static_cast<unsigned char>(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// A camera the pictures are taken from: a view type, the user's turn and a fog level (the far
// plane), so that sky, land, water, chips, shadows and the heads-up overlap differently.
struct PictureView {
    const char* name;
    int type;
    float pitch, yaw, fog;
};
constexpr PictureView kPictureViews[] = {
    {"Chase", app::kChaseView, 0.0f, 0.0f, 600.0f},         {"Top", app::kTopView, 0.0f, 0.0f, 600.0f},
    {"Onboard", app::kOnboardView, 0.0f, 0.0f, 600.0f},     {"Trackside", app::kTracksideView, 0.0f, 0.0f, 600.0f},
    {"LowTurned", app::kChaseView, -0.45f, 2.4f, 600.0f},   {"NearFog", app::kChaseView, 0.0f, 0.0f, 300.0f},
    {"FarFog", app::kChaseView, 0.3f, -1.2f, 4800.0f},      {"NearFogTurned", app::kBankingView, 0.2f, 3.1f, 300.0f},
};

// The third frame from a fresh start (water frame, random draws) and an FNV-1a hash of its pixels.
void Picture(benchmark::State& state, const char* name, const std::string& model, const PictureView& view)
{
    Scene scene;
    if (!scene.Open(state, model)) return;
    gfx::Device& d = scene.window.Device();
    const float fog = app::g_Settings.FogLevel;
    app::g_Settings.FogLevel = view.fog;
    app::g_nViewType = view.type;
    app::g_fTurnPitch = view.pitch;
    app::g_fTurnYaw = view.yaw;
    uint64_t hash = 0;
    for (auto _ : state) {
        app::ResetFrameState();
        platform::Srand(0);
        for (int f = 0; f < 3; ++f) app::RenderScene(d, *scene.w, 30.0f, nullptr);
        hash = 1469598103934665603ull;
        const std::vector<gfx::Color> pixels = d.ReadPixels(0, 0, d.Width(), d.Height());
        for (gfx::Color c : pixels) hash = (hash ^ c) * 1099511628211ull;
        SavePicture((std::string(name) + view.name).c_str(), d.Width(), d.Height(), pixels);
    }
    app::g_Settings.FogLevel = fog;
    app::ResetCameraState();
    char text[32];
    std::snprintf(text, sizeof text, "pixels %016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(text);
}

void Work(benchmark::State& state, const std::string& model)
{
    Scene scene;
    if (!scene.Open(state, model)) return;
    gfx::Device& d = scene.window.Device();
    for (auto _ : state) {
        for (int f = 0; f < 3; ++f) app::RenderScene(d, *scene.w, 30.0f, nullptr);
        glFinish();
        CALLGRIND_START_INSTRUMENTATION;
        for (int f = 0; f < 10; ++f) {
            app::RenderScene(d, *scene.w, 30.0f, nullptr);
            glFinish();
        }
        CALLGRIND_STOP_INSTRUMENTATION;
    }
}

void DefaultCarWork(benchmark::State& state) { Work(state, ""); }
void ChipArmsWork(benchmark::State& state) { Work(state, ArmsModel()); }
void DefaultCarPicture(benchmark::State& state) { Picture(state, "DefaultCar", "", kPictureViews[0]); }
void ChipArmsPicture(benchmark::State& state) { Picture(state, "ChipArms", ArmsModel(), kPictureViews[0]); }
// The other views, by their index in kPictureViews.
void DefaultCarViewPicture(benchmark::State& state)
{
    Picture(state, "DefaultCar", "", kPictureViews[state.range(0)]);
}
void ChipArmsViewPicture(benchmark::State& state)
{
    Picture(state, "ChipArms", ArmsModel(), kPictureViews[state.range(0)]);
}

} // namespace

BENCHMARK(DefaultCarPicture)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ChipArmsPicture)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultCarViewPicture)->DenseRange(1, std::size(kPictureViews) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ChipArmsViewPicture)->DenseRange(1, std::size(kPictureViews) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DefaultCarWork)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ChipArmsWork)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ClearOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(DefaultCar)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(ChipArms)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(ChipArmsWithoutShadows)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
