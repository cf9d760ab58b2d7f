// libFuzzer target of the ".avx" key-frame reader, as keys and as the cached model sampled into
// frames: every cached frame holds one position per corner.

#include "qel/i3d/animated_model.h"
#include "qel/i3d/cached_animated_model.h"

#include "fuzz_input_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzInputFile(data, size, ".avx");
    qel::AnimatedModel keys;
    keys.load(path);
    qel::CachedAnimatedModel cached;
    if (!cached.load(path)) return 0;
    for (const auto& [name, record] : cached.animations)
        for (const auto& frame : record.frames)
            if (frame.size() != cached.corner_indices.size()) __builtin_trap();
    return 0;
}
