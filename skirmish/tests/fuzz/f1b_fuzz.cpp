// libFuzzer target of the ".f1b" bitmap font reader.

#include "qel/bitmap_font.h"

#include "fuzz_input_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qel::BitmapFont font;
    font.load(FuzzInputFile(data, size, ".f1b"));
    return 0;
}
