// Chunks in a double-byte code page, read through the pass before the library: names, strings,
// comments and long strings, and the messages that name their characters.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <clocale>
#include <memory>
#include <string>

#include "script/chunk_reader.h"

using namespace script;

namespace {

// A bare state that runs prepared chunks; each run's R, or its message.
class Chunks : public ::testing::Test {
protected:
    // Each test gets its own state with the base library alone, enough for error() but without the
    // string functions.
    void SetUp() override
    {
        L = luaL_newstate();
        lua_pushcfunction(L, luaopen_base);
        lua_pushstring(L, "");
        lua_call(L, 1, 0);
    }
    void TearDown() override { lua_close(L); }
    // Loads and runs text under codec; "" on success, else the message (names put back).
    std::string Run(const std::string& text, const ChunkCodec* codec)
    {
        // The prepared chunk is kept until the end of the run, because a load message needs it to
        // get its symbols back.
        const PreparedChunk chunk = PrepareChunk(text, codec);
        int status = luaL_loadbuffer(L, chunk.text.data(), chunk.text.size(), "t.lua");
        if (status != 0) {
            // A load message can quote both replaced symbols and names, so both are put back; a
            // message from running gets only its names back. The text is copied before the pop,
            // after which Lua may free it.
            const std::string m = RestoreChunkNames(RestoreChunkSymbols(lua_tostring(L, -1), chunk));
            lua_pop(L, 1);
            return m;
        }
        status = lua_pcall(L, 0, 0, 0);
        if (status == 0) return "";
        const std::string m = RestoreChunkNames(lua_tostring(L, -1));
        lua_pop(L, 1);
        return m;
    }
    std::string R()
    {
        lua_getglobal(L, "R");
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string v = s != nullptr ? std::string(s, n) : "nil";
        lua_pop(L, 1);
        // R is cleared after each reading, so a chunk that fails to set it shows "nil" instead of
        // passing on the value of the case before.
        lua_pushnil(L);
        lua_setglobal(L, "R");
        return v;
    }

    // Shared by all runs of one test: globals other than R stay set from case to case.
    lua_State* L = nullptr;
};

const std::string kName = "\x96\xbc\x91\x4f"; // a two-letter name
// Read byte by byte, this character before a closing quote would escape the quote, and the string
// would run on.
const std::string kTrailBackslash = "\x95\x5c"; // second byte "\"
const std::string kTrailOpen = "\x81\x5b";      // second byte "["
// Before a closing "]]" its second byte would pair with the first bracket, ending the long string
// one byte early.
const std::string kTrailClose = "\x81\x5d";     // second byte "]"

} // namespace

TEST_F(Chunks, DoubleByteCharactersReadWholeInCodePage932)
{
    const std::unique_ptr<ChunkCodec> cp932 = MakeCodePageCodec(932);
    ASSERT_NE(cp932, nullptr);
    // Long strings and long comments nest, and a line end right after the opening brackets is
    // dropped. The case with a lead byte before the line end gives 3 only because R() cleared R:
    // "R = 2" belongs to the comment, so R is still nil. A lone lead byte at the end of the text
    // is ignored. The number case is 16 + 100 + 0.2.
    const struct {
        std::string chunk;
        std::string r;
    } cases[] = {
        {kName + " = 5 R = " + kName + " * 2", "10"},
        {"local " + kName + " = 3 R = " + kName, "3"},
        {"t = {} t." + kName + " = 4 R = t." + kName, "4"},
        {"R = '" + kTrailBackslash + "'", kTrailBackslash},
        {"R = \"a" + kTrailBackslash + "\" .. 'b'", "a" + kTrailBackslash + "b"},
        {"R = '\\" + kTrailBackslash + "'", kTrailBackslash}, // "\" and a character: the character
        {"R = 'x\\ty\\65\\\n'", "x\ty" "A\n"},
        {"R = [[" + kTrailOpen + kTrailClose + "]]", kTrailOpen + kTrailClose},
        {"R = [[\nfirst [[inner]] \"q\" \\ " + kTrailClose + "]]", "first [[inner]] \"q\" \\ " + kTrailClose},
        {"-- " + kTrailBackslash + kTrailOpen + "\nR = 1", "1"},
        {"-- \x81\nR = 2\nR = R or 3", "3"}, // a lead byte takes the line end: one comment
        {"--[[ a [[ b ]] " + kTrailClose + "]] R = 4", "4"},
        {"R = 5\x81", "5"},
        {"R = 0x10 + 1e2 + 2E-1", "116.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.chunk, cp932.get()), "") << c.chunk;
        EXPECT_EQ(R(), c.r) << c.chunk;
    }
    EXPECT_EQ(Run("", cp932.get()), "");
}

TEST_F(Chunks, MessagesShowTheOriginalCharactersAndLines)
{
    const std::unique_ptr<ChunkCodec> cp932 = MakeCodePageCodec(932);
    const struct {
        std::string chunk;
        std::string fragment;
    } cases[] = {
        {"R = 1\n\x81\x40 R = 2", ":2: unexpected symbol near '\x81\x40'"},
        {"R = 1\n\x82\x50", ":2: unexpected symbol near '\x82\x50'"}, // a full-width digit
        {kName + "()", "global '" + kName + "'"},
        {"R = [[a\nb]]\n--[[\n" + kTrailClose + "]]\nerror('x')", ":5: x"},
        {"R = 'a\\\nb'\nerror('y')", ":3: y"},
        {"R = [[never closed", "unfinished long string"},
        {"R = '" + kTrailBackslash, "unfinished string"},
    };
    for (const auto& c : cases) {
        const std::string m = Run(c.chunk, cp932.get());
        EXPECT_NE(m.find(c.fragment), std::string::npos) << c.chunk << ": " << m;
    }
}

TEST_F(Chunks, OtherCodePagesAndSingleByteLocales)
{
    const std::unique_ptr<ChunkCodec> gbk = MakeCodePageCodec(936);
    ASSERT_NE(gbk, nullptr);
    const std::string name = "\xd6\xd0\xce\xc4";
    EXPECT_EQ(Run(name + " = 7 R = " + name, gbk.get()), "");
    EXPECT_EQ(R(), "7");
    EXPECT_EQ(Run("R = '\x81\x5c'", gbk.get()), "");
    EXPECT_EQ(R(), "\x81\x5c");
    // A single-byte code page needs no codec, and nullptr says so.
    EXPECT_EQ(MakeCodePageCodec(1252), nullptr);

    // Without a codec the chunk goes to the library as it is.
    const std::string text = "R = '\xc3\xa9' -- [[ \x81\x5c\n";
    EXPECT_EQ(PrepareChunk(text, nullptr).text, text);

    // 0 means that no codec applies, which holds for EUC-JP too although it has multi-byte
    // characters. Names are accepted in lower case as well, as "gbk" shows.
    const struct {
        const char* charset;
        int codePage;
    } sets[] = {{"UTF-8", 0}, {"ANSI_X3.4-1968", 0}, {"EUC-JP", 0}, {"SHIFT_JIS", 932}, {"gbk", 936},
                {"CP949", 949}, {"BIG5", 950}, {"", 0}};
    for (const auto& s : sets) EXPECT_EQ(CodePageOfCharset(s.charset), s.codePage) << s.charset;

    // Copied into a string because a later setlocale call may overwrite the returned text. The
    // locale belongs to the whole process, so it is put back for the tests that follow; if the
    // switch below fails, nothing has changed and the early return is harmless.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(CurrentChunkCodec(), nullptr);
    std::setlocale(LC_CTYPE, saved.c_str());
}
