// Steps generated scenes through the one-chip path and every lane set this processor has and
// prints one line a scene: its seed and the hash of its last frame. Fails (exit 1) when a path
// departs from the one-chip path or a chip's state stops being a number. Runs of this program on
// other processors (or under an emulated one) must print the same lines.
//   scene_hashes [scenes] [frames]
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "generated_scenes.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"

int main(int argc, char** argv)
{
    using namespace world;
    const int scenes = argc > 1 ? std::atoi(argv[1]) : 8;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 60;
    auto w = std::make_unique<CWorld>(1.0f / 30, 10);
    CParticlePool dust(300), splash(300), jet(2000);
    CBulletPool bullets(500);
    g_pWorld = w.get();
    g_pDustPool = &dust;
    g_pSplashPool = &splash;
    g_pJetPool = &jet;
    g_pBulletPool = &bullets;
    int failures = 0;
    const std::vector<generated::Path> paths = generated::Paths();
    for (int seed = 1; seed <= scenes; ++seed) {
        const generated::Scene s = generated::MakeScene(static_cast<uint32_t>(seed));
        generated::BumpyLand(*w, s.seed);
        uint64_t first = 0;
        for (size_t p = 0; p < paths.size(); ++p) {
            const generated::Run r = generated::Step(*w, s, paths[p], frames);
            const uint64_t last = r.hashes.empty() ? 0 : r.hashes.back();
            if (p == 0) first = last;
            if (last != first || r.firstNonFinite >= 0) {
                std::fprintf(stderr, "scene %d: %s %s\n", seed, paths[p].name,
                             r.firstNonFinite >= 0 ? "stopped being a number" : "departs from the one-chip path");
                ++failures;
            }
        }
        std::printf("%d %016llx\n", seed, static_cast<unsigned long long>(first));
    }
    std::fprintf(stderr, "%zu paths, widest %s\n", paths.size(), paths.back().name);
    w->ClearChips();
    g_pWorld = nullptr;
    g_pDustPool = g_pSplashPool = g_pJetPool = nullptr;
    g_pBulletPool = nullptr;
    return failures == 0 ? 0 : 1;
}
