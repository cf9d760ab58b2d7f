// The counted pattern functions against the string library's own, on generated patterns and
// subjects small enough to be cheap for both: the same results, captures, counts and error
// messages. Then what counting is for: patterns that backtrack exponentially stop at the call's
// budget, with the matcher's steps within it.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <random>
#include <string>
#include <vector>

#include "script/lua_host.h"
#include "script/lua_patterns.h"
#include "script_fixture.h"
#include "test_seed.h"

using namespace script;

namespace {

// A pattern of up to six items, now and then malformed.
std::string Pattern(std::mt19937& rng)
{
    // The set "[]a]" holds a literal ']', since a bracket right after the opening one does not
    // close it. A bare "-" is a literal at the start of a pattern but becomes the lazy quantifier
    // when it lands after an item with none.
    static const char* const kSingles[] = {"a", "b", ".", "%a", "%d", "%s", "%w", "%A", "%p", "%z", "%%", "%.",
                                           "[ab]", "[^a]", "[a-c]", "[%d_]", "[]a]", "[^%s]", "x", " ", "1", "-"};
    // The three empty strings leave an item unquantified three times in seven.
    static const char* const kQuantifiers[] = {"", "", "", "*", "+", "-", "?"};
    // Nothing balances these picks, so a "(" may stay open and "%1" may name a capture that does
    // not exist; error messages are compared even when nothing is taken from kBroken.
    static const char* const kOthers[] = {"(", ")", "()", "%1", "%2", "%bab", "%b()", "%f[%w]", "%f[%s]", "$", "^"};
    static const char* const kBroken[] = {"%", "[a", "(", "%b", "%f", "%9", "[%", "%fa", ")"};
    std::string p = rng() % 4 == 0 ? "^" : "";
    const int items = static_cast<int>(rng() % 7);
    for (int i = 0; i < items; ++i) {
        if (rng() % 4 == 0) {
            p += kOthers[rng() % std::size(kOthers)];
        } else {
            p += kSingles[rng() % std::size(kSingles)];
            p += kQuantifiers[rng() % std::size(kQuantifiers)];
        }
    }
    if (rng() % 6 == 0) p += "$";
    if (rng() % 12 == 0) p += kBroken[rng() % std::size(kBroken)];
    // Taking the remainder by size + 1 allows the end as a position and keeps the divisor above
    // zero for an empty pattern.
    if (rng() % 30 == 0) p.insert(rng() % (p.size() + 1), 1, '\0');
    return p;
}

std::string Subject(std::mt19937& rng)
{
    // The doubled a and b make runs and repeated captures likelier. The terminating zero is left
    // out of the draw below; a zero byte comes in only through the later insert.
    static const char kChars[] = "aabbc1 _()x.-%";
    std::string s;
    const int n = static_cast<int>(rng() % 13);
    for (int i = 0; i < n; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    if (rng() % 20 == 0) s.insert(rng() % (s.size() + 1), 1, '\0');
    return s;
}

// Each result of a protected call of chunk (given s, p, n, r) as "type:value".
std::vector<std::string> Results(lua_State* L, const std::string& chunk, const std::string& s, const std::string& p,
                                 int n, const std::string& r)
{
    const int top = lua_gettop(L);
    // The '=' makes Lua use "t" itself as the chunk name instead of quoting the source. The source
    // differs between the two tables, so quoting it would make the positions in otherwise equal
    // error messages differ.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=t") != 0) return {"load:" + std::string(lua_tostring(L, -1))};
    lua_pushlstring(L, s.data(), s.size());
    lua_pushlstring(L, p.data(), p.size());
    lua_pushinteger(L, n);
    lua_pushlstring(L, r.data(), r.size());
    std::vector<std::string> out;
    // The protected call removes the function and its four arguments, so whatever it leaves starts
    // at top + 1. On failure that is the message alone, giving {"error ", "string:<message>"}.
    if (lua_pcall(L, 4, LUA_MULTRET, 0) != 0) out.push_back("error ");
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
        size_t len = 0;
        // Only strings and numbers have their text read, with the length so that zero bytes
        // survive. Other types give just their name, as in "nil:".
        const char* v = lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER ? lua_tolstring(L, i, &len) : "";
        out.push_back(std::string(luaL_typename(L, i)) + ":" + std::string(v, len));
    }
    lua_settop(L, top);
    return out;
}

// What each function does with (s, p, n, r), written over the table named lib.
std::vector<std::string> Chunks(const std::string& lib)
{
    const std::string l = lib + ".";
    // Callers pair the lists for both tables by index, so the order must not depend on lib. In
    // gsub, a false or nil replacement keeps the matched text, while a table returned by the
    // function raises an error as soon as something matches.
    return {
        "local s, p, n = ... return " + l + "find(s, p, n)",
        "local s, p, n = ... return " + l + "find(s, p, n, true)",
        "local s, p = ... return " + l + "find(s, p)",
        "local s, p, n = ... return " + l + "match(s, p, n)",
        "local s, p = ... local t = {} for a, b in " + l +
            "gmatch(s, p) do t[#t + 1] = tostring(a) .. '|' .. tostring(b) if #t > 50 then break end end "
            "return table.concat(t, ',')",
        "local s, p, n, r = ... return " + l + "gsub(s, p, r)",
        "local s, p, n, r = ... return " + l + "gsub(s, p, r, n)",
        "local s, p = ... return " + l + "gsub(s, p, {a = 'A', b = false, [''] = 1})",
        "local s, p = ... return " + l + "gsub(s, p, function(a, b) if a == 'b' then return nil end return '<' .. a .. tostring(b) .. '>' end)",
        "local s, p = ... return " + l + "gsub(s, p, function() return {} end)",
    };
}

// Both implementations live in one state, as the globals string and counted, so a chunk differs
// only in the table it names.
class CountedPatterns : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
        lua_pushcfunction(L, luaopen_string);
        lua_call(L, 0, 0);
        lua_pushcfunction(L, luaopen_table);
        lua_call(L, 0, 0);
        lua_newtable(L);
        // The new table is on top of the stack, hence -1; setting the global then pops it.
        OpenCountedPatterns(L, -1);
        lua_setglobal(L, "counted");
    }
    void TearDown() override { lua_close(L); }
    lua_State* L = nullptr;
};

} // namespace

TEST_F(CountedPatterns, GeneratedPatternsMatchAsTheLibrarysOwn)
{
    std::mt19937 rng(TestSeed(71));
    const std::vector<std::string> stock = Chunks("string"), counted = Chunks("counted");
    static const char* const kReplacements[] = {"%0", "<%1>", "%2%1", "x%%y", "%", "%a", "", "[%0]"};
    int matched = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string s = Subject(rng), p = Pattern(rng);
        // The start or count runs from -3 to 5, which covers counting from the end, zero and
        // places past a short subject. The cast comes before the subtraction, which would
        // otherwise wrap in unsigned arithmetic.
        const int n = static_cast<int>(rng() % 9) - 3;
        const std::string r = kReplacements[rng() % std::size(kReplacements)];
        for (size_t c = 0; c < stock.size(); ++c) {
            const std::vector<std::string> want = Results(L, stock[c], s, p, n, r);
            ASSERT_EQ(Results(L, counted[c], s, p, n, r), want)
                << "subject '" << s << "' pattern '" << p << "' n " << n << " r '" << r << "'\n" << stock[c];
            if (!want.empty() && want[0] != "error " && want[0] != "nil:") ++matched;
        }
    }
    // There are 4000 pairs with ten chunks each, so 40000 comparisons, and over a tenth must give
    // something other than an error or a leading nil. Without this, agreement on failures alone
    // could pass.
    EXPECT_GT(matched, 4000) << "the pairs match often enough to compare captures";
}

TEST_F(CountedPatterns, LongSubjectsAndPlainFindsAnswerAlike)
{
    const std::string a(3000, 'a');
    // With 3002 a's, "(a+)%1" must give back half of its greedy run: 1501 captured and 1501
    // repeated. The needle of 100 a's and a b is found only at 2902 to 3002, after near misses at
    // the earlier starts.
    const struct {
        std::string s, p;
    } cases[] = {
        {a + "b", ".-b"},         {a + "b", "a*b"},        {a, "a-$"},         {a + "ab", a.substr(0, 100) + "b"},
        {a + "()", "%b()"},       {"(" + a, "%b()"},        {a + " x", "%f[%w]%w+"}, {a + "aa", "(a+)%1"},
        {a + "b", "aab"},         {a, ""},                  {"x" + a, "^a"},     {a + "b", "[^b]*"},
    };
    const std::vector<std::string> stock = Chunks("string"), counted = Chunks("counted");
    for (const auto& c : cases)
        for (size_t i = 0; i < stock.size(); ++i)
            EXPECT_EQ(Results(L, counted[i], c.s, c.p, 1, "%0"), Results(L, stock[i], c.s, c.p, 1, "%0"))
                << c.p << "\n" << stock[i];
}

TEST_F(CountedPatterns, PatternsNestedPastTheirDepthFailInsteadOfOverflowingTheStack)
{
    // The subject has one 'a' for each "a?", so every optional item can match and lead on to the
    // next, reaching twice the allowed depth.
    const std::string deep(2 * kMaxPatternDepth, 'a');
    std::string pattern;
    for (int i = 0; i < 2 * kMaxPatternDepth; ++i) pattern += "a?";
    const std::vector<std::string> r = Results(L, "local s, p = ... return counted.find(s, p)", deep, pattern, 0, "");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "error ");
    // The result carries the "string:" prefix and may carry a position, so the message is searched
    // for and not compared whole.
    EXPECT_NE(r[1].find("pattern too complex"), std::string::npos) << r[1];
}

// In the host's states: every kind of costly match ends at the call's budget, and the steps the
// matcher made in that call stay within it.
TEST(CountedPatternsInTheHost, ExponentialMatchesEndAtTheBudget)
{
    // Some bodies are costly without much backtracking. The last tests each of 30000 characters
    // against a set of 30000, about 900 million comparisons, and the two endless loops can end
    // only through the budget.
    const char* const kBodies[] = {
        "string.find(string.rep('a', 1500), '.-.-.-b')",
        "string.find(string.rep('a', 3000), '.-.-.-.-.-.-.-.-b')",
        "string.match(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
        "string.gsub(string.rep('a', 2000), '(.-)%1b', '')",
        "for w in string.gmatch(string.rep('ab', 5000), '.-.-.-c') do end",
        "string.find(string.rep('(', 5000), '%b()')",
        "local s, p = string.rep('a', 1000000), string.rep('a', 1000) .. 'b' while true do s:find(p, 1, true) end",
        "local s = string.rep('a', 100000) while true do s:gsub('', '') end",
        "string.find(string.rep('a', 30000), '[' .. string.rep('b', 30000) .. ']*c')",
    };
    for (const char* body : kBodies) {
        SCOPED_TRACE(body);
        // The body sits inside OnFrame, so loading only defines it and its cost falls on the call
        // measured below. A new state for each body keeps one failure from affecting the next.
        lua_State* L = CreateModelLuaState(std::string("function OnFrame() ") + body + " end", "p.txt");
        ASSERT_NE(L, nullptr) << g_szModelScriptError;
        // The step count runs on across calls, so only the difference belongs to this one.
        const long long before = PatternStepsMade();
        CallModelLuaEvent(L, "OnFrame");
        const long long steps = PatternStepsMade() - before;
        EXPECT_EQ(g_nModelScriptError, kLuaRuntimeError);
        EXPECT_NE(std::string(g_szModelScriptError).find("instruction limit"), std::string::npos) << g_szModelScriptError;
        // A tenth over the budget is tolerated, here and for the cost of the whole call.
        EXPECT_LE(steps * kPatternStepCost, kLuaInstructionBudget + kLuaInstructionBudget / 10);
        // A matcher that counted nothing would pass the upper bound, so some steps are required
        // too.
        EXPECT_GT(steps, 0);
        EXPECT_LE(LuaUse(L).lastCallCost, kLuaInstructionBudget + kLuaInstructionBudget / 10);
        CloseModelLuaState(L);
    }
    // The error number and text are globals that outlast the closed states; clearing them keeps
    // the expected failures from showing in later tests.
    g_nModelScriptError = 0;
    g_szModelScriptError[0] = '\0';
}
