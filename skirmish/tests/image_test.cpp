/*
 * Tests reading and writing of BMP, TGA and PNG images through real files in a temporary
 * directory. Small builders put together headers, chunks and whole files byte by byte, so that the
 * readers meet layouts which the program's own writers do not produce. Valid files are compared
 * pixel by pixel with values worked out by hand. Broken ones are loaded into an image that already
 * holds pixels, which must come back empty. Pixels are 32-bit values with red in the lowest byte
 * and the top row first, whatever order the file uses.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "qel/byte_file.h"
#include "qel/image.h"
#include "temp_dir.h"

using namespace qel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives each channel its own step across and down, so that swapped channels or shifted rows change
// the result. Values wrap at 256: at x = 21 blue is 7 * 40 = 280, stored as 24.
Image Pattern(std::uint32_t w, std::uint32_t h)
{
    Image img(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.at(x, y) = rgba(static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13 + 1),
                                static_cast<std::uint8_t>((x / 3) * 40), static_cast<std::uint8_t>(255 - x - y));
    return img;
}

Bytes FileBytes(const std::string& path)
{
    Bytes b;
    // A failed read is reported but does not end the test; the caller goes on with whatever the
    // buffer holds.
    EXPECT_TRUE(read_file_bytes(path, b)) << path;
    return b;
}


// A BMP header: "BM", sizes, the given offset, width, height and depth.
Bytes BmpHeader(std::int32_t w, std::int32_t h, std::uint16_t bits = 24, std::uint32_t offset = 54)
{
    Bytes b = {'B', 'M'};
    // The file size field stays 0, so files built here can load only if the reader does not insist
    // on it.
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, offset);
    // The second header counts itself: 40 bytes, which with the 14 before it makes the default
    // pixel offset of 54.
    put_u32(b, 40);
    // The cast keeps the bit pattern, so a width of -1 is written as 0xFFFFFFFF.
    put_u32(b, static_cast<std::uint32_t>(w));
    put_u32(b, static_cast<std::uint32_t>(h));
    put_u16(b, 1);
    put_u16(b, bits);
    for (int i = 0; i < 6; ++i) put_u32(b, 0);
    return b;
}

// Builds the 18-byte header. The default descriptor 8 means eight alpha bits with the origin at
// the bottom left; 0x20 added to it makes the rows run top-down and 0x10 makes the columns run
// right to left.
Bytes TgaHeader(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t depth = 32, std::uint8_t descriptor = 8,
                std::uint8_t id_length = 0, std::uint8_t map_type = 0, std::uint16_t map_length = 0, std::uint8_t map_bits = 0)
{
    Bytes b = {id_length, map_type, type};
    put_u16(b, 0);
    put_u16(b, map_length);
    b.push_back(map_bits);
    put_u16(b, 0);
    put_u16(b, 0);
    put_u16(b, w);
    put_u16(b, h);
    b.push_back(depth);
    b.push_back(descriptor);
    return b;
}

void Append(Bytes& b, std::initializer_list<std::uint8_t> more) { b.insert(b.end(), more); }

// Sides and pixels are checked separately, since a failed load that cleared just one of them would
// leave an image that contradicts itself.
void ExpectEmpty(const Image& img, const std::string& what)
{
    EXPECT_EQ(img.width, 0u) << what;
    EXPECT_EQ(img.height, 0u) << what;
    EXPECT_TRUE(img.pixels.empty()) << what;
}

} // namespace

TEST(Image, ConstructAndCreate)
{
    Image img(3, 2);
    EXPECT_EQ(img.pixels, std::vector<std::uint32_t>(6, 0));
    img.at(2, 1) = rgba(1, 2, 3, 4);
    // In a 3 x 2 image (2, 1) is index 1 * 3 + 2 = 5, and red sits in the lowest byte.
    EXPECT_EQ(img.pixels[5], 0x04030201u);
    // Creating anew must drop the old pixels, including the one set above.
    img.create(1, 1);
    EXPECT_EQ(img.pixels, std::vector<std::uint32_t>(1, 0));
    EXPECT_TRUE(Image().pixels.empty());
}

TEST(Image, RoundTripsThroughEveryFormat)
{
    TempDir dir;
    // The widths cover the BMP row paddings (1 pixel needs 1 byte, 3 pixels need 3, 16 need none)
    // and rows on both sides of the TGA writer's packet limits, 121 and 122 pixels.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {5, 3}, {16, 16}, {300, 1}, {250, 1}, {121, 2}, {7, 200}};
    for (const char* ext : {"bmp", "tga", "png"}) {
        for (auto [w, h] : sizes) {
            Image img = Pattern(w, h);
            // Makes runs of three equal pixels every five columns, so that TGA rows mix run and
            // raw packets. Adding to x instead of subtracting from w avoids unsigned wrap-around
            // in narrow images.
            for (std::uint32_t x = 0; x + 3 < w; x += 5) img.at(x + 1, 0) = img.at(x + 2, 0) = img.at(x, 0); // some runs
            const std::string name = dir.file("rt." + std::string(ext));
            ASSERT_TRUE(img.save(name)) << ext << " " << w << "x" << h;
            Image back;
            ASSERT_TRUE(back.load(name)) << ext << " " << w << "x" << h;
            Image expected = img;
            if (std::string(ext) == "bmp") // no alpha in the file: alpha comes back as the red byte
                for (auto& p : expected.pixels) p = (p & 0x00FFFFFFu) | (p & 0xFFu) << 24;
            EXPECT_EQ(back.width, w);
            EXPECT_EQ(back.height, h);
            EXPECT_EQ(back.pixels, expected.pixels) << ext << " " << w << "x" << h;
        }
    }
}

TEST(Image, FormatIsChosenByTheLastThreeLetters)
{
    TempDir dir;
    const Image img = Pattern(4, 4);
    // No dot in the name: the last three letters alone decide.
    ASSERT_TRUE(img.saveBmp(dir.file("texbmp")));
    Image back = Pattern(2, 2);
    EXPECT_TRUE(back.load(dir.file("texbmp")));
    EXPECT_EQ(back.width, 4u);

    // The file is a valid TGA, so the failure below comes from its upper-case ending and not from
    // its content.
    ASSERT_TRUE(img.saveTga(dir.file("a.TGA")));
    // "mp" and the empty name are shorter than three letters, so taking the last three needs a
    // length check.
    for (const std::string& name : {dir.file("a.TGA"), std::string("mp"), std::string(""), dir.file("a.jpg")}) {
        Image other = Pattern(2, 2);
        EXPECT_FALSE(other.load(name)) << name;
        ExpectEmpty(other, name);
        EXPECT_FALSE(img.save(dir.file("out.jpg")));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.jpg")));
}

TEST(Image, ImagesWithoutPixelsOrWithTooFewAreNotSaved)
{
    TempDir dir;
    Image none;
    // 4 x 4 needs 16 pixels and has 15; the wide image below claims 3 x 2 = 6 and has 4.
    Image inconsistent(4, 4);
    inconsistent.pixels.resize(15);
    Image wide(2, 2);
    wide.width = 3;
    for (const Image* img : {&none, &inconsistent, &wide}) {
        for (const char* ext : {"bmp", "tga", "png"}) {
            const std::string name = dir.file(std::string("none.") + ext);
            EXPECT_FALSE(img->save(name)) << ext;
            // The check has to come before the file is opened, or an empty file would be left
            // behind.
            EXPECT_FALSE(std::filesystem::exists(name)) << ext;
        }
    }
}

TEST(Image, BmpPixelsTakeAlphaFromRed)
{
    TempDir dir;
    Bytes file = BmpHeader(1, 1);
    Append(file, {30, 20, 10, 0}); // blue, green, red, row padding
    Image img;
    ASSERT_TRUE(img.load(dir.write("one.bmp", file)));
    ASSERT_EQ(img.pixels.size(), 1u);
    EXPECT_EQ(img.pixels[0], rgba(10, 20, 30, 10));
}

TEST(Image, BmpRowsArePaddedToFourBytesAndStartAtTheirOffset)
{
    TempDir dir;
    // 3 x 2 from another writer: 9 bytes of pixels and 3 of padding a row, bottom row first,
    // with 6 bytes between the header and the pixels.
    Bytes file = BmpHeader(3, 2, 24, 60);
    Append(file, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    Append(file, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA});
    Append(file, {11, 12, 13, 14, 15, 16, 17, 18, 19, 0xBB, 0xBB, 0xBB});
    Image img;
    ASSERT_TRUE(img.load(dir.write("pad.bmp", file)));
    // The first row in the file is the bottom one, y = 1. Its bytes 1, 2, 3 are blue, green and
    // red, and alpha repeats the red 3.
    EXPECT_EQ(img.at(0, 1), rgba(3, 2, 1, 3));
    EXPECT_EQ(img.at(2, 1), rgba(9, 8, 7, 9));
    EXPECT_EQ(img.at(0, 0), rgba(13, 12, 11, 13));
    EXPECT_EQ(img.at(2, 0), rgba(19, 18, 17, 19));

    // The writer pads its rows the same way and counts the padding in the file size.
    ASSERT_TRUE(img.save(dir.file("ours.bmp")));
    const Bytes ours = FileBytes(dir.file("ours.bmp"));
    ASSERT_EQ(ours.size(), 54u + 12 * 2);
    // The low two bytes of the file size: 54 + 2 * 12 = 78.
    EXPECT_EQ(ours[2] | ours[3] << 8, 78);
    EXPECT_EQ(ours[10], 54);
    EXPECT_EQ(ours[14], 40);
    EXPECT_EQ(ours[28], 24);
    const Bytes row0(ours.begin() + 54, ours.begin() + 66);
    // The padding is written as zeros; the 0xAA bytes of the file that was loaded are not carried
    // along.
    EXPECT_EQ(row0, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
}

TEST(Image, MalformedBmpFilesFailAndLeaveTheImageEmpty)
{
    TempDir dir;
    Bytes good = BmpHeader(3, 2);
    // Two rows of 9 pixel bytes and 3 padding bytes each.
    good.insert(good.end(), 24, 0x40);
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each case breaks one thing. 65536 * 65536 is 2^32, which becomes 0 in 32 bits, so a size
    // check made on the wrapped product would let it through. MAX_SIDE on both sides is allowed
    // for each side alone, and so tests the separate limit on the pixel count.
    std::vector<Case> cases = {
        {"empty file", {}},
        {"not BM", [] { Bytes b = BmpHeader(1, 1); b[1] = 'A'; b.insert(b.end(), 4, 0); return b; }()},
        {"32 bits a pixel", [] { Bytes b = BmpHeader(1, 1, 32); b.insert(b.end(), 4, 0); return b; }()},
        {"negative width", BmpHeader(-1, 1)},
        {"negative height", BmpHeader(1, -1)},
        {"side too large", BmpHeader(Image::MAX_SIDE + 1, 1)},
        {"size product overflows 32 bits", BmpHeader(65536, 65536)},
        {"too many pixels", BmpHeader(Image::MAX_SIDE, Image::MAX_SIDE)},
        {"offset past the end", BmpHeader(1, 1, 24, 1000)},
    };
    // The last row needs its pixels, not its padding: 54 + 12 + 9 bytes.
    for (std::size_t cut : {std::size_t(1), std::size_t(30), std::size_t(53), std::size_t(54), std::size_t(54 + 12 + 8)})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    for (const Case& c : cases) {
        // Starts with pixels, so that an image left untouched by the failed load does not pass as
        // empty.
        Image img = Pattern(2, 2);
        EXPECT_FALSE(img.load(dir.write("bad.bmp", c.file))) << c.what << " " << c.file.size();
        ExpectEmpty(img, c.what);
    }
    Image img;
    EXPECT_TRUE(img.load(dir.write("good.bmp", good)));
    EXPECT_TRUE(img.load(dir.write("good.bmp", Bytes(good.begin(), good.begin() + 54 + 12 + 9))));
    // The image still holds the pixels of the good file here, so a file that cannot be opened must
    // clear it too.
    EXPECT_FALSE(img.load(dir.file("missing.bmp")));
    ExpectEmpty(img, "missing");
    // Rows without columns: an image with no pixels.
    EXPECT_TRUE(img.load(dir.write("narrow.bmp", BmpHeader(0, 3))));
    // With a width of 0 the load succeeds and the height is kept, although there is nothing to
    // store.
    EXPECT_EQ(img.height, 3u);
    EXPECT_TRUE(img.pixels.empty());
}

TEST(Image, TgaWriterPacketLimits)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> row;
        std::vector<std::size_t> headers_at; // offsets after the 18-byte header
        Bytes headers;
    };
    const std::uint32_t a = rgba(1, 2, 3, 4), b = rgba(9, 8, 7, 6);
    std::vector<std::uint32_t> distinct(250);
    // Odd places hold one fixed colour and even places a colour of their own, so no two neighbours
    // are equal and no run can start.
    for (std::uint32_t i = 0; i < 250; ++i) distinct[i] = i % 2 ? a : rgba(static_cast<std::uint8_t>(i), 0, 0, 0);
    // A header below 128 announces that many plus one raw pixels, and one from 128 up repeats a
    // single pixel header - 127 times. 300 equal pixels thus become runs of 122, 122 and 56 (249,
    // 249, 183), five bytes each; 250 unlike ones become raw packets of 121, 121 and 8.
    const Case cases[] = {
        {"300 equal pixels", std::vector<std::uint32_t>(300, a), {0, 5, 10}, {249, 249, 183}},
        {"250 pixels unlike their neighbours", distinct, {0, 1 + 121 * 4, 2 + 242 * 4}, {120, 120, 7}},
        {"two equal pixels end the row", {a, b, b}, {0, 5}, {0, 129}},
        {"one pixel", {b}, {0}, {0}},
    };
    for (const Case& c : cases) {
        Image img(static_cast<std::uint32_t>(c.row.size()), 1);
        img.pixels = c.row;
        ASSERT_TRUE(img.saveTga(dir.file("p.tga")));
        const Bytes file = FileBytes(dir.file("p.tga"));
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), TgaHeader(10, static_cast<std::uint16_t>(c.row.size()), 1)) << c.what;
        for (std::size_t i = 0; i < c.headers.size(); ++i) {
            // An assertion, because the next line would otherwise read past the end of a file that
            // came out too short.
            ASSERT_LT(18 + c.headers_at[i], file.size()) << c.what;
            EXPECT_EQ(file[18 + c.headers_at[i]], c.headers[i]) << c.what << " packet " << i;
        }
        // A run stores one pixel after its header and a raw packet all of its own. For the 300
        // equal pixels this is 10 + 1 + 4 = 15 bytes, so the file must have 33 and nothing after
        // the last packet.
        const std::size_t packets_end = c.headers_at.back() + 1 + (c.headers.back() >= 128 ? 1 : c.headers.back() + 1u) * 4;
        EXPECT_EQ(file.size(), 18 + packets_end) << c.what;
    }
    // Relies on the one-pixel case being last: its file is still there, and its first colour byte
    // is the blue 7.
    EXPECT_EQ(FileBytes(dir.file("p.tga"))[18 + 1], 7); // pixels as blue, green, red, alpha
}

TEST(Image, TgaReaderSkipsIdAndColourMapAndHonoursTheOrigin)
{
    TempDir dir;
    const Bytes p0 = {1, 2, 3, 4}, p1 = {5, 6, 7, 8}, p2 = {9, 10, 11, 12}, p3 = {13, 14, 15, 16};
    // Takes the bytes that come before the pixels, whether a bare header or one with extra fields
    // or a packet header, and adds the four pixels in file order.
    auto pixels = [&](Bytes b) {
        for (const Bytes* p : {&p0, &p1, &p2, &p3}) b.insert(b.end(), p->begin(), p->end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        bool top_down, right_to_left;
    };
    // The ID field puts 3 bytes between header and pixels, and the colour map 2 entries of 24
    // bits, 6 bytes. The packet header 3 announces four raw pixels, so that one packet spans both
    // rows of two.
    const Case cases[] = {
        {"raw, bottom-up", pixels(TgaHeader(2, 2, 2)), false, false},
        {"raw, top-down", pixels(TgaHeader(2, 2, 2, 32, 0x28)), true, false},
        {"raw, bottom-up, right to left", pixels(TgaHeader(2, 2, 2, 32, 0x18)), false, true},
        {"raw, top-down, right to left", pixels(TgaHeader(2, 2, 2, 32, 0x38)), true, true},
        {"with an ID field", pixels([] { Bytes b = TgaHeader(2, 2, 2, 32, 8, 3); Append(b, {'a', 'b', 'c'}); return b; }()), false, false},
        {"with a colour map", pixels([] { Bytes b = TgaHeader(2, 2, 2, 32, 8, 0, 1, 2, 24); b.insert(b.end(), 6, 0xCC); return b; }()), false, false},
        {"run-length raw packet across both rows", [&] { Bytes b = TgaHeader(10, 2, 2); b.push_back(3); return pixels(b); }(), false, false},
        {"run-length, right to left", [&] { Bytes b = TgaHeader(10, 2, 2, 32, 0x18); b.push_back(3); return pixels(b); }(), false, true},
    };
    for (const Case& c : cases) {
        Image img;
        ASSERT_TRUE(img.load(dir.write("o.tga", c.file))) << c.what;
        ASSERT_EQ(img.pixels.size(), 4u) << c.what;
        // Where the first pixel of the file belongs: bottom-up files start in row 1 and
        // right-to-left ones in column 1. The other three places follow by flipping one or both.
        const std::uint32_t first_row = c.top_down ? 0 : 1, first_column = c.right_to_left ? 1 : 0;
        EXPECT_EQ(img.at(first_column, first_row), rgba(3, 2, 1, 4)) << c.what;
        EXPECT_EQ(img.at(1 - first_column, first_row), rgba(7, 6, 5, 8)) << c.what;
        EXPECT_EQ(img.at(first_column, 1 - first_row), rgba(11, 10, 9, 12)) << c.what;
        EXPECT_EQ(img.at(1 - first_column, 1 - first_row), rgba(15, 14, 13, 16)) << c.what;
    }
}

TEST(Image, TgaRunPacketsStopAtTheImageEnd)
{
    TempDir dir;
    Bytes file = TgaHeader(10, 3, 2);
    Append(file, {128 + 1, 1, 1, 1, 1});   // 2 pixels
    Append(file, {128 + 127, 2, 2, 2, 2}); // 128 pixels, 4 of them in the image
    Image img;
    // A run longer than the image is cut short, not refused: 2 + 4 pixels fill the 3 x 2 image.
    // The second run starts at the end of the bottom row, (2, 1), and goes on into the top row.
    ASSERT_TRUE(img.load(dir.write("run.tga", file)));
    EXPECT_EQ(img.at(0, 1), 0x01010101u);
    EXPECT_EQ(img.at(1, 1), 0x01010101u);
    EXPECT_EQ(img.at(2, 1), 0x02020202u);
    EXPECT_EQ(img.at(2, 0), 0x02020202u);
}

TEST(Image, MalformedTgaFilesFailAndLeaveTheImageEmpty)
{
    TempDir dir;
    Bytes good = TgaHeader(10, 4, 2);
    // A run of four pixels fills the bottom row; the 3 after it heads a raw packet of four pixels,
    // the 16 bytes of the next line. The file is 40 bytes long.
    Append(good, {128 + 3, 1, 2, 3, 4, 3});
    good.insert(good.end(), 16, 9);
    struct Case {
        const char* what;
        Bytes file;
    };
    // The ID case has no pixels at all, so only the missing 5 bytes can make it fail. The short
    // run-length case announces 128 raw pixels, 512 bytes, and brings 9.
    std::vector<Case> cases = {
        {"empty file", {}},
        {"24 bits a pixel", [] { Bytes b = TgaHeader(2, 1, 1, 24); b.insert(b.end(), 3, 0); return b; }()},
        {"colour-mapped type", [] { Bytes b = TgaHeader(1, 1, 1); b.insert(b.end(), 4, 0); return b; }()},
        {"too many pixels", [] { Bytes b = TgaHeader(2, 65535, 65535); b.insert(b.end(), 400, 0); return b; }()},
        {"raw data short", [] { Bytes b = TgaHeader(2, 2, 2); b.insert(b.end(), 15, 0); return b; }()},
        {"ID field past the end", TgaHeader(2, 0, 0, 32, 8, 5)},
        {"run-length data short", [] { Bytes b = TgaHeader(10, 200, 1); Append(b, {0x7F}); b.insert(b.end(), 9, 0); return b; }()},
    };
    // The cuts fall inside the header (5, 17), right after it (18), inside the first packet's
    // pixel (20) and one byte before the end.
    for (std::size_t cut : {std::size_t(5), std::size_t(17), std::size_t(18), std::size_t(20), good.size() - 1})
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    for (const Case& c : cases) {
        Image img = Pattern(2, 2);
        EXPECT_FALSE(img.load(dir.write("bad.tga", c.file))) << c.what << " " << c.file.size();
        ExpectEmpty(img, c.what);
    }
    Image img;
    EXPECT_TRUE(img.load(dir.write("good.tga", good)));
    EXPECT_EQ(img.at(0, 1), rgba(3, 2, 1, 4));
    EXPECT_EQ(img.at(3, 0), 0x09090909u);
}

namespace {

// One PNG to be written and the pixels it must load as. The data must hold whole rows of equal
// length, because the row size is taken as its length divided by h.
struct PngSpec {
    const char* what;
    std::uint32_t w, h;
    int depth, color_type, interlace;
    Bytes data; // packed rows, top first
    std::vector<png_color> palette;
    // Outside the palette type, three values are read even for grey, so grey entries are filled up
    // with zeros.
    Bytes trns;                          // palette alphas, or one 16-bit grey / RGB value
    std::vector<std::uint32_t> expected; // RGBA pixels, top row first
};

// Writes the described file with libpng itself, so that the loader meets formats other than those
// of the program's own writer. An assertion that fails here ends just this function; the calling
// test goes on.
void WritePng(const std::string& path, const PngSpec& s)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point with a non-zero value, which makes the
    // assertion fail and leaves the function.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, s.w, s.h, s.depth, s.color_type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    png_color_16 trans{};
    if (!s.trns.empty()) {
        if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
        } else {
            // Grey images use the gray member and RGB ones the other three, so the first value
            // goes to both.
            trans.gray = trans.red = s.trns[0];
            trans.green = s.trns[1];
            trans.blue = s.trns[2];
            png_set_tRNS(png, info, nullptr, 0, &trans);
        }
    }
    // Palette and transparency must be set before this call, which writes the chunks that precede
    // the pixels.
    png_write_info(png, info);
    const std::size_t row_bytes = s.data.size() / s.h;
    std::vector<png_bytep> rows(s.h);
    Bytes data = s.data;
    // libpng wants one writable pointer per row, hence the copy of the constant data. Given all
    // rows at once, it makes the interlace passes itself.
    for (std::uint32_t y = 0; y < s.h; ++y) rows[y] = data.data() + y * row_bytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Lays out a chunk as length, type, data and checksum, with numbers in big-endian order. The
// length counts the data alone, so an empty IEND has length 0 and takes 12 bytes.
Bytes PngChunk(const char* type, const Bytes& data)
{
    Bytes c;
    const auto n = static_cast<std::uint32_t>(data.size());
    Append(c, {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, so the first 4 bytes are skipped.
    const uLong crc = crc32(crc32(0, nullptr, 0), c.data() + 4, static_cast<uInt>(c.size() - 4));
    Append(c, {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    return c;
}

// A PNG header that declares w x h RGBA pixels and holds none.
Bytes PngDeclaring(std::uint32_t w, std::uint32_t h)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes ihdr = {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                        std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h), 8, 6, 0, 0, 0};
    // Both chunks carry correct checksums, so the reader gets as far as the declared size instead
    // of stopping at a damaged header.
    const Bytes a = PngChunk("IHDR", ihdr), b = PngChunk("IEND", {});
    file.insert(file.end(), a.begin(), a.end());
    file.insert(file.end(), b.begin(), b.end());
    return file;
}

} // namespace

TEST(Image, PngVariantsLoadExpandedToRgba)
{
    TempDir dir;
    // Low depths are packed from the high bit down: 0xA0 starts with bits 1, 0, 1, giving white,
    // black, white, and 0x10 holds palette entries 1 and 0. The single alpha 0x7F belongs to entry
    // 0, so entry 1 stays opaque. A pixel equal to the transparent value keeps its colour and gets
    // alpha 0. Of 16-bit samples the high byte is kept, 0x1234 becoming 0x12.
    const PngSpec specs[] = {
        {"grey", 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0x10, 0xF0}, {}, {}, {rgba(0x10, 0x10, 0x10, 255), rgba(0xF0, 0xF0, 0xF0, 255)}},
        {"grey 1 bit", 3, 1, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0xA0}, {}, {},
         {rgba(255, 255, 255, 255), rgba(0, 0, 0, 255), rgba(255, 255, 255, 255)}},
        {"grey with alpha", 1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, {0x40, 0x80}, {}, {}, {rgba(0x40, 0x40, 0x40, 0x80)}},
        {"grey with a transparent value", 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {0x10, 0x20}, {}, {0x20, 0, 0},
         {rgba(0x10, 0x10, 0x10, 255), rgba(0x20, 0x20, 0x20, 0)}},
        {"palette", 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, {1, 0}, {{10, 20, 30}, {40, 50, 60}}, {},
         {rgba(40, 50, 60, 255), rgba(10, 20, 30, 255)}},
        {"palette 4 bit with alphas", 2, 1, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, {0x10}, {{10, 20, 30}, {40, 50, 60}}, {0x7F},
         {rgba(40, 50, 60, 255), rgba(10, 20, 30, 0x7F)}},
        {"RGB with a transparent value", 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, {1, 2, 3, 4, 5, 6}, {}, {4, 5, 6},
         {rgba(1, 2, 3, 255), rgba(4, 5, 6, 0)}},
        {"RGB 16 bit", 1, 1, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, {}, {rgba(0x12, 0x56, 0x9A, 255)}},
        {"RGBA interlaced", 3, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
         [] { Bytes d; for (std::uint8_t i = 0; i < 9; ++i) Append(d, {i, std::uint8_t(i * 2), std::uint8_t(i * 3), std::uint8_t(200 + i)}); return d; }(),
         {}, {},
         [] { std::vector<std::uint32_t> p; for (std::uint8_t i = 0; i < 9; ++i) p.push_back(rgba(i, i * 2, i * 3, 200 + i)); return p; }()},
    };
    for (const PngSpec& s : specs) {
        const std::string path = dir.file("v.png");
        WritePng(path, s);
        Image img;
        ASSERT_TRUE(img.load(path)) << s.what;
        EXPECT_EQ(img.width, s.w) << s.what;
        EXPECT_EQ(img.height, s.h) << s.what;
        EXPECT_EQ(img.pixels, s.expected) << s.what;
    }
}

TEST(Image, MalformedPngFilesFailSilently)
{
    TempDir dir;
    ASSERT_TRUE(Pattern(40, 30).savePng(dir.file("good.png")));
    const Bytes good = FileBytes(dir.file("good.png"));
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes corrupt = good;
    // XOR with a non-zero value is sure to change the byte, whatever it was.
    corrupt[good.size() / 2] ^= 0x55;
    const Case cases[] = {
        {"empty file", {}},
        {"not a PNG", Bytes(100, 'x')},
        {"signature only", Bytes(good.begin(), good.begin() + 8)},
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"corrupted data", corrupt},
        {"side too large", PngDeclaring(Image::MAX_SIDE + 1, 1)},
        {"too many pixels", PngDeclaring(Image::MAX_SIDE, Image::MAX_SIDE)},
    };
    for (const Case& c : cases) {
        Image img = Pattern(2, 2);
        // libpng's default handlers print errors and warnings to stderr, so the loader has to
        // replace them. Both captures must be fetched before the next round, since googletest
        // allows one at a time for each stream.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(img.load(dir.write("bad.png", c.file))) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        ExpectEmpty(img, c.what);
    }
}

TEST(Image, FailedWritesReportFalse)
{
    TempDir dir;
    const Image img = Pattern(3, 3);
    for (const char* ext : {"bmp", "tga", "png"}) {
        EXPECT_FALSE(img.save(dir.file(std::string("no/such/dir.") + ext))) << ext;
        // A device that takes no data: the write fails when the file is closed.
        const std::string full = dir.file(std::string("full.") + ext);
        // The link's name ends in the extension that selects the format, while the writes go to
        // the device, which reports that no space is left.
        std::filesystem::create_symlink("/dev/full", full);
        EXPECT_FALSE(img.save(full)) << ext;
    }
    // 70000 is above 65535 and would be stored as 4464, so the save must refuse before it makes a
    // file.
    Image tall(1, 70000);
    EXPECT_FALSE(tall.saveTga(dir.file("tall.tga"))); // sizes are 16 bits in the file
    EXPECT_FALSE(std::filesystem::exists(dir.file("tall.tga")));
}
