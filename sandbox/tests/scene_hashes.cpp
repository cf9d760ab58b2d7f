// Steps generated scenes through the one-chip path and every lane set this processor has and
// prints one line a scene: its seed and the hash of its last frame. Fails (exit 1) when a path
// departs from the one-chip path or a chip's state stops being a number. Runs of this program on
// other processors (or under an emulated one) must print the same lines. Each path steps a world
// of its own in fresh memory, and fresh memory is all 0xFF bytes, as the sanitizer build's heap
// is: a float read before it is written is not a number, which departs or fails the finite check.
//   scene_hashes [scenes] [frames]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "generated_scenes.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"

namespace {

void* Filled(void* p, std::size_t size)
{
    if (p == nullptr) throw std::bad_alloc();
    return std::memset(p, 0xFF, size);
}

// Out of line: inlined into a delete, a free would look paired with the new before it.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

// A world and its pools made anew, as the program makes them.
struct Fresh {
    Fresh()
    {
        world::g_pWorld = w.get();
        world::g_pDustPool = &dust;
        world::g_pSplashPool = &splash;
        world::g_pJetPool = &jet;
        world::g_pBulletPool = &bullets;
    }
    ~Fresh()
    {
        w->ClearChips();
        world::g_pWorld = nullptr;
        world::g_pDustPool = world::g_pSplashPool = world::g_pJetPool = nullptr;
        world::g_pBulletPool = nullptr;
    }
    std::unique_ptr<world::CWorld> w = std::make_unique<world::CWorld>(1.0f / 30, 10);
    world::CParticlePool dust{300}, splash{300}, jet{2000};
    world::CBulletPool bullets{500};
};

} // namespace

void* operator new(std::size_t size) { return Filled(std::malloc(size == 0 ? 1 : size), size); }
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, std::align_val_t align)
{
    const std::size_t a = static_cast<std::size_t>(align);
    return Filled(std::aligned_alloc(a, (size + a - 1) / a * a + (size == 0 ? a : 0)), size);
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

int main(int argc, char** argv)
{
    const int scenes = argc > 1 ? std::atoi(argv[1]) : 8;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 60;
    int failures = 0;
    const std::vector<generated::Path> paths = generated::Paths();
    for (int seed = 1; seed <= scenes; ++seed) {
        const generated::Scene s = generated::MakeScene(static_cast<uint32_t>(seed));
        uint64_t first = 0;
        for (size_t p = 0; p < paths.size(); ++p) {
            const Fresh fresh;
            generated::BumpyLand(*fresh.w, s.seed);
            const generated::Run r = generated::Step(*fresh.w, s, paths[p], frames);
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
    return failures == 0 ? 0 : 1;
}
