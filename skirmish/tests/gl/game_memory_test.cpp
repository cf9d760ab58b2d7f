// The game as the program runs it, with the sample faction, stepped and drawn frame after
// frame: the heap it holds must not grow with the frames.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>

#include <SDL.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define SKM_COUNTS_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKM_COUNTS_ASAN_HEAP 1
#endif
#endif
#ifdef SKM_COUNTS_ASAN_HEAP
// The sanitizer's count of the bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "gl_window.h"
#include "require_display.h"
#include "src/game.h"
#include "src/input_events.h"
#include "src/world.h"

namespace fs = std::filesystem;

namespace {

// Bytes the program holds on the heap now, the GL driver's included.
long long HeapBytesInUse()
{
#ifdef SKM_COUNTS_ASAN_HEAP
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// Runs in the program's folder, where the faction and its files are, and goes back after.
struct InProgramFolder {
    InProgramFolder() : was(fs::current_path()) { fs::current_path(fs::path(SKIRMISH_EXE).parent_path()); }
    ~InProgramFolder() { fs::current_path(was); }
    fs::path was;
};

} // namespace

TEST(GameMemory, AGameSteppedForManyFramesHoldsNoMoreHeap)
{
    REQUIRE_DISPLAY();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    InProgramFolder folder;
    Game game;
    // As the program starts: its font and the faction plug-ins of its folder.
    game.start();
    ASSERT_TRUE(game.getScene("title"));
    // The GL driver and the plug-in stay mapped after the game unloads them, so that the leak
    // checker can name what they leave.
    PinLoadedLibraries();
    // Enter on the title starts the sample's game.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            game.updateStep();
            game.drawFrame();
        }
    };
    game.getCurrentScene()->onKey(new KeyEvent(SDL_KEYDOWN, SDLK_RETURN));
    frames(1);
    ASSERT_EQ(game.getCurrentScene(), game.getScene("sample"));
    // Everything the game makes once (models, textures, lists) is made in its first frames.
    frames(120);
    const long long start = HeapBytesInUse();
    // Ten sight passes, each renewing what the player has seen, twice over.
    frames(300);
    const long long middle = HeapBytesInUse();
    frames(300);
    const long long end = HeapBytesInUse();
    std::printf("heap bytes held: %lld after 120 frames, %lld after 420, %lld after 720\n", start, middle, end);
    EXPECT_LT(end - start, 96 * 1024);
}
