#include "platform/windowed/image_file.h"

#include "platform/regular_file.h"

#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <stb_image.h>

namespace gfx {

namespace {

struct File {
    FILE* f;
    explicit File(FILE* file) : f(file) {}
    ~File()
    {
        if (f) std::fclose(f);
    }
};

// Widest image accepted: keeps width * height * 4 far from overflow.
constexpr png_uint_32 kMaxSide = 16384;

bool IsPng(const std::string& bytes)
{
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

// A TGA's descriptor bit 0x10 stores each row right to left; the decoder reads it left to right.
bool TgaRightToLeft(const std::string& bytes)
{
    const auto type = bytes.size() >= 18 ? static_cast<unsigned char>(bytes[2]) : 0u;
    const bool tga = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    return tga && (static_cast<unsigned char>(bytes[17]) & 0x10) != 0;
}

// BMP, JPEG and TGA through the image decoder; false with its reason in *why.
bool DecodeOther(const std::string& bytes, Image& image, std::string* why)
{
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &w, &h, &channels)) {
        if (why != nullptr) *why = "no PNG, BMP, JPEG or TGA image";
        return false;
    }
    h = std::abs(h); // a BMP stored from the top down gives its height negated
    if (w <= 0 || h <= 0 || w > static_cast<int>(kMaxSide) || h > static_cast<int>(kMaxSide)) {
        if (why != nullptr) *why = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    stbi_uc* rgba = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
    if (rgba == nullptr) {
        if (why != nullptr) *why = std::string("damaged (") + stbi_failure_reason() + ")";
        return false;
    }
    const bool mirrored = TgaRightToLeft(bytes);
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const stbi_uc* p = rgba + (static_cast<size_t>(y) * w + (mirrored ? w - 1 - x : x)) * 4;
            out.pixels[static_cast<size_t>(y) * w + x] = MakeColor(p[3], p[0], p[1], p[2]);
        }
    stbi_image_free(rgba);
    image = std::move(out);
    return true;
}

} // namespace

bool ReadPng(const std::string& path, Image& image)
{
    File file(platform::OpenRegularFile(path));
    if (!file.f) return false;
    png_byte sig[8];
    if (std::fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8) != 0) return false;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Image out;
    std::vector<png_byte> rgba;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rgba.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const png_byte* p = &rgba[i * 4];
        out.pixels[i] = MakeColor(p[3], p[0], p[1], p[2]);
    }
    image = std::move(out);
    return true;
}

bool ReadImage(const std::string& path, Image& image, std::string* why)
{
    std::string bytes;
    // An uncompressed image of 8192 x 8192 pixels and its header; a longer file is cut and so
    // refused as damaged.
    constexpr size_t kMaxBytes = 8192u * 8192u * 4u + 4096u;
    if (const platform::ReadResult read = platform::ReadRegularFile(path, bytes, kMaxBytes); !read) {
        if (why != nullptr) *why = read.message;
        return false;
    }
    std::string reason;
    const bool read = IsPng(bytes) ? (ReadPng(path, image) || (reason = "a damaged PNG", false))
                                   : DecodeOther(bytes, image, &reason);
    if (!read && why != nullptr) *why = "cannot read " + path + ": " + reason;
    return read;
}

bool WritePng(const std::string& path, const Image& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file.f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Color c = image.pixels[static_cast<size_t>(y) * image.width + x];
            png_byte* p = &row[static_cast<size_t>(x) * 4];
            p[0] = static_cast<png_byte>(c >> 16);
            p[1] = static_cast<png_byte>(c >> 8);
            p[2] = static_cast<png_byte>(c);
            p[3] = static_cast<png_byte>(c >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file.f) == 0;
}

} // namespace gfx
