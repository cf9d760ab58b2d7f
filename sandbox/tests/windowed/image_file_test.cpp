// Image files of every kind the textures are read from, against the pixels they were written
// from: BMP and TGA written here in each of their row orders, JPEG by the image library's
// writer, PNG by our own; then every kind and form PIL writes or reads, against the pixels PIL
// reads, and headers that claim more than their files hold, against the bytes they cost.
#include "platform/windowed/image_file.h"
#include "test_seed.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <stb_image_write.h>

#if defined(__SANITIZE_ADDRESS__)
#define SBX_COUNTS_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested condition because a compiler without __has_feature could
// not parse the call, even behind a defined() check in the same line.
#define SBX_COUNTS_ASAN_HEAP 1
#endif
#endif
#ifdef SBX_COUNTS_ASAN_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

using gfx::Color;
using gfx::Image;

namespace {

// Blocks of 8 x 8 pixels, each of one colour, so that a JPEG keeps them apart; alpha varies.
Image Reference(bool withAlpha)
{
    // Three blocks across and two down, one for each of the six colours. Both sides are multiples
    // of 8, so no JPEG block mixes two colours.
    Image im;
    im.width = 24;
    im.height = 16;
    const Color colours[] = {0xFFFF0000u, 0x80FFFF00u, 0xFF00FF00u, 0x4000FFFFu, 0xFF0000FFu, 0xC0FFFFFFu};
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // Pixel (17, 9) gives (9 / 8) * 3 + 17 / 8 = 3 + 2 = 5, the last colour.
            const Color c = colours[(y / 8) * 3 + x / 8];
            // Formats that store no alpha are compared with the opaque image, so its top byte is
            // forced to 0xFF here.
            im.pixels.push_back(withAlpha ? c : (c | 0xFF000000u));
        }
    return im;
}

// The cast comes before the multiplication so that the index is computed in size_t. The caller
// keeps x and y inside the image; nothing is checked here.
Color At(const Image& im, int x, int y) { return im.pixels[static_cast<size_t>(y) * im.width + x]; }

void Put16(std::string& out, int v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so the whole value is little-endian. Negative values keep their two's complement
// form: -16 is written as F0 FF FF FF, which the top-down BMP height relies on.
void Put32(std::string& out, int v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, (v >> 16) & 0xFFFF);
}
// Blue, green, red, then alpha, the order both BMP and TGA store: 0x80FFFF00 becomes 00 FF FF 80.
// With 3 bytes the alpha is dropped.
void PutPixel(std::string& out, Color c, int bytes)
{
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
    out += static_cast<char>((c >> 16) & 0xFF);
    if (bytes == 4) out += static_cast<char>(c >> 24);
}

// A 24-bit BMP, its rows from the bottom up or (a negative height) from the top down.
std::string Bmp(const Image& im, bool topDown)
{
    // BMP rows are padded to a multiple of four bytes. A width of 24 needs 72 bytes and no
    // padding; a width of 5 would need 15 and take 16.
    const int row = (im.width * 3 + 3) & ~3;
    std::string out = "BM";
    // The pixels follow a 14-byte file header and a 40-byte info header, hence 54 here and again
    // as the pixel offset below. For the 24 x 16 reference the file size is 54 + 72 * 16 = 1206.
    Put32(out, 54 + row * im.height);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, im.width);
    Put32(out, topDown ? -im.height : im.height);
    Put16(out, 1);
    Put16(out, 24);
    // The 16 bytes written since the header size of 40 and these 24 zero bytes complete the info
    // header. Its compression field is among them, and zero means uncompressed.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    for (int r = 0; r < im.height; ++r) {
        const int y = topDown ? r : im.height - 1 - r;
        for (int x = 0; x < im.width; ++x) PutPixel(out, At(im, x, y), 3);
        out.append(static_cast<size_t>(row - im.width * 3), '\0');
    }
    return out;
}

// A TGA of true colour, plain (type 2) or run-length coded (type 10), with the descriptor's
// origin bits: 0x20 rows from the top, 0x10 each row from the right.
std::string Tga(const Image& im, int bytes, bool rle, int origin)
{
    std::string out(18, '\0');
    out[2] = static_cast<char>(rle ? 10 : 2);
    // Only the low byte of each 16-bit side is set and the high byte stays zero, so this writer
    // takes sides up to 255.
    out[12] = static_cast<char>(im.width);
    out[14] = static_cast<char>(im.height);
    out[16] = static_cast<char>(bytes * 8);
    // The low four bits of the descriptor give the number of alpha bits, 8 for four-byte pixels
    // and 0 otherwise.
    out[17] = static_cast<char>(origin | (bytes == 4 ? 8 : 0));
    // The pixels are first put in file order, so the coding below needs to know nothing of the
    // origin. With origin 0x10 the first one stored is the bottom right, (23, 15) in the
    // reference.
    std::vector<Color> stored;
    for (int r = 0; r < im.height; ++r)
        for (int i = 0; i < im.width; ++i) {
            const int y = (origin & 0x20) ? r : im.height - 1 - r;
            const int x = (origin & 0x10) ? im.width - 1 - i : i;
            stored.push_back(At(im, x, y));
        }
    for (size_t i = 0; i < stored.size();) {
        // A packet holds at most 128 pixels, its count stored less one. Every run in the reference
        // is 8 pixels long, so its packet byte is 0x80 | 7 = 0x87. Without coding the run stays 1
        // and no packet byte is written.
        size_t run = 1;
        while (rle && i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
        if (rle) out += static_cast<char>(run > 1 ? 0x80 | (run - 1) : 0);
        PutPixel(out, stored[i], bytes);
        i += run;
    }
    return out;
}

// ASSERT_NE needs a function returning void and leaves only this helper, not the test that called
// it; the caller's own check of the read stops the test if no file was written.
void WriteJpeg(const std::string& path, const Image& im)
{
    std::vector<unsigned char> rgb;
    for (Color c : im.pixels)
        for (int shift : {16, 8, 0}) rgb.push_back(static_cast<unsigned char>(c >> shift));
    ASSERT_NE(stbi_write_jpg(path.c_str(), im.width, im.height, 3, rgb.data(), 100), 0);
}

} // namespace

TEST(ImageFile, EveryKindOfTextureFileReadsAsThePixelsItWasWrittenFrom)
{
    TempFolder dir;
    const Image opaque = Reference(false), translucent = Reference(true);
    struct Case {
        const char* name;
        std::string bytes;
        // A reference, so the images must outlive the table; both are locals declared before it.
        const Image& expected;
    };
    const Case cases[] = {
        {"bottom-up.bmp", Bmp(opaque, false), opaque},
        {"top-down.bmp", Bmp(opaque, true), opaque},
        {"bottom-left.tga", Tga(translucent, 4, false, 0x00), translucent},
        {"top-left.tga", Tga(translucent, 4, false, 0x20), translucent},
        {"bottom-right.tga", Tga(translucent, 4, false, 0x10), translucent},
        {"top-right.tga", Tga(translucent, 4, false, 0x30), translucent},
        {"coded.tga", Tga(translucent, 4, true, 0x00), translucent},
        {"coded-right.tga", Tga(opaque, 3, true, 0x30), opaque},
        {"named-wrongly.png", Bmp(opaque, false), opaque}, // the contents count, not the name
    };
    for (const Case& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        Image back;
        std::string why;
        ASSERT_TRUE(gfx::ReadImage(dir / c.name, back, &why)) << c.name << ": " << why;
        EXPECT_EQ(back.width, c.expected.width) << c.name;
        EXPECT_EQ(back.height, c.expected.height) << c.name;
        EXPECT_EQ(back.pixels, c.expected.pixels) << c.name;
    }

    ASSERT_TRUE(gfx::WritePng(dir / "t.png", translucent));
    Image png;
    ASSERT_TRUE(gfx::ReadImage(dir / "t.png", png));
    EXPECT_EQ(png.pixels, translucent.pixels);

    // A JPEG keeps the blocks' colours within a few steps.
    WriteJpeg(dir / "t.jpg", opaque);
    Image jpeg;
    ASSERT_TRUE(gfx::ReadImage(dir / "t.jpg", jpeg));
    // The loop below indexes both images by the same i, so a wrong size has to end the test here.
    ASSERT_EQ(jpeg.pixels.size(), opaque.pixels.size());
    for (size_t i = 0; i < jpeg.pixels.size(); ++i)
        for (int shift : {24, 16, 8, 0}) {
            // Converted to int before the subtraction, since an unsigned difference below zero
            // would wrap to a huge value.
            const int got = static_cast<int>((jpeg.pixels[i] >> shift) & 0xFF);
            const int want = static_cast<int>((opaque.pixels[i] >> shift) & 0xFF);
            ASSERT_LE(std::abs(got - want), 6) << "pixel " << i << " channel " << shift;
        }
}

TEST(ImageFile, FilesThatHoldNoImageAreRefusedWithTheFileAndTheReason)
{
    TempFolder dir;
    const Image opaque = Reference(false);
    WriteFile(dir / "text.bmp", "not an image at all");
    // The eight-byte PNG signature makes the reader take the file for a PNG, so the reason is a
    // damaged PNG rather than no known image.
    std::string badPng = "\x89PNG\r\n\x1a\n";
    WriteFile(dir / "bad.png", badPng + "garbage");
    const struct {
        std::string path, why;
    } cases[] = {
        {dir / "missing.tga", "cannot open " + dir / "missing.tga" + ": " + std::strerror(ENOENT)},
        {dir / "text.bmp", "cannot read " + dir / "text.bmp" + ": no PNG, BMP, JPEG or TGA image"},
        {dir / "bad.png", "cannot read " + dir / "bad.png" + ": a damaged PNG"},
    };
    for (const auto& c : cases) {
        // Starts with pixels in it, so a failed read that cleared or partly filled the image would
        // show.
        Image im = opaque;
        std::string why;
        EXPECT_FALSE(gfx::ReadImage(c.path, im, &why)) << c.path;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(im.pixels, opaque.pixels) << "untouched";
    }
}

namespace {

// Bytes allocated on this thread while a Counting is alive, by any library; in the sanitizer
// build, whose allocator reports each allocation.
thread_local bool t_counting = false;
thread_local size_t t_counted = 0;

#ifdef SBX_COUNTS_ASAN_HEAP
// Adds up every size requested and never subtracts what is freed: two buffers of 1 MB, one after
// the other, count as 2 MB. It must not allocate, or it would call itself.
void OnMalloc(const volatile void*, size_t size)
{
    if (t_counting) t_counted += size;
}
void OnFree(const volatile void*) {}
#endif

bool CanCountBytes()
{
#ifdef SBX_COUNTS_ASAN_HEAP
    // The static installs the hooks once, on the first call; later calls return the same answer.
    // The installer returns 0 when it fails.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
#else
    return false;
#endif
}

// Not to be nested: an inner one would set the outer one's count back to zero and, on its end,
// stop the counting.
struct Counting {
    Counting()
    {
        t_counted = 0;
        t_counting = true;
    }
    ~Counting() { t_counting = false; }
    size_t Bytes() const { return t_counted; }
};

// The sides are filled in for kind "read" only and stay 0 for the others.
struct GeneratedCase {
    std::string name, kind; // kind: "read", "refused", "lie", "stall" or "bound"
    int width = 0, height = 0;
};

// The generator's files, written into dir from the seed.
std::vector<GeneratedCase> GenerateTextureFiles(const TempFolder& dir, uint32_t seed)
{
    const std::string command =
        std::string(PIL_PYTHON) + " " + TEXTURE_FILES_SCRIPT + " '" + dir.Path() + "' " + std::to_string(seed);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<GeneratedCase> cases;
    std::istringstream list(ReadFile(dir / "cases.txt"));
    // A line is a name and a kind, or a name, a width and a height. Names are read up to white
    // space, so they can hold none.
    for (std::string line; std::getline(list, line);) {
        std::istringstream in(line);
        GeneratedCase c;
        std::string second;
        in >> c.name >> second;
        if (second == "refused" || second == "lie" || second == "stall" || second == "bound") {
            c.kind = second;
        } else {
            c.kind = "read";
            // Anything that is neither a known kind nor a number makes stoi throw, so a new kind
            // must be added to the list above.
            c.width = std::stoi(second);
            in >> c.height;
        }
        cases.push_back(c);
    }
    // Without this an empty or short list would let the tests that loop over it pass having
    // checked little.
    EXPECT_GT(cases.size(), 100u) << "the generator wrote every form";
    return cases;
}

// Bytes come as red, green, blue, alpha, while MakeColor is given alpha first. An incomplete pixel
// at the end is dropped, which the size check in the caller then shows.
std::vector<Color> RgbaPixels(const std::string& bytes)
{
    std::vector<Color> out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        out.push_back(gfx::MakeColor(p[3], p[0], p[1], p[2]));
    }
    return out;
}

} // namespace

TEST(ImageFile, EveryKindAndFormReadsToThePixelsPilReadsTheSameOnEveryRead)
{
    TempFolder dir;
    int read = 0, refused = 0;
    for (const GeneratedCase& c : GenerateTextureFiles(dir, TestSeed(72))) {
        if (c.kind != "read" && c.kind != "refused") continue;
        Image first, second;
        std::string why;
        const bool ok = gfx::ReadImage(dir / c.name, first, &why);
        if (c.kind == "refused") {
            EXPECT_FALSE(ok) << c.name << " is not a texture";
            EXPECT_NE(why.find("cannot read " + dir / c.name + ": "), std::string::npos) << why;
            ++refused;
            continue;
        }
        ASSERT_TRUE(ok) << c.name << ": " << why;
        EXPECT_EQ(first.width, c.width) << c.name;
        EXPECT_EQ(first.height, c.height) << c.name;
        const std::vector<Color> expected = RgbaPixels(ReadFile(dir / (c.name + ".rgba")));
        ASSERT_EQ(first.pixels.size(), expected.size()) << c.name;
        size_t differ = 0, firstDiffer = 0;
        // Walking backwards leaves the lowest differing index in firstDiffer: with differences at
        // 5 and 9 it is set to 9, then to 5.
        for (size_t i = expected.size(); i-- > 0;)
            if (first.pixels[i] != expected[i]) ++differ, firstDiffer = i;
        EXPECT_EQ(differ, 0u) << c.name << ": pixel " << firstDiffer << " is " << std::hex << first.pixels[firstDiffer]
                              << ", PIL reads " << expected[firstDiffer];
        // A second read into a fresh image shows a result that depends on leftover memory or on
        // state kept between reads.
        ASSERT_TRUE(gfx::ReadImage(dir / c.name, second));
        EXPECT_EQ(second.pixels, first.pixels) << c.name << " read again";
        ++read;
    }
    std::printf("%d files read, %d refused\n", read, refused);
}

// Headers that claim more than their files hold, a JPEG of endless scans and pictures of every
// kind just past the pixel bound (those at it are read by the test above).
TEST(ImageFile, FilesThatClaimMoreThanTheyHoldStallOrPassTheBoundAreRefusedForAFewTimesTheirSize)
{
    TempFolder dir;
    const bool counts = CanCountBytes();
    int lies = 0;
    for (const GeneratedCase& c : GenerateTextureFiles(dir, TestSeed(1196))) {
        if (c.kind != "lie" && c.kind != "stall" && c.kind != "bound") continue;
        // Read before the counting starts, so this copy of the file is not charged to ReadImage.
        const size_t size = ReadFile(dir / c.name).size();
        Image im = Reference(false);
        std::string why;
        Counting counting;
        EXPECT_FALSE(gfx::ReadImage(dir / c.name, im, &why)) << c.name;
        // Taken at once, because the counting runs to the end of the loop body and the checks
        // below may allocate too.
        const size_t bytes = counting.Bytes();
        EXPECT_EQ(im.pixels, Reference(false).pixels) << c.name << " left untouched";
        EXPECT_NE(why.find(c.name), std::string::npos) << why;
        if (c.kind == "bound") {
            EXPECT_NE(why.find("(at most 16384 a side and 16777216 in all are read)"), std::string::npos) << why;
        }
        // The decoders' own tables and the file read whole, and nothing for the claimed pixels.
        if (counts) {
            // A file of 100 bytes may cost 262144 + 800 = 262944 bytes, while a picture at the
            // bound would take 64 MiB at four bytes a pixel.
            EXPECT_LE(bytes, 256u * 1024 + 8 * size) << c.name << " (" << size << " bytes): " << why;
        }
        ++lies;
    }
    EXPECT_GT(lies, 0);
    // Skipped only at the end, so the refusals and the untouched images are checked in every
    // build.
    if (!counts) GTEST_SKIP() << "bytes are counted in the sanitizer build only";
}

TEST(ImageFile, ThePixelBoundTakesSidesAndAreaWithoutOverflow)
{
    // The first row and 4096 x 4096 are exactly 16777216 pixels; 4097 x 4096 is one column over.
    // In the last row the product is 2^64, which wraps to 0 in 64 bits, so a check of the area
    // alone would let it through.
    struct Case {
        uint64_t w, h;
        bool allowed;
    } cases[] = {
        {gfx::kMaxImageSide, gfx::kMaxImagePixels / gfx::kMaxImageSide, true},
        {gfx::kMaxImageSide + 1, 1, false},
        {1, gfx::kMaxImageSide + 1, false},
        {4096, 4096, true},
        {4097, 4096, false},
        {0, 5, false},
        {5, 0, false},
        {uint64_t{1} << 32, uint64_t{1} << 32, false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(gfx::ImageSizeAllowed(c.w, c.h, why), c.allowed) << c.w << " x " << c.h;
        // The reason is filled in exactly when the size is refused.
        EXPECT_EQ(why.empty(), c.allowed) << why;
    }
}
