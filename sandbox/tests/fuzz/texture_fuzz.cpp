// libFuzzer target of the texture reader (PNG, BMP, JPEG and TGA, told apart by their contents):
// a read picture holds exactly width x height pixels within the bound, a refused one leaves the
// picture as it was.

#include "platform/windowed/image_file.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gfx::Image image;
    image.width = 1;
    image.height = 1;
    image.pixels = {0x12345678u};
    std::string why;
    const bool ok = gfx::ReadImage(FuzzInputFile(data, size, ".tex"), image, &why);
    if (ok) {
        std::string unused;
        if (!gfx::ImageSizeAllowed(image.width, image.height, unused)) __builtin_trap();
        if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) __builtin_trap();
    } else if (image.width != 1 || image.height != 1 || image.pixels != std::vector<gfx::Color>{0x12345678u} ||
               why.empty()) {
        __builtin_trap();
    }
    return 0;
}
