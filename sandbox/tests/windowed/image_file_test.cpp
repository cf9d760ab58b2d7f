// Image files of every kind the textures are read from, against the pixels they were written
// from: BMP and TGA written here in each of their row orders, JPEG by the image library's
// writer, PNG by our own.
#include "platform/windowed/image_file.h"
#include "tests/file_text.h"
#include "tests/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <stb_image_write.h>

using gfx::Color;
using gfx::Image;

namespace {

// Blocks of 8 x 8 pixels, each of one colour, so that a JPEG keeps them apart; alpha varies.
Image Reference(bool withAlpha)
{
    Image im;
    im.width = 24;
    im.height = 16;
    const Color colours[] = {0xFFFF0000u, 0x80FFFF00u, 0xFF00FF00u, 0x4000FFFFu, 0xFF0000FFu, 0xC0FFFFFFu};
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const Color c = colours[(y / 8) * 3 + x / 8];
            im.pixels.push_back(withAlpha ? c : (c | 0xFF000000u));
        }
    return im;
}

Color At(const Image& im, int x, int y) { return im.pixels[static_cast<size_t>(y) * im.width + x]; }

void Put16(std::string& out, int v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, int v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, (v >> 16) & 0xFFFF);
}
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
    const int row = (im.width * 3 + 3) & ~3;
    std::string out = "BM";
    Put32(out, 54 + row * im.height);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, im.width);
    Put32(out, topDown ? -im.height : im.height);
    Put16(out, 1);
    Put16(out, 24);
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
    out[12] = static_cast<char>(im.width);
    out[14] = static_cast<char>(im.height);
    out[16] = static_cast<char>(bytes * 8);
    out[17] = static_cast<char>(origin | (bytes == 4 ? 8 : 0));
    std::vector<Color> stored;
    for (int r = 0; r < im.height; ++r)
        for (int i = 0; i < im.width; ++i) {
            const int y = (origin & 0x20) ? r : im.height - 1 - r;
            const int x = (origin & 0x10) ? im.width - 1 - i : i;
            stored.push_back(At(im, x, y));
        }
    for (size_t i = 0; i < stored.size();) {
        size_t run = 1;
        while (rle && i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
        if (rle) out += static_cast<char>(run > 1 ? 0x80 | (run - 1) : 0);
        PutPixel(out, stored[i], bytes);
        i += run;
    }
    return out;
}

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
    ASSERT_EQ(jpeg.pixels.size(), opaque.pixels.size());
    for (size_t i = 0; i < jpeg.pixels.size(); ++i)
        for (int shift : {24, 16, 8, 0}) {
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
        Image im = opaque;
        std::string why;
        EXPECT_FALSE(gfx::ReadImage(c.path, im, &why)) << c.path;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(im.pixels, opaque.pixels) << "untouched";
    }
}
