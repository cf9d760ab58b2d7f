/*
 * Sends a load or save to the BMP, TGA or PNG code according to the ending of the name, and sets
 * an image's sides and its pixel storage together, so that create and clear leave width x height
 * equal to the pixel count.
 */
#include "qel/image.h"

namespace qel {

namespace {

enum class Format { None, Tga, Bmp, Png };

Format format_of(const std::string& name)
{
    // Without this test size() - 3 would wrap for a shorter name.
    if (name.size() < 3) return Format::None;
    const std::string last = name.substr(name.size() - 3);
    if (last == "tga") return Format::Tga;
    if (last == "bmp") return Format::Bmp;
    if (last == "png") return Format::Png;
    return Format::None;
}

} // namespace

void Image::create(std::uint32_t w, std::uint32_t h)
{
    width = w;
    height = h;
    // The product is taken in size_t, not in 32 bits. Swapping with a fresh vector also gives up
    // the old storage.
    std::vector<std::uint32_t>(std::size_t(w) * h, 0).swap(pixels);
}

void Image::clear()
{
    width = 0;
    height = 0;
    std::vector<std::uint32_t>().swap(pixels);
}

bool Image::load(const std::string& name)
{
    clear();
    switch (format_of(name)) {
    case Format::Tga: return loadTga(name);
    case Format::Bmp: return loadBmp(name);
    case Format::Png: return loadPng(name);
    case Format::None: break;
    }
    return false;
}

bool Image::save(const std::string& name) const
{
    switch (format_of(name)) {
    case Format::Tga: return saveTga(name);
    case Format::Bmp: return saveBmp(name);
    case Format::Png: return savePng(name);
    case Format::None: break;
    }
    return false;
}

} // namespace qel
