/*
 * Draws text and sprites over a small window's 3D picture and judges them by reading the pixels
 * back. The fixture opens the window and clears it to black before each test, and tests that draw
 * several pictures clear again in between. Some tests check places and colours worked out by hand.
 * Others generate random cases and compare two ways of drawing that must agree, with a count at
 * the end to show that the cases were not trivial. Several also check that the device's depth test
 * is on again after drawing.
 */
#include "platform/windowed/font.h"
#include "platform/windowed/overlay_state.h"
#include "platform/windowed/sprite.h"
#include "platform/windowed/texture.h"
#include "platform/windowed/ui_fonts.h"
#include "require_display.h"
#include "test_seed.h"
#include "tests/windowed/test_app.h"

#include <GL/gl.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// Window size, and also the area and row length of every full read-back, so the pixel (x, y) is at
// y * kW + x.
constexpr int kW = 160, kH = 120;

// Owns the window and its device for one test. GoogleTest builds a new fixture for each test, so
// no drawing or device state carries over from one to the next.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies can
        // use dev without a null check.
        ASSERT_EQ(app.Create(), 0);
        dev = &app.Device();
        // Lit counts any pixel that is not black as drawn, so the background has to be exactly
        // black.
        dev->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f);
    }

    // Bounding box of the pixels that are not black.
    Rect Lit() const
    {
        const std::vector<Color> px = dev->ReadPixels(0, 0, kW, kH);
        // Starts inside out so that the first lit pixel sets all four sides. If nothing is lit it
        // stays so, with right less than left.
        Rect r{kW, kH, -1, -1};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((px[static_cast<size_t>(y) * kW + x] & 0xFFFFFFu) != 0) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    // Right and bottom are exclusive: a single lit pixel at (5, 7) gives the box
                    // 5, 7, 6, 8.
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }

    RecordingApp app{kW, kH};
    // Borrowed from app and valid only while app lives.
    Device* dev = nullptr;
};

} // namespace

// The measured size has to agree with the pixels really drawn, since callers can place text only
// by what GetTextExtent tells them.
TEST_F(OverlayTest, TextStartsAtItsTopLeftCornerAndMeasuresItself)
{
    REQUIRE_DISPLAY();
    Font small(Font::SansBoldFile(), 12);
    Font large(Font::SansBoldFile(), 21);
    ASSERT_TRUE(small.InitDeviceObjects());
    ASSERT_TRUE(large.InitDeviceObjects());

    const TextSize one = small.GetTextExtent("HUD 123");
    EXPECT_GT(one.cx, 30);
    EXPECT_LT(one.cx, 60);
    EXPECT_EQ(one.cy, small.LineHeight());
    EXPECT_GE(small.LineHeight(), 12);
    EXPECT_EQ(small.GetTextExtent("HUD 123\nx").cy, 2 * small.LineHeight());
    // The width of several lines is that of the widest, so the short second line adds nothing.
    EXPECT_EQ(small.GetTextExtent("HUD 123\nx").cx, one.cx);
    // 21 against 12 is a ratio of 1.75, so the width must grow by more than half: from 40, say, to
    // over 60.
    EXPECT_GT(large.GetTextExtent("HUD 123").cx, one.cx * 3 / 2);
    EXPECT_EQ(small.GetTextExtent("").cx, 0);

    small.DrawText(*dev, 20, 30, 0xFFFF0000u, "HUD 123");
    const Rect lit = Lit();
    EXPECT_GE(lit.left, 20);
    // The blank space to the left of the H may push the first lit column in by up to two pixels.
    EXPECT_LE(lit.left, 22);
    EXPECT_GE(lit.top, 30);
    EXPECT_LE(lit.bottom, 30 + one.cy);
    EXPECT_LE(lit.right, 20 + one.cx + 1);
    // Colour as given: red only.
    for (Color c : dev->ReadPixels(lit.left, lit.top, lit.right - lit.left, lit.bottom - lit.top))
        EXPECT_EQ(c & 0x0000FFFFu, 0u);
    // The device's state is back: depth test and lighting as before.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

    Font missing("/nonexistent/face.ttf", 12);
    EXPECT_FALSE(missing.InitDeviceObjects());
    missing.DrawText(*dev, 0, 0, 0xFFFFFFFFu, "nothing"); // not ready: draws nothing
}

// With Coding::Locale the bytes are read by the process's LC_CTYPE, so the test has to switch it
// and put it back.
TEST_F(OverlayTest, LocaleTextDecodesMultiByteCharactersAndBoxesUnknownOnes)
{
    REQUIRE_DISPLAY();
    // A null locale only asks for the current name. It is copied because a later setlocale may
    // overwrite the returned string.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    // A failed setlocale changes nothing, so there is nothing to restore before skipping.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no UTF-8 locale";
    Font text(Font::MonoBoldFile(), 12, Font::Coding::Locale);
    ASSERT_TRUE(text.InitDeviceObjects());
    const int a = text.GetTextExtent("a").cx;
    // Were the two bytes taken as two characters, this fixed-pitch font would measure 2 * a.
    EXPECT_EQ(text.GetTextExtent("\xC3\xA9").cx, a);            // e-acute: one glyph, fixed pitch
    const int kanji = text.GetTextExtent("\xE6\xBC\xA2").cx;   // no glyph: a double-width box
    EXPECT_GT(kanji, a);
    text.DrawText(*dev, 10, 10, 0xFFFFFFFFu, "\xE6\xBC\xA2");
    const Rect lit = Lit();
    EXPECT_GE(lit.left, 10);
    EXPECT_LE(lit.right, 10 + kanji);
    // The box must be at least five rows high, so a stray dot or line does not pass for it.
    EXPECT_GT(lit.bottom, lit.top + 4);
    std::setlocale(LC_CTYPE, previous.c_str());
}

TEST_F(OverlayTest, TheHudFontDrawsLettersOfOtherScriptsFromTheFallbackFont)
{
    REQUIRE_DISPLAY();
    if (platform::FallbackFontFile().empty()) GTEST_SKIP() << "no fallback font installed";
    // The heads-up font reads UTF-8 whatever the locale.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    // The C locale cannot decode these letters, so finding them shows that the font does not
    // depend on it.
    std::setlocale(LC_CTYPE, "C");
    Font small(Font::SansBoldFile(), 12);
    ASSERT_TRUE(small.InitDeviceObjects());
    const std::string fast = "\xE9\x80\x9F", degree = "\xE5\xBA\xA6"; // U+901F U+5EA6: a variable's name
    EXPECT_TRUE(small.HasGlyph(0x901F));
    EXPECT_TRUE(small.HasGlyph(0x5EA6));
    // Two letters of about an em each, not a box for each of the six bytes.
    const int width = small.GetTextExtent(fast + degree).cx;
    // At size 12 two letters of an em come to about 24 pixels, and the range leaves six either
    // way.
    EXPECT_GE(width, 18);
    EXPECT_LE(width, 30);
    // Each letter its own picture (boxes would all look alike), drawn where the text is.
    std::vector<std::vector<Color>> drawn;
    for (const std::string& letter : {fast, degree}) {
        // Each picture must hold one letter alone, at the same place, or the comparison after the
        // loop would tell nothing about its shape.
        dev->Clear(ClearTarget, 0xFF000000u, 1.0f);
        small.DrawText(*dev, 10, 10, 0xFFFFFFFFu, letter);
        const Rect lit = Lit();
        EXPECT_GE(lit.left, 10);
        EXPECT_LE(lit.right, 10 + small.GetTextExtent(letter).cx + 1);
        EXPECT_GT(lit.bottom - lit.top, 6);
        drawn.push_back(dev->ReadPixels(0, 0, kW, kH));
    }
    EXPECT_NE(drawn[0], drawn[1]);
    std::setlocale(LC_CTYPE, previous.c_str());
}

// Letters taken from the fallback font are added as they are needed, up to kMaxAddedGlyphs, so
// that arbitrary text cannot make a font grow without end.
TEST_F(OverlayTest, LettersAddedToAFontAreBounded)
{
    REQUIRE_DISPLAY();
    if (platform::FallbackFontFile().empty()) GTEST_SKIP() << "no fallback font installed";
    Font small(Font::SansBoldFile(), 12);
    ASSERT_TRUE(small.InitDeviceObjects());
    // More distinct letters than a font takes: the first ones get glyphs, the rest are boxes.
    std::string text;
    const uint32_t first = 0x4E00, count = Font::kMaxAddedGlyphs + 100;
    for (uint32_t c = first; c < first + count; ++c) {
        // Three-byte UTF-8, right for code points from 0x800 to 0xFFFF: four bits, then six, then
        // six. 0x4E00 becomes E4 B8 80.
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    // Most of this text lies beyond the right edge of the window, yet its letters still count as
    // added.
    small.DrawText(*dev, 0, 10, 0xFFFFFFFFu, text);
    EXPECT_EQ(small.AddedGlyphs(), Font::kMaxAddedGlyphs);
    EXPECT_TRUE(small.HasGlyph(first));
    EXPECT_FALSE(small.HasGlyph(first + count - 1));
    small.DrawText(*dev, 0, 10, 0xFFFFFFFFu, text);
    EXPECT_EQ(small.AddedGlyphs(), Font::kMaxAddedGlyphs) << "nothing is rasterised twice";
    // The font's own letters stay available when the limit for added ones is reached.
    EXPECT_TRUE(small.HasGlyph('A'));
    // A device reset starts the font afresh.
    ASSERT_TRUE(small.InitDeviceObjects());
    EXPECT_EQ(small.AddedGlyphs(), 0);
}

// Places are worked out by hand from scale, turn and translation, and single pixels are read well
// inside or just outside the expected area.
TEST_F(OverlayTest, SpriteScalesTurnsAndMovesTheImage)
{
    REQUIRE_DISPLAY();
    // Row by row from the top: red and green, then blue and white.
    const Color texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const std::unique_ptr<Texture> tex = Texture::FromPixels(2, 2, texels);
    ASSERT_NE(tex, nullptr);
    Sprite sprite(*dev);
    // Two texels at scale 10 make a square of 20 pixels from (20, 30) to (40, 50). The colours
    // meet at x = 30 and y = 40, and the pixels read below keep clear of those seams.
    const Vec2 scale{10, 10}, at{20, 30};
    sprite.Begin();
    sprite.Draw(*tex, nullptr, &scale, nullptr, 0, &at, 0xFFFFFFFFu);
    sprite.End();
    auto px = [&](int x, int y) { return dev->ReadPixels(x, y, 1, 1).at(0); };
    EXPECT_EQ(px(22, 32), 0xFFFF0000u);
    EXPECT_EQ(px(37, 32), 0xFF00FF00u);
    EXPECT_EQ(px(22, 47), 0xFF0000FFu);
    EXPECT_EQ(px(19, 32), 0xFF000000u);

    // A quarter turn about the origin sends the image's +x toward the screen's +y.
    dev->Clear(ClearTarget, 0xFF000000u, 1.0f);
    const Vec2 to{100, 20};
    // The turn maps (x, y) to (-y, x), so the square now lies to the left of x = 100, from 80 to
    // 100, and runs down from y = 20 to 40.
    sprite.Draw(*tex, nullptr, &scale, nullptr, 1.5707964f, &to, 0xFFFFFFFFu);
    EXPECT_EQ(px(97, 22), 0xFFFF0000u); // image (2, 2) -> (-2, 2) + t
    EXPECT_EQ(px(97, 37), 0xFF00FF00u); // image (17, 2) -> (-2, 17) + t

    // A source rectangle (the green half of a red and green image) and a colour that halves it.
    dev->Clear(ClearTarget, 0xFF000000u, 1.0f);
    const Color halves[8] = {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u,
                             0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u};
    const std::unique_ptr<Texture> wide = Texture::FromPixels(4, 2, halves);
    const Rect green{2, 0, 4, 2};
    // The colour multiplies the texel: 255 * 128 / 255 gives a green of 128, and the check allows
    // 2 for rounding.
    sprite.Draw(*wide, &green, &scale, nullptr, 0, &at, 0xFF808080u);
    const Color c = px(30, 40);
    EXPECT_EQ(c & 0x00FF00FFu, 0u);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 255u), 128, 2);
    EXPECT_EQ(px(41, 40), 0xFF000000u); // 20 pixels wide, not 40
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

// A sprite rasterises only the pixels its texels with alpha above 0 can reach, and leaves the
// picture of the whole quad: from generated images (seen texels in a part of each, some at an
// edge), sources, scales, turns and places, against the same image with its four corner texels
// seen, which makes the whole quad reachable; pixels near those corners are not compared.
TEST_F(OverlayTest, SpritesDrawOnlyWhereTheirSeenTexelsReachWithTheWholeQuadsPicture)
{
    REQUIRE_DISPLAY();
    const uint32_t seed = TestSeed(7402);
    std::mt19937 rng(seed);
    // Both ends are included, so the ranges below can use w and h as exclusive right and bottom
    // edges.
    const auto number = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    Sprite sprite(*dev);
    int cut = 0;
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const int w = number(2, 40), h = number(2, 40);
        const int left = number(0, w - 1), top = number(0, h - 1);
        // Starting at left + 1 and top + 1 keeps at least one texel in the seen part.
        const int right = number(left + 1, w), bottom = number(top + 1, h);
        std::vector<Color> texels(static_cast<size_t>(w) * h, 0x00FFFFFFu);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                texels[static_cast<size_t>(y) * w + x] =
                    static_cast<Color>(number(0, 3) == 0 ? 0 : number(1, 255)) << 24 | (rng() & 0xFFFFFFu);
        std::vector<Color> cornered = texels;
        // The first and last texel of the top and bottom rows. For a 3 by 2 image these are 0, 2,
        // 3 and 5.
        for (size_t i : {size_t{0}, size_t(w - 1), size_t(w) * (h - 1), size_t(w) * h - 1})
            cornered[i] = 0xFFFFFFFFu;
        const std::unique_ptr<Texture> tex = Texture::FromPixels(w, h, texels.data());
        const std::unique_ptr<Texture> whole = Texture::FromPixels(w, h, cornered.data());
        ASSERT_NE(tex, nullptr);
        const bool part = number(0, 1) == 1;
        Rect src{0, 0, w, h};
        if (part) {
            src.left = number(0, w - 1), src.top = number(0, h - 1);
            src.right = number(src.left + 1, w), src.bottom = number(src.top + 1, h);
        }
        const float s = uniform(0.3f, 4.0f);
        const Vec2 scale{s, s * uniform(0.5f, 2.0f)}, centre{uniform(-10, 10), uniform(-10, 10)};
        // Places from -20 up to the window's size put some sprites partly or wholly outside the
        // window.
        const Vec2 at{uniform(-20, kW), uniform(-20, kH)};
        // About one case in three is not turned at all. The others go beyond a full circle in
        // either direction, as 7 is more than 2 pi.
        const float turn = number(0, 2) == 0 ? 0.0f : uniform(-7, 7);
        const Color colour = 0xFF000000u | (rng() & 0xFFFFFFu);
        const auto draw = [&](const Texture& t) {
            dev->Clear(ClearTarget, 0xFF203040u, 1.0f);
            sprite.Begin();
            sprite.Draw(t, part ? &src : nullptr, &scale, &centre, turn, &at, colour);
            sprite.End();
            return dev->ReadPixels(0, 0, kW, kH);
        };
        const std::vector<Color> drawn = draw(*tex), reference = draw(*whole);
        // Where the image's corners land, as Sprite maps image pixels.
        std::vector<Vec2> corners;
        // These are the corners of the whole image even when only a part is the source, because
        // the added texels sit there. Subtracting src.left and src.top places them relative to the
        // drawn part.
        for (int cy : {0, h})
            for (int cx : {0, w}) {
                const float x = static_cast<float>(cx - src.left) * scale.x - centre.x;
                const float y = static_cast<float>(cy - src.top) * scale.y - centre.y;
                // The turn is about the centre, which was subtracted before and is added back
                // here, and the translation comes last.
                corners.push_back({x * std::cos(turn) - y * std::sin(turn) + centre.x + at.x,
                                   x * std::sin(turn) + y * std::cos(turn) + centre.y + at.y});
            }
        // Two and a half texels at the larger scale and three pixels more: scales of 2 and 3 give
        // 10.5. Within that distance the added corner texels may change the picture.
        const float near = 2.5f * std::max(scale.x, scale.y) + 3.0f;
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool byCorner = std::any_of(corners.begin(), corners.end(), [&](const Vec2& c) {
                    // Distances are taken from the pixel's centre, hence the added halves.
                    return std::hypot(c.x - (x + 0.5f), c.y - (y + 0.5f)) < near;
                });
                if (!byCorner && drawn[static_cast<size_t>(y) * kW + x] != reference[static_cast<size_t>(y) * kW + x])
                    ++differ;
            }
        EXPECT_EQ(differ, 0) << w << "x" << h << " seen " << left << "," << top << "-" << right << "," << bottom;
        if (left > 0 || top > 0 || right < w || bottom < h) ++cut;
    }
    // Images seen right to their edges have no margin to leave out, so too many of them would make
    // the comparison prove little.
    EXPECT_GT(cut, 20) << "most images have unseen texels to leave out";
}

// Texts drawn in one overlay state held open for them all give the picture of each text drawn in
// a state of its own: generated texts, places, colours and fonts, some overlapping.
TEST_F(OverlayTest, TextsInOneOpenOverlayStateDrawAsEachInItsOwn)
{
    REQUIRE_DISPLAY();
    Font small(Font::SansBoldFile(), 12);
    Font mono(Font::MonoBoldFile(), 17);
    ASSERT_TRUE(small.InitDeviceObjects());
    ASSERT_TRUE(mono.InitDeviceObjects());
    std::mt19937 rng(TestSeed(7403));
    const auto number = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    // The fonts are only pointed to, and both are declared before the lines and outlive them.
    struct Line {
        const Font* font;
        float x, y;
        Color colour;
        std::string text;
    };
    std::vector<Line> lines;
    for (int i = 0; i < 30; ++i) {
        std::string text;
        // About one character in ten is a line break and the rest are printable ASCII, so many
        // texts have several lines and some have empty ones.
        for (int n = number(1, 12); n > 0; --n) text += static_cast<char>(number(0, 9) == 0 ? '\n' : number(32, 126));
        // The x goes in quarter pixels, so texts also start between pixels, and the colour's alpha
        // covers the full range from 0 to 255.
        lines.push_back({number(0, 1) == 0 ? &small : &mono, static_cast<float>(number(-20, kW)) + 0.25f * number(0, 3),
                         static_cast<float>(number(-10, kH)),
                         static_cast<Color>(static_cast<Color>(number(0, 255)) << 24 | (rng() & 0xFFFFFFu)),
                         text});
    }
    const auto draw = [&](bool together) {
        dev->Clear(ClearTarget, 0xFF102030u, 1.0f);
        std::optional<OverlayState> open;
        // The held state takes the font's own alpha reference, as the texts must pass the same
        // alpha test in both pictures.
        if (together) open.emplace(*dev, Font::kAlphaRef);
        for (const Line& l : lines) l.font->DrawText(*dev, l.x, l.y, l.colour, l.text, together ? &*open : nullptr);
        // Ends the held state before the read-back. Left to the end of the lambda, it would still
        // be open while the pixels are read.
        open.reset();
        return dev->ReadPixels(0, 0, kW, kH);
    };
    const std::vector<Color> apart = draw(false);
    EXPECT_TRUE(draw(true) == apart);
    // Two empty pictures would be equal as well, so enough pixels must differ from the background.
    EXPECT_GT(std::count_if(apart.begin(), apart.end(), [](Color c) { return c != 0xFF102030u; }), 200);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the device's state back after the held state";
}
