// libFuzzer target of an image reader (the file suffix, given by the build, picks BMP, TGA or
// PNG): a loaded image holds exactly width x height pixels, a refused one none.

#include "qel/image.h"

#include "fuzz_input_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qel::Image img;
    const bool ok = img.load(FuzzInputFile(data, size, FUZZ_SUFFIX));
    if (img.pixels.size() != std::size_t(img.width) * img.height) __builtin_trap();
    if (!ok && !img.pixels.empty()) __builtin_trap();
    return 0;
}
