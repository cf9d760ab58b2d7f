// libFuzzer target of the log reader: any file is loaded or refused; a refused one leaves the
// world's chips as they were.

#include "model/log_file.h"
#include "world/bullet_pool.h"
#include "world/world.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <string>

namespace {
world::CWorld* g_world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_world = new world::CWorld(1.0f / 30.0f, 10);
    world::g_pWorld = g_world;
    world::CreatePools();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int chips = g_world->m_nChips;
    model::LoadedLog out;
    const model::LogResult r = model::LoadLogFile(*g_world, FuzzInputFile(data, size, ".kxl"), FuzzFolder().string(),
                                                  [](const std::string&) { return true; }, &out);
    if (r == model::kLogFailed && g_world->m_nChips != chips) __builtin_trap();
    return 0;
}
