#include "platform/windowed/image_file.h"

#include "platform/regular_file.h"
#include "platform/windowed/bmp_image.h"
#include "platform/windowed/image_bytes.h"
#include "platform/windowed/tga_image.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace gfx {

static_assert(std::endian::native == std::endian::little, "pixels are decoded as B, G, R, A bytes");

namespace {

struct File {
    FILE* f;
    explicit File(FILE* file) : f(file) {}
    ~File()
    {
        if (f) std::fclose(f);
    }
};

using image_bytes::Refuse;

std::string Size(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h) + " pixels"; }

bool IsPng(const std::string& bytes)
{
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

bool IsJpeg(const std::string& bytes)
{
    return bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// --- PNG

// What deflate can make of one byte at best.
constexpr uint64_t kMostInflated = 1032;

// The state of one read, kept out of the frame that calls setjmp: what a jump leaves behind is
// in memory, never in a register.
struct PngRead {
    explicit PngRead(const std::string& b) : bytes(b) {}
    const std::string& bytes;
    size_t at = 8;
    Image out;
    std::vector<png_bytep> rows;
    std::string reason = "a damaged PNG";
};

// Refuses a claimed size before any pixel memory is taken: against the bound, and the filtered
// rows against what the file's compressed bytes can make.
[[gnu::noinline]] bool PngSizeHeld(PngRead& r, png_uint_32 w, png_uint_32 h, size_t rowBytes)
{
    if (!ImageSizeAllowed(w, h, r.reason)) return false;
    if ((static_cast<uint64_t>(rowBytes) + 1) * h <= kMostInflated * r.bytes.size()) return true;
    r.reason = "a damaged PNG (" + Size(w, h) + " in " + std::to_string(r.bytes.size()) + " bytes)";
    return false;
}

// An interlaced picture is decoded whole; a plain one row by row, kept as it comes, so that a file
// that claims more rows than it holds takes memory for those it holds.
[[gnu::noinline]] void PngRows(PngRead& r, png_uint_32 w, png_uint_32 h)
{
    r.out.pixels.resize(static_cast<size_t>(w) * h);
    r.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        r.rows[y] = reinterpret_cast<png_bytep>(r.out.pixels.data() + static_cast<size_t>(y) * w);
}
[[gnu::noinline]] png_bytep NextPngRow(PngRead& r, png_uint_32 w)
{
    const size_t at = r.out.pixels.size();
    r.out.pixels.resize(at + w);
    return reinterpret_cast<png_bytep>(r.out.pixels.data() + at);
}

void ReadPngBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > r->bytes.size() - r->at) png_error(png, "cut short");
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
}

// The reason is set where the read is refused; libpng's own words go nowhere.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

bool RunPng(PngRead& r)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &r, ReadPngBytes);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!PngSizeHeld(r, w, h, png_get_rowbytes(png, info))) png_error(png, "refused");
    // B, G, R, A bytes: the pixels' 0xAARRGGBB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const bool interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected form");
    if (interlaced) {
        PngRows(r, w, h);
        png_read_image(png, r.rows.data());
    } else {
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, NextPngRow(r, w), nullptr);
    }
    png_read_end(png, nullptr);
    r.out.width = static_cast<int>(w);
    r.out.height = static_cast<int>(h);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool DecodePng(const std::string& bytes, Image& image, std::string& why)
{
    PngRead r(bytes);
    if (!RunPng(r)) return Refuse(why, r.reason);
    image = std::move(r.out);
    return true;
}

// --- JPEG

struct JpegRead;

// The decoder's error handler, and where it jumps back to; what it reports to goes with it.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    JpegRead* read;
};
// The decoder hands back the address of pub: the whole is found from it.
static_assert(std::is_standard_layout_v<JpegErrors>);

struct JpegRead {
    explicit JpegRead(const std::string& b) : bytes(b) {}
    JpegErrors errors{{}, {}, this};
    const std::string& bytes;
    Image out;
    std::vector<JSAMPLE> row;
    bool cmyk = false;
    std::string reason;
};

JpegErrors& ErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }
JpegRead& ReadOf(j_common_ptr cinfo) { return *ErrorsOf(cinfo).read; }

[[noreturn]] void OnJpegError(j_common_ptr cinfo)
{
    JpegRead& r = ReadOf(cinfo);
    if (r.reason.empty()) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        r.reason = std::string("a damaged JPEG (") + text + ")";
    }
    std::longjmp(ErrorsOf(cinfo).jump, 1);
}

// Warnings of damaged data are passed over; a file or scan that ends before its last block is
// refused, as no pixels are made up for what it lacks.
void OnJpegMessage(j_common_ptr cinfo, int level)
{
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        ReadOf(cinfo).reason = code == JWRN_JPEG_EOF ? "a damaged JPEG (cut short)"
                                                     : "a damaged JPEG (a scan ends early)";
        OnJpegError(cinfo);
    }
}

// A progressive file goes over all its blocks once a scan: the scans are bounded.
constexpr int kMostScans = 500;

void OnJpegProgress(j_common_ptr common)
{
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMostScans) {
        ReadOf(common).reason = "a JPEG of more than " + std::to_string(kMostScans) + " scans";
        OnJpegError(common);
    }
}

// Whether the scans that first code each component's blocks (every block takes a bit at least)
// have the bytes for them, and every component has such a scan: walks the markers after the
// frame header without decoding anything.
bool JpegScansHold(const std::string& bytes, const jpeg_decompress_struct& cinfo)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    auto component = [&](int id) -> const jpeg_component_info* {
        for (int i = 0; i < cinfo.num_components; ++i)
            if (cinfo.comp_info[i].component_id == id) return &cinfo.comp_info[i];
        return nullptr;
    };
    // A marker, but a restart or a stuffed zero, ends a scan's coded bytes.
    auto endsScan = [&](size_t i) {
        return b[i] == 0xFF && i + 1 < size && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7);
    };
    uint32_t covered = 0; // components by their place in the frame
    size_t at = 2;
    while (at + 1 < size) {
        if (b[at] != 0xFF) {
            ++at; // stray bytes between markers, which the decoder passes over
            continue;
        }
        const unsigned char marker = b[at + 1];
        at += 2;
        if (marker == 0xD9) break;
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            if (marker == 0xFF) --at;
            continue;
        }
        if (at + 2 > size) break;
        const size_t length = b[at] << 8 | b[at + 1];
        if (length < 2 || at + length > size) break;
        if (marker != 0xDA) {
            at += length;
            continue;
        }
        // A scan: its components, then its coded bytes up to the next marker but a restart.
        const size_t count = length >= 3 ? b[at + 2] : 0;
        if (length < 6 + 2 * count) break;
        const unsigned char first = b[at + 3 + 2 * count], refining = b[at + 5 + 2 * count] >> 4;
        uint64_t blocks = 0;
        uint32_t in = 0;
        for (size_t i = 0; i < count; ++i)
            if (const jpeg_component_info* c = component(b[at + 3 + 2 * i])) {
                blocks += static_cast<uint64_t>(c->width_in_blocks) * c->height_in_blocks;
                in |= 1u << (c - cinfo.comp_info);
            }
        at += length;
        uint64_t coded = 0;
        for (; at < size && !endsScan(at); ++at) ++coded;
        if (first == 0 && refining == 0 && coded * 8 >= blocks) covered |= in;
    }
    return covered == (1u << cinfo.num_components) - 1;
}

// Refuses a claimed size before any pixel memory is taken: against the bound, and against the
// coded bytes there are.
[[gnu::noinline]] bool JpegSizeHeld(JpegRead& r, const jpeg_decompress_struct& cinfo)
{
    const uint64_t w = cinfo.image_width, h = cinfo.image_height;
    if (cinfo.arith_code) {
        r.reason = "an arithmetic-coded JPEG";
        return false;
    }
    if (!ImageSizeAllowed(w, h, r.reason)) return false;
    if (JpegScansHold(r.bytes, cinfo)) return true;
    r.reason = "a damaged JPEG (its scans do not hold " + Size(w, h) + ")";
    return false;
}

// As PIL turns the inverted CMYK of such files into RGB.
Color FromCmyk(const JSAMPLE* p)
{
    const int k = p[3];
    auto channel = [k](int stored) {
        const int t = (255 - stored) * k + 128;
        return k - (((t >> 8) + t) >> 8);
    };
    return MakeColor(255, channel(p[0]), channel(p[1]), channel(p[2]));
}

// Rows are kept as they are decoded: a file that claims more rows than it holds takes memory for
// those it holds.
[[gnu::noinline]] JSAMPROW JpegRow(JpegRead& r, size_t w)
{
    r.row.resize(w * 4);
    return r.row.data();
}
[[gnu::noinline]] void KeepJpegRow(JpegRead& r, size_t w)
{
    const size_t at = r.out.pixels.size();
    r.out.pixels.resize(at + w);
    if (r.cmyk) {
        for (size_t x = 0; x < w; ++x) r.out.pixels[at + x] = FromCmyk(&r.row[x * 4]);
    } else {
        std::memcpy(r.out.pixels.data() + at, r.row.data(), w * 4);
    }
}

bool RunJpeg(JpegRead& r)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&r.errors.pub);
    r.errors.pub.error_exit = OnJpegError;
    r.errors.pub.emit_message = OnJpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = OnJpegProgress;
    if (setjmp(r.errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(r.bytes.data()), r.bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (!JpegSizeHeld(r, cinfo)) std::longjmp(r.errors.jump, 1);
    r.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // B, G, R, A bytes: the pixels' 0xAARRGGBB.
    cinfo.out_color_space = r.cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    JSAMPROW row = JpegRow(r, cinfo.output_width);
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, &row, 1);
        KeepJpegRow(r, cinfo.output_width);
    }
    r.out.width = static_cast<int>(cinfo.output_width);
    r.out.height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool DecodeJpeg(const std::string& bytes, Image& image, std::string& why)
{
    JpegRead r(bytes);
    if (!RunJpeg(r)) return Refuse(why, r.reason);
    image = std::move(r.out);
    return true;
}

// The most bytes a file read may hold: the largest picture uncompressed, with its header and
// palette.
constexpr size_t kMaxFileBytes = kMaxImagePixels * 4 + (1u << 20);

} // namespace

bool ImageSizeAllowed(uint64_t width, uint64_t height, std::string& why)
{
    if (width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
        width * height <= kMaxImagePixels)
        return true;
    why = "an image of " + Size(width, height) + " (at most " + std::to_string(kMaxImageSide) + " a side and " +
          std::to_string(kMaxImagePixels) + " in all are read)";
    return false;
}

bool ReadPng(const std::string& path, Image& image)
{
    std::string bytes, why;
    return platform::ReadRegularFile(path, bytes, kMaxFileBytes) && IsPng(bytes) && DecodePng(bytes, image, why);
}

bool ReadImage(const std::string& path, Image& image, std::string* why)
{
    std::string bytes;
    // A longer file is cut and so refused as damaged.
    if (const platform::ReadResult read = platform::ReadRegularFile(path, bytes, kMaxFileBytes); !read) {
        if (why != nullptr) *why = read.message;
        return false;
    }
    std::string reason = "no PNG, BMP, JPEG or TGA image";
    const bool read = IsPng(bytes)    ? DecodePng(bytes, image, reason)
                      : IsJpeg(bytes) ? DecodeJpeg(bytes, image, reason)
                      : IsBmp(bytes)  ? DecodeBmp(bytes, image, reason)
                      : IsTga(bytes)  ? DecodeTga(bytes, image, reason)
                                      : false;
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
