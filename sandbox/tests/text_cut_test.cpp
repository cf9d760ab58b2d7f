// Reading UTF-8 text a character at a time: well-formed characters of every length come back
// whole, and every malformed byte is one unreadable byte, so no text is read past or looped on.
#include "platform/text_cut.h"
#include "test_seed.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Every character of text, kNotUtf8 for each unreadable byte.
std::vector<uint32_t> Characters(std::string_view text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const size_t was = i;
        // NextUtf8 moves i itself. The two checks after it hold for any input: each call takes at
        // least one byte and never steps past the end.
        out.push_back(platform::NextUtf8(text, i));
        EXPECT_GT(i, was);
        EXPECT_LE(i, text.size());
    }
    return out;
}

// Writes c in the shortest form for its size, six bits to each continuation byte. For 0x20AC the
// parts are 0x2, 0x02 and 0x2C, giving E2 82 AC. It does not check c, so the caller must keep out
// surrogates and values above 0x10FFFF.
std::string Encode(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

} // namespace

TEST(NextUtf8, ReadsCharactersAndRefusesMalformedBytesOneByOne)
{
    constexpr uint32_t X = platform::kNotUtf8;
    // Some literals are split because a hex escape takes in every hex digit after it: "\x82b"
    // would be read as one escape. A refused sequence yields one X for each of its bytes, so the
    // reader must go on at the very next byte and not skip the sequence.
    const struct {
        const char* what;
        std::string text;
        std::vector<uint32_t> characters;
    } cases[] = {
        {"ASCII", "ab", {'a', 'b'}},
        {"a variable named in Japanese", "\xE9\x80\x9F\xE5\xBA\xA6", {0x901F, 0x5EA6}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
        {"a stray continuation byte", "a\x82" "b", {'a', X, 'b'}},
        {"a character cut at the end", "\xE9\xBE", {X, X}},
        {"a character cut by the next one", "\xE9\xBE" "a", {X, X, 'a'}},
        {"an overlong slash", "\xC0\xAF", {X, X}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {X, X, X}},
        {"a surrogate", "\xED\xA0\x80", {X, X, X}},
        {"past the last code point", "\xF4\x90\x80\x80", {X, X, X, X}},
        {"bytes that never start one", "\xF8\xFF", {X, X}},
    };
    for (const auto& c : cases) EXPECT_EQ(Characters(c.text), c.characters) << c.what;
}

TEST(NextUtf8, GeneratedTextReadsBackAsWritten)
{
    const uint32_t seed = TestSeed(8);
    std::mt19937 dice(seed);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        std::vector<uint32_t> written;
        for (int n = std::uniform_int_distribution<int>(0, 20)(dice); n > 0; --n) {
            // The last code point of each encoded length. Picking the limit first keeps short
            // characters common; one even draw up to 0x10FFFF would give four-byte characters
            // about 94 times in 100.
            const uint32_t limits[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
            uint32_t c = std::uniform_int_distribution<uint32_t>(0, limits[dice() % 4])(dice);
            // Surrogates are not characters and would be refused. Moving them down by 0x800 puts
            // them in 0xD000 to 0xD7FF, which is valid.
            if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
            written.push_back(c);
            text += Encode(c);
        }
        ASSERT_EQ(Characters(text), written) << "seed " << seed << ", round " << round;
        // Any bytes at all: each step moves on, so reading ends within the text.
        std::string noise(std::uniform_int_distribution<size_t>(0, 12)(dice), '\0');
        for (char& b : noise) b = static_cast<char>(dice());
        // The result is ignored; the checks inside Characters are the test here.
        Characters(noise);
    }
}
