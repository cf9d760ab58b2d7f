// libFuzzer target of the terrain file as the world takes it (setTerrain lays the path and
// object grids over it): any file is used or refused within bounded time and memory.

#include "src/world.h"

#include "fuzz_input_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World world;
    world.setTerrain(FuzzInputFile(data, size, ".ter"));
    return 0;
}
