// Writes small valid files for the fuzz targets whose formats the project makes no files of:
// BMP and TGA pictures (through the engine's own writers, plus a raw TGA written by hand) and
// ".mqo" models, into <folder>/bmp, <folder>/tga and <folder>/mqo.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_seed_files.h"
#include "qel/i3d/polygon_model.h"
#include "qel/image.h"

namespace {

// width x height pixels: a row of one colour then a gradient, so that run-length coding
// makes both kinds of packet.
qel::Image picture(std::uint32_t width, std::uint32_t height)
{
    qel::Image img(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            img.at(x, y) = y == 0 ? qel::rgba(200, 30, 30, 255)
                                  : qel::rgba(std::uint8_t(x * 40), std::uint8_t(y * 60), 90, std::uint8_t(255 - x));
    return img;
}

// Whether the file reads back as the picture.
bool reads_as(const std::filesystem::path& file, const qel::Image& img)
{
    qel::Image back;
    return back.load(file.string()) && back.width == img.width && back.height == img.height && back.pixels == img.pixels;
}

// Uncompressed 32-bit TGA (type 2), rows top-down, with a two-byte image id.
std::string raw_tga(const qel::Image& img)
{
    std::string b = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t v : {img.width, img.height}) b += {char(v & 0xFF), char(v >> 8)};
    b += {32, 0x28, 'i', 'd'};
    for (std::uint32_t px : img.pixels) b += {char(px >> 16), char(px >> 8), char(px), char(px >> 24)};
    return b;
}

struct SeedModel {
    const char* name;
    unsigned meshes;
    const char* text;
};

const SeedModel kModels[] = {
    {"quad.mqo", 1,
     "Material 1 {\n"
     "\t\"grey\" col(0.500 0.500 0.500 1.000)\n"
     "}\n"
     "Object \"quad\" {\n"
     "\tfacet 59.5\n"
     "\tvertex 4 {\n"
     "\t\t0.0 0.0 0.0\n"
     "\t\t1.0 0.0 0.0\n"
     "\t\t1.0 1.0 0.0\n"
     "\t\t0.0 1.0 0.0\n"
     "\t}\n"
     "\tface 1 {\n"
     "\t\t4 V(0 1 2 3) M(0) UV(0.0 0.0 1.0 0.0 1.0 1.0 0.0 1.0)\n"
     "\t}\n"
     "}\n"},
    {"two.mqo", 2,
     "Object \"tri\" {\n"
     "\tvertex 3 {\n"
     "\t\t0 0 0\n"
     "\t\t2 0 0\n"
     "\t\t0 2 1\n"
     "\t}\n"
     "\tface 2 {\n"
     "\t\t3 V(0 1 2)\n"
     "\t\t3 V(2 1 0) UV(0 0 1 0 0 1)\n"
     "\t}\n"
     "}\n"
     "Object \"points\" {\n"
     "\tvertex 1 {\n"
     "\t\t5 5 5\n"
     "\t}\n"
     "}\n"},
};

} // namespace

int main(int argc, char** argv)
{
    const auto found = SeedFolder(argc, argv);
    if (!found) return 2;
    const std::filesystem::path& folder = *found;
    for (const char* kind : {"bmp", "tga", "mqo"}) std::filesystem::create_directories(folder / kind);
    bool ok = true;
    // Widths 1, 2, 3 and 4 give every row padding of the BMP.
    for (std::uint32_t w = 1; w <= 4; ++w) {
        const qel::Image img = picture(w, w == 1 ? 1 : 3);
        const std::string name = std::to_string(w) + "x" + std::to_string(img.height);
        const std::filesystem::path bmp = folder / "bmp" / (name + ".bmp"), rle = folder / "tga" / (name + "-rle.tga"),
                                    raw = folder / "tga" / (name + "-raw.tga");
        // The BMP keeps no alpha: it reads back with the red byte as alpha.
        qel::Image opaque = img;
        for (std::uint32_t& px : opaque.pixels) px = (px & 0xFFFFFF) | (px & 0xFF) << 24;
        ok = img.saveBmp(bmp.string()) && reads_as(bmp, opaque) && ok;
        ok = img.saveTga(rle.string()) && reads_as(rle, img) && ok;
        ok = WriteSeedFile(raw, raw_tga(img)) && reads_as(raw, img) && ok;
    }
    for (const auto& model : kModels) {
        qel::PolygonModel back;
        const std::filesystem::path file = folder / "mqo" / model.name;
        ok = WriteSeedFile(file, model.text) && back.load(file.string()) && back.meshCount() == model.meshes && ok;
    }
    if (!ok) std::fprintf(stderr, "%s: could not write the seeds into %s\n", argv[0], argv[1]);
    return ok ? 0 : 1;
}
