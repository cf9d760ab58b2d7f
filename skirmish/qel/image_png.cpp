// PNG files through libpng. Errors end the operation with a false result and warnings are
// dropped: the loaders write no messages.

#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "qel/image.h"

namespace qel {

namespace {

// libpng requires that an error handler does not return. The jump lands at the setjmp in read_png
// or write_png, which then returns false.
[[noreturn]] void on_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Passing an empty handler replaces libpng's default one, which prints to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// What a read delivers: 8-bit RGB or RGBA rows, row 0 first.
struct PngRows {
    png_uint_32 width = 0, height = 0;
    int color_type = 0;
    std::vector<png_byte> bytes;
    // Each entry points into bytes, so bytes must not be resized once these are set.
    std::vector<png_bytep> rows;
};

// The libpng calls of a read; false when libpng raised an error. No object with a destructor
// lives in this frame, which libpng's error handler jumps back into.
bool read_png(png_structp png, png_infop info, std::FILE* f, PngRows& out)
{
    // Set before the libpng calls that can raise an error, since the handler needs a place to jump
    // to. The vectors in out belong to the caller's frame, so they are still destroyed normally
    // after a jump.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, Image::MAX_SIDE, Image::MAX_SIDE);
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, color_type, interlace;
    png_get_IHDR(png, info, &w, &h, &depth, &color_type, &interlace, nullptr, nullptr);
    // The side limits alone would let through 32768 x 32768, which is 2^30 pixels against the 2^26
    // allowed.
    if (!Image::acceptable_size(w, h)) return false;

    png_set_strip_16(png);
    png_set_packing(png);
    // Palette entries become RGB, grey of fewer than 8 bits becomes 8 bits, and transparency from
    // a tRNS chunk becomes an alpha channel.
    if (color_type == PNG_COLOR_TYPE_PALETTE || (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    // Grey images become RGB (grey with alpha RGBA) instead of being left out.
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Applies the conversions requested above to info. The colour type and row size must be asked
    // for after this call, as they then describe the converted rows: an opaque grey image 10
    // pixels wide gives RGB rows of 30 bytes.
    png_read_update_info(png, info);

    out.width = w;
    out.height = h;
    out.color_type = png_get_color_type(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    out.bytes.resize(row_bytes * h);
    out.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) out.rows[y] = out.bytes.data() + row_bytes * y;
    png_read_image(png, out.rows.data());
    // Reads on through the closing chunk, so a file cut off just after its pixels fails too.
    png_read_end(png, nullptr);
    return true;
}

// The rows must hold four bytes a pixel, red first. They belong to the caller, so the error jump
// skips no destructor here.
bool write_png(png_structp png, png_infop info, std::FILE* f, png_uint_32 w, png_uint_32 h, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool Image::loadPng(const std::string& name)
{
    clear();
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    PngRows rows;
    const bool ok = info != nullptr && read_png(png, info, f, rows);
    // Reached on success and failure alike; a null argument stands for a struct that could not be
    // created.
    png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(f);
    if (!ok || (rows.color_type != PNG_COLOR_TYPE_RGB && rows.color_type != PNG_COLOR_TYPE_RGB_ALPHA)) return false;

    Image img(rows.width, rows.height);
    const bool alpha = rows.color_type == PNG_COLOR_TYPE_RGB_ALPHA;
    for (png_uint_32 y = 0; y < rows.height; ++y) {
        const png_byte* p = rows.rows[y];
        // The step follows the converted format, three or four bytes, and pixels without alpha
        // become opaque.
        for (png_uint_32 x = 0; x < rows.width; ++x, p += alpha ? 4 : 3)
            img.at(x, y) = rgba(p[0], p[1], p[2], alpha ? p[3] : 255);
    }
    *this = std::move(img);
    return true;
}

bool Image::savePng(const std::string& name) const
{
    if (!writable()) return false;
    std::vector<png_byte> bytes(pixels.size() * 4);
    std::vector<png_bytep> rows(height);
    // Shifting from the low byte up gives red, green, blue, alpha whatever the byte order of the
    // machine.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t px = pixels[i];
        for (int c = 0; c < 4; ++c) bytes[4 * i + c] = static_cast<png_byte>(px >> (8 * c));
    }
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = bytes.data() + std::size_t(y) * width * 4;

    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr && write_png(png, info, f, width, height, rows.data());
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    // Closing writes out what is still buffered, so a full disk may show only here. A file that
    // failed is then removed rather than left half written.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(name.c_str());
    return ok;
}

} // namespace qel
