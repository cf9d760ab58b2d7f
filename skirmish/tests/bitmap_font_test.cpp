#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qel/bitmap_font.h"
#include "qel/f1b_file.h"
#include "temp_dir.h"
#include "test_seed.h"

using namespace qel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A 16-pixel font of `count` glyphs; glyph i is filled with the byte i & 0xFF.
Bytes FontFile(int count, std::int32_t cell = 16)
{
    Bytes glyphs;
    for (int i = 0; i < count; ++i) glyphs.insert(glyphs.end(), BitmapFont::glyph_bytes_for(cell), static_cast<std::uint8_t>(i));
    return encode_f1b_file(cell, glyphs);
}

Bytes Header(std::int32_t n)
{
    const auto u = static_cast<std::uint32_t>(n);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(F1bRuns, DecodesLiteralAndRepeatRuns)
{
    struct Case {
        Bytes coded;
        Bytes decoded;
    };
    const Case cases[] = {
        {{0x00, 0x41}, {0x41}},
        {{0x80, 0xFF}, {0xFF}},
        {{0xFF, 0x00}, Bytes(128, 0)},
        {{0x02, 1, 2, 3, 0x81, 7}, {1, 2, 3, 7, 7}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_TRUE(decode_f1b_runs(c.coded.data(), c.coded.size(), out));
        EXPECT_EQ(out, c.decoded);
    }
}

TEST(F1bRuns, RunCutShortByTheEndFails)
{
    const Bytes cases[] = {{0x02, 1, 2}, {0x85}, {0x00, 9, 0x7F}};
    for (const Bytes& c : cases) {
        Bytes out;
        EXPECT_FALSE(decode_f1b_runs(c.data(), c.size(), out));
    }
}

TEST(F1bRuns, EncoderRoundTrips)
{
    Bytes mixed;
    for (int i = 0; i < 1000; ++i) mixed.push_back(static_cast<std::uint8_t>((i * 37) ^ (i / 7)));
    mixed.insert(mixed.end(), 300, 0xAA); // longer than one repeat run
    mixed.insert(mixed.end(), {1, 1, 2, 2, 2, 3});
    const Bytes inputs[] = {{}, {5}, {5, 5}, {5, 5, 5}, Bytes(128, 9), Bytes(129, 9), Bytes(130, 1), mixed};
    for (const Bytes& in : inputs) {
        const Bytes coded = encode_f1b_runs(in);
        Bytes out;
        ASSERT_TRUE(decode_f1b_runs(coded.data(), coded.size(), out));
        EXPECT_EQ(out, in) << "size " << in.size();
    }
    EXPECT_EQ(encode_f1b_runs(Bytes(128, 9)).size(), 2u);
}

TEST(BitmapFont, GlyphBytesPerCellSize)
{
    const std::pair<int, int> cases[] = {{16, 32}, {12, 24}, {17, 51}, {8, 8}, {1, 1}, {0, 0}, {-4, 0}};
    for (auto [n, bytes] : cases) EXPECT_EQ(BitmapFont::glyph_bytes_for(n), bytes) << n;
}

TEST(BitmapFont, LoadsGlyphsAndIgnoresAPartialLastGlyph)
{
    TempDir dir;
    Bytes glyphs(32 * 3 + 5, 0);
    glyphs[32] = 0x81;                   // first byte of glyph 1
    glyphs[32 * 2 + 31] = 0x18;          // last byte of glyph 2
    BitmapFont font(1);
    ASSERT_TRUE(font.load(dir.write("f.f1b", encode_f1b_file(16, glyphs))));
    EXPECT_EQ(font.cell_size(), 16);
    EXPECT_EQ(font.glyph_bytes(), 32);
    EXPECT_EQ(font.glyph_count(), 3);
    EXPECT_EQ(font.encoding(), 1);
    EXPECT_EQ(font.glyph(1)[0], 0x81);
    EXPECT_EQ(font.glyph(2)[31], 0x18);

    ASSERT_TRUE(font.load(dir.write("g.f1b", FontFile(2, 12))));
    EXPECT_EQ(font.cell_size(), 12);
    EXPECT_EQ(font.glyph_count(), 2);
    EXPECT_EQ(font.glyph(1)[23], 1);
}

TEST(BitmapFont, MalformedFilesFailAndLeaveTheFontEmpty)
{
    TempDir dir;
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"header cut short", {16, 0, 0}},
        {"cell size 0", Concat(Header(0), {0x00, 0x41})},
        {"negative cell size", Concat(Header(-16), {0x00, 0x41})},
        {"huge cell size", Concat(Header(INT_MAX), {0xFF, 0x00})},
        {"cell size just too large", Concat(Header(BitmapFont::MAX_CELL_SIZE + 1), {0xFF, 0x00})},
    };
    for (const Case& c : cases) {
        BitmapFont font;
        ASSERT_TRUE(font.load(dir.write("good.f1b", FontFile(4))));
        EXPECT_FALSE(font.load(dir.write("bad.f1b", c.file))) << c.what;
        EXPECT_EQ(font.cell_size(), 0) << c.what;
        EXPECT_EQ(font.glyph_count(), 0) << c.what;
        EXPECT_TRUE(font.glyphs().empty()) << c.what;
        EXPECT_TRUE(font.layout(0, 0, "A").empty()) << c.what;
    }
    BitmapFont font;
    EXPECT_FALSE(font.load(dir.file("missing.f1b")));
}

TEST(BitmapFont, AFileCutShortKeepsTheGlyphsBeforeTheCut)
{
    TempDir dir;
    // Four 16-pixel glyphs of varied bytes, the first two coded apart from the last two, so that
    // every cut in the last two's runs leaves the first two whole.
    Bytes glyphs;
    for (int i = 0; i < 4 * 32; ++i) glyphs.push_back(static_cast<std::uint8_t>(i % 7 < 3 ? 0x55 : i * 13));
    const Bytes head = Concat(Header(16), encode_f1b_runs(Bytes(glyphs.begin(), glyphs.begin() + 64)));
    const Bytes file = Concat(head, encode_f1b_runs(Bytes(glyphs.begin() + 64, glyphs.end())));
    int last_count = 2;
    for (std::size_t cut = head.size(); cut <= file.size(); ++cut) {
        BitmapFont font;
        ASSERT_TRUE(font.load(dir.write("cut.f1b", Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut))))) << cut;
        EXPECT_GE(font.glyph_count(), last_count) << cut;
        last_count = font.glyph_count();
        ASSERT_LE(font.glyphs().size(), glyphs.size()) << cut;
        EXPECT_TRUE(std::equal(font.glyphs().begin(), font.glyphs().end(), glyphs.begin())) << cut;
        EXPECT_FALSE(font.layout(0, 0, "A").empty()) << cut; // the font is not empty
    }
    EXPECT_EQ(last_count, 4);
    // Cut inside a literal run, the run's bytes that are there count.
    BitmapFont font(0);
    ASSERT_TRUE(font.load(dir.write("literal.f1b", Concat(Concat(Header(1), {0x09}), {1, 2, 3}))));
    EXPECT_EQ(font.glyph_count(), 3);
}

namespace {
// The start of an outline font file: version 0x00010000, the table directory's count and the
// three numbers that follow from it, then one record a table and bytes of the tables.
Bytes OutlineFont(unsigned tables, std::mt19937& random)
{
    unsigned power = 0;
    while ((2u << power) <= tables) ++power;
    const unsigned range = 16u << power, shift = tables * 16 - range;
    Bytes file = {0, 1, 0, 0};
    for (unsigned v : {tables, range, power, shift}) {
        file.push_back(std::uint8_t(v >> 8));
        file.push_back(std::uint8_t(v));
    }
    for (unsigned k = 0; k < tables * 16 + 4000; ++k) file.push_back(std::uint8_t(random()));
    return file;
}
} // namespace

TEST(BitmapFont, AnOutlineFontIsNoBitmapFont)
{
    // Its version reads as the largest cell size; its table directory gives it away.
    TempDir dir;
    std::mt19937 random(TestSeed(4103));
    for (unsigned tables : {1u, 2u, 3u, 9u, 16u, 17u, 25u, 40u}) {
        BitmapFont font;
        EXPECT_FALSE(font.load(dir.write("outline.ttf", OutlineFont(tables, random)))) << tables;
        EXPECT_EQ(font.glyph_count(), 0) << tables;
    }
    // A bitmap font of that cell size whose first runs only look alike in part still loads.
    Bytes near = OutlineFont(16, random);
    near[11] ^= 1; // the last number no longer follows
    BitmapFont font;
    EXPECT_TRUE(font.load(dir.write("near.f1b", near)));
}

TEST(BitmapFont, LargestCellSizeLoads)
{
    TempDir dir;
    BitmapFont font;
    ASSERT_TRUE(font.load(dir.write("big.f1b", FontFile(1, BitmapFont::MAX_CELL_SIZE))));
    EXPECT_EQ(font.glyph_count(), 1);
}

TEST(BitmapFont, DoubleByteGlyphIndex)
{
    struct Case {
        std::uint8_t b1, b2;
        int encoding;
        int glyph;
    };
    const Case cases[] = {
        {0x81, 0x40, 0, 352},  // Shift-JIS of JIS 0x2121
        {0x82, 0xA0, 0, 641},  // JIS 0x2422
        {0x88, 0x9F, 0, 1792}, // JIS 0x3021, the first level-1 kanji
        {0xE0, 0x40, 0, 6304}, // lead bytes from 0xE0 on: JIS row 0x5F
        {0xA1, 0xA1, 1, 352},  // EUC
        {0xB0, 0xA1, 1, 1792},
        {0x21, 0x21, 2, 352},  // other encodings: the bytes as they are
        {0x00, 0x00, 2, -2849},
    };
    for (const Case& c : cases)
        EXPECT_EQ(double_byte_glyph_index(c.b1, c.b2, c.encoding), c.glyph)
            << std::hex << int(c.b1) << " " << int(c.b2) << " enc " << c.encoding;
}

namespace {

struct Step {
    TextStep::Kind kind;
    int glyph;
    bool full;
    int x, y;
    bool operator==(const Step&) const = default;
};

std::vector<Step> Steps(const BitmapFont& font, int x, int y, const char* text)
{
    std::vector<Step> out;
    for (const TextStep& s : font.layout(x, y, text))
        out.push_back({s.kind, s.kind == TextStep::Glyph ? s.glyph : 0, s.kind == TextStep::Glyph && s.full_width, s.x, s.y});
    return out;
}

constexpr auto M = TextStep::MoveTo;
constexpr auto G = TextStep::Glyph;

} // namespace

TEST(BitmapFont, LayoutOfSingleAndDoubleByteText)
{
    TempDir dir;
    BitmapFont sjis(0), euc(1);
    ASSERT_TRUE(sjis.load(dir.write("f.f1b", FontFile(700))));
    ASSERT_TRUE(euc.load(dir.file("f.f1b")));
    struct Case {
        const BitmapFont* font;
        const char* text;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {&sjis, "A\nB", {{M, 0, false, 10, 36}, {G, 'A', false, 10, 36}, {M, 0, false, 10, 53}, {G, 'B', false, 10, 53}}},
        {&sjis, "AB", {{M, 0, false, 10, 36}, {G, 'A', false, 10, 36}, {G, 'B', false, 18, 36}}},
        {&sjis, "A\x82\xA0" "B", {{M, 0, false, 10, 36}, {G, 'A', false, 10, 36}, {G, 641, true, 18, 36}, {G, 'B', false, 34, 36}}},
        {&euc, "\xA1\xA1" "A", {{M, 0, false, 10, 36}, {G, 352, true, 10, 36}, {G, 'A', false, 26, 36}}},
        // A lead byte at the end draws nothing and ends the text.
        {&sjis, "A\x82", {{M, 0, false, 10, 36}, {G, 'A', false, 10, 36}}},
        // A control byte starts a two-byte character: tab and 'A' give glyph 1889, beyond the font.
        {&sjis, "\tAB", {{M, 0, false, 10, 36}, {G, 'B', false, 10, 36}}},
        {&sjis, "\n\n", {{M, 0, false, 10, 36}, {M, 0, false, 10, 53}, {M, 0, false, 10, 70}}},
        {&sjis, "", {{M, 0, false, 10, 36}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Steps(*c.font, 10, 20, c.text), c.steps) << c.text;
    EXPECT_TRUE(sjis.layout(10, 20, nullptr).empty());
}

TEST(BitmapFont, GlyphsBeyondTheFontDrawNothingAndDoNotMove)
{
    TempDir dir;
    BitmapFont font(0);
    ASSERT_TRUE(font.load(dir.write("f.f1b", FontFile('B')))); // glyphs 0..'A'
    const std::vector<Step> expected = {{M, 0, false, 0, 16}, {G, 'A', false, 0, 16}, {G, 'A', false, 8, 16}};
    EXPECT_EQ(Steps(font, 0, 0, "AB\x81\x40" "A"), expected);
    EXPECT_TRUE(BitmapFont().layout(0, 0, "A").empty());
}
