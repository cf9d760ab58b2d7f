/*
 * Runs Lua's string searches (find, match, gmatch, gsub) with a backtracking matcher that counts
 * its own work. Each of these functions builds a Matcher over its subject, tries Match from
 * successive places and then pushes the captures the matcher holds. Match clears the capture state
 * and enters Run, which bounds the recursion around Step; Step walks the pattern and comes back
 * through Run for captures and quantifiers. Work gathers in steps_ and goes to the host call's
 * budget through Settle, which can raise a Lua error in mid-match.
 */
#include "script/lua_patterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstring>

#include "script/lua_host.h"

namespace script {

namespace {

constexpr char kEscape = '%';
// A find pattern with none of these characters is searched as plain text. A closing parenthesis is
// not among them, so find with ")" searches for that character, while match with ")" raises an
// error for want of an open capture.
constexpr const char* kSpecials = "^$*+?.([%-";
// Both markers are negative, so they cannot be mistaken for the length of a closed capture, which
// is zero or more.
constexpr ptrdiff_t kUnfinished = -1; // a capture still open
constexpr ptrdiff_t kPosition = -2;   // a position capture "()"
constexpr int kMaxCaptures = LUA_MAXCAPTURES;

long long g_nStepsMade = 0;

// The ctype functions need a value in the range of unsigned char, and set ranges compare as
// unsigned bytes, so plain chars pass through here first.
unsigned char U(char c) { return static_cast<unsigned char>(c); }

struct Capture {
    const char* init;
    ptrdiff_t len;
};

// One match of a pattern against a subject; patterns end at their first zero byte, subjects
// are Lua strings (a zero byte follows their end).
class Matcher {
public:
    // The matcher keeps raw pointers into the subject, so the Lua string must stay on the stack or
    // in an upvalue as long as the matcher lives.
    Matcher(lua_State* L, const char* subject, size_t length) : L_(L), begin_(subject), end_(subject + length) {}
    // Adds steps not yet settled to the running total without charging them; the budget is charged
    // only through Settle.
    ~Matcher() { g_nStepsMade += steps_; }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // Where a match of p starting at s ends, or null.
    const char* Match(const char* s, const char* p)
    {
        // One matcher serves many start places, so captures left from the previous attempt are
        // dropped here.
        level_ = 0;
        depth_ = 0;
        return Run(s, p);
    }
    // The uncharged remainder, charged.
    void Settle()
    {
        // The count is cleared before the charge because ChargeLuaWork may raise the budget's
        // error and not return; the same steps must not be counted again by the destructor.
        const long n = steps_;
        g_nStepsMade += n;
        steps_ = 0;
        ChargeLuaWork(L_, n * kPatternStepCost);
    }
    // Gathers small amounts so that the host is not called for each step: at 1024 steps Settle
    // runs and charges 2048 instructions.
    void Steps(long n)
    {
        steps_ += n;
        if (steps_ >= kPatternStepsPerCharge) Settle();
    }

    int Level() const { return level_; }
    const char* Begin() const { return begin_; }
    const char* End() const { return end_; }

    // Pushes capture i, counted from zero. When the pattern has no captures, index 0 means the
    // whole match, so "%1" in a replacement works without parentheses; a higher index is an error.
    void PushCapture(int i, const char* s, const char* e)
    {
        if (i >= level_) {
            if (i != 0) luaL_error(L_, "invalid capture index");
            lua_pushlstring(L_, s, e - s); // the whole match
            return;
        }
        const ptrdiff_t l = capture_[i].len;
        if (l == kUnfinished) luaL_error(L_, "unfinished capture");
        // A position capture becomes a number counted from one: "()" reached at the third
        // character has init two past begin_ and gives 3.
        if (l == kPosition)
            lua_pushinteger(L_, capture_[i].init - begin_ + 1);
        else
            lua_pushlstring(L_, capture_[i].init, l);
    }
    // The captures (or the whole match when there are none and s is given); their count.
    int PushCaptures(const char* s, const char* e)
    {
        // find passes a null s because it has already pushed the two positions, and so adds no
        // whole match when there are no captures.
        const int n = (level_ == 0 && s != nullptr) ? 1 : level_;
        luaL_checkstack(L_, n, "too many captures");
        for (int i = 0; i < n; ++i) PushCapture(i, s, e);
        return n;
    }

private:
    // Returns the place just after the single-character item at p, where a quantifier may stand:
    // the '*' in "[a-z]*", the '+' in "%d+".
    const char* ClassEnd(const char* p)
    {
        switch (*p++) {
        case kEscape:
            if (*p == '\0') luaL_error(L_, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[': {
            const char* start = p;
            if (*p == '^') ++p;
            // The body runs before the test for ']', so a ']' right after "[" or "[^" belongs to
            // the set: "[]a]" ends at its second ']'. An escaped character is skipped together
            // with its '%', so "%]" does not close the set either.
            do {
                if (*p == '\0') luaL_error(L_, "malformed pattern (missing ']')");
                if (*(p++) == kEscape && *p != '\0') ++p;
            } while (*p != ']');
            Steps((p - start) / 8);
            return p + 1;
        }
        default: return p;
        }
    }

    // An uppercase letter inverts its class: 'D' is looked up as 'd' and the result turned round.
    // A character that names no class stands for itself, which is how "%." matches a dot.
    static bool MatchClass(int c, int cl)
    {
        bool res;
        switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        case 'z': res = (c == 0); break;
        default: return cl == c;
        }
        return std::isupper(cl) ? !res : res;
    }

    // c against the set from p ("[") to ec ("]").
    bool MatchBracketClass(int c, const char* p, const char* ec)
    {
        const char* start = p;
        bool sig = true;
        bool found = false;
        if (*(p + 1) == '^') {
            sig = false;
            ++p;
        }
        while (++p < ec) {
            if (*p == kEscape) {
                ++p;
                if (MatchClass(c, U(*p))) {
                    found = true;
                    break;
                }
            } else if (*(p + 1) == '-' && p + 2 < ec) {
                // A '-' makes a range only when another character follows before the closing
                // bracket; in "[a-]" it is an ordinary member. Both ends of a range belong to it.
                p += 2;
                if (U(*(p - 2)) <= c && c <= U(*p)) {
                    found = true;
                    break;
                }
            } else if (U(*p) == c) {
                found = true;
                break;
            }
        }
        Steps((p - start) / 8);
        return found ? sig : !sig;
    }

    bool SingleMatch(const char* s, const char* p, const char* ep)
    {
        // Nothing matches at the subject's end, not even '.', and this is what stops the
        // quantifier loops there.
        if (s >= end_) return false;
        const int c = U(*s);
        switch (*p) {
        case '.': return true;
        case kEscape: return MatchClass(c, U(*(p + 1)));
        case '[': return MatchBracketClass(c, p, ep - 1);
        default: return U(*p) == c;
        }
    }

    // Finds the end of a balanced stretch by counting: for "%b()" on "(a(b)c)d", open goes 1, 2,
    // 1, 0 and the result points at 'd'. The closing character is tested first, so equal
    // delimiters close at the next one.
    const char* MatchBalance(const char* s, const char* p)
    {
        if (*p == '\0' || *(p + 1) == '\0') luaL_error(L_, "unbalanced pattern");
        if (s >= end_ || *s != *p) return nullptr;
        const char b = *p, e = *(p + 1);
        int open = 1;
        const char* from = s;
        const char* found = nullptr;
        while (++s < end_) {
            if (*s == e) {
                if (--open == 0) {
                    found = s + 1;
                    break;
                }
            } else if (*s == b) {
                ++open;
            }
        }
        Steps((s - from) / 8);
        return found;
    }

    // Takes as many repeats as fit, then gives them back one by one until the rest matches. For
    // "a*ab" on "aaab", i reaches 3, the rest fails at 'b' and succeeds with i at 2.
    const char* MaxExpand(const char* s, const char* p, const char* ep)
    {
        ptrdiff_t i = 0;
        while (SingleMatch(s + i, p, ep)) {
            ++i;
            Steps(1);
        }
        while (i >= 0) {
            if (const char* res = Run(s + i, ep + 1)) return res;
            --i;
        }
        return nullptr;
    }

    // Tries the rest of the pattern first and takes one more character only when that fails, which
    // gives the shortest match. The Run in each round charges at least one step.
    const char* MinExpand(const char* s, const char* p, const char* ep)
    {
        for (;;) {
            if (const char* res = Run(s, ep + 1)) return res;
            if (!SingleMatch(s, p, ep)) return nullptr;
            ++s;
        }
    }

    const char* StartCapture(const char* s, const char* p, ptrdiff_t what)
    {
        const int level = level_;
        if (level >= kMaxCaptures) luaL_error(L_, "too many captures");
        capture_[level].init = s;
        capture_[level].len = what;
        // The level rises before the rest is matched, because the rest may close this capture or
        // refer to it. On failure it drops again, so backtracking sees the captures as they were.
        level_ = level + 1;
        const char* res = Run(s, p);
        if (res == nullptr) --level_;
        return res;
    }

    int CaptureToClose()
    {
        // The newest open capture closes first, so in "((a)b)" the first ')' ends capture 1 and
        // the second ends capture 0.
        for (int level = level_ - 1; level >= 0; --level)
            if (capture_[level].len == kUnfinished) return level;
        return luaL_error(L_, "invalid pattern capture");
    }

    const char* EndCapture(const char* s, const char* p)
    {
        const int l = CaptureToClose();
        capture_[l].len = s - capture_[l].init;
        const char* res = Run(s, p);
        // Reopened on failure, since backtracking may close this capture elsewhere with another
        // length.
        if (res == nullptr) capture_[l].len = kUnfinished;
        return res;
    }

    int CheckCapture(int l)
    {
        // The digit character becomes an index from zero, so "%1" gives 0, and "%0" gives -1 and
        // is refused.
        l -= '1';
        if (l < 0 || l >= level_ || capture_[l].len == kUnfinished) return luaL_error(L_, "invalid capture index");
        return l;
    }

    const char* MatchCapture(const char* s, int l)
    {
        l = CheckCapture(l);
        // A position capture's negative length turns into a huge size here, so a back reference to
        // one does not fit the rest of the subject and fails to match.
        const size_t len = static_cast<size_t>(capture_[l].len);
        if (static_cast<size_t>(end_ - s) >= len) {
            Steps(static_cast<long>(len / 16));
            if (std::memcmp(capture_[l].init, s, len) == 0) return s + len;
        }
        return nullptr;
    }

    // The matcher proper: where the match of p from s ends, or null.
    const char* Run(const char* s, const char* p)
    {
        // Depth grows with captures and quantifiers still waiting for their rest to match. Plain
        // characters loop inside Step and add none, so a long literal pattern does not reach the
        // limit.
        if (++depth_ > kMaxPatternDepth) luaL_error(L_, "pattern too complex");
        const char* r = Step(s, p);
        --depth_;
        return r;
    }

    const char* Step(const char* s, const char* p)
    {
        for (;;) {
            Steps(1);
            switch (*p) {
            case '(':
                if (*(p + 1) == ')') return StartCapture(s, p + 2, kPosition);
                return StartCapture(s, p + 1, kUnfinished);
            case ')': return EndCapture(s, p + 1);
            case kEscape:
                if (*(p + 1) == 'b') {
                    s = MatchBalance(s, p + 2);
                    if (s == nullptr) return nullptr;
                    // Passes "%b" and its two delimiters; MatchBalance has already raised an error
                    // if either was missing, so p stays within the pattern.
                    p += 4;
                    continue;
                }
                if (*(p + 1) == 'f') {
                    p += 2;
                    if (*p != '[') luaL_error(L_, "missing '[' after '%%f' in pattern");
                    const char* ep = ClassEnd(p);
                    // Beyond either end of the subject a zero byte is assumed, so "%f[%w]" matches
                    // at the start of "word" and "%f[%W]" at its end.
                    const char previous = s == begin_ ? '\0' : *(s - 1);
                    const char current = s < end_ ? *s : '\0';
                    if (MatchBracketClass(U(previous), p, ep - 1) || !MatchBracketClass(U(current), p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                if (std::isdigit(U(*(p + 1)))) {
                    s = MatchCapture(s, U(*(p + 1)));
                    if (s == nullptr) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            case '\0': return s;
            case '$':
                // '$' is an anchor only as the pattern's last character; elsewhere it falls
                // through and matches itself.
                if (*(p + 1) == '\0') return s == end_ ? s : nullptr;
                break;
            default: break;
            }
            const char* ep = ClassEnd(p);
            const bool m = SingleMatch(s, p, ep);
            switch (*ep) {
            case '?':
                // The try with the character recurses because it may have to be undone; the try
                // without it just continues the loop.
                if (m)
                    if (const char* res = Run(s + 1, ep + 1)) return res;
                p = ep + 1;
                continue;
            case '*': return MaxExpand(s, p, ep);
            case '+': return m ? MaxExpand(s + 1, p, ep) : nullptr;
            case '-': return MinExpand(s, p, ep);
            default:
                if (!m) return nullptr;
                ++s;
                p = ep;
                continue;
            }
        }
    }

    lua_State* L_;
    const char* begin_;
    const char* end_;
    int level_ = 0;
    int depth_ = 0;
    long steps_ = 0;
    // Entries from level_ upwards are left over from abandoned attempts and must not be read.
    Capture capture_[kMaxCaptures] = {};
};

// A relative string position: negative counts from the end; 0 when before the start.
ptrdiff_t RelativePosition(ptrdiff_t pos, size_t len)
{
    // With length 5, -1 becomes 5 and -6 becomes 0.
    if (pos < 0) pos += static_cast<ptrdiff_t>(len) + 1;
    return pos >= 0 ? pos : 0;
}

// Where the plain text p first occurs in s, or null; counted as it compares.
const char* FindPlain(Matcher& m, const char* s, size_t ls, const char* p, size_t lp)
{
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const char* const last = s + (ls - lp); // the last place a match may start
    for (const char* at = s; at <= last;) {
        const char* hit = static_cast<const char*>(std::memchr(at, *p, static_cast<size_t>(last - at) + 1));
        m.Steps(1 + (hit != nullptr ? hit - at : last - at) / 64);
        if (hit == nullptr) return nullptr;
        size_t same = 1;
        while (same < lp && hit[same] == p[same]) ++same;
        m.Steps(static_cast<long>(same / 16));
        if (same == lp) return hit;
        at = hit + 1;
    }
    return nullptr;
}

int FindOrMatch(lua_State* L, bool find)
{
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    // Position 1 becomes offset 0. Starts before the subject are raised to 0 and those beyond it
    // lowered to ls, where an empty match is still possible.
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<size_t>(init) > ls)
        init = static_cast<ptrdiff_t>(ls);
    Matcher m(L, s, ls);
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        const char* hit = FindPlain(m, s + init, ls - static_cast<size_t>(init), p, lp);
        m.Settle();
        if (hit != nullptr) {
            lua_pushinteger(L, hit - s + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(hit - s + lp));
            return 2;
        }
    } else {
        const bool anchor = *p == '^';
        if (anchor) ++p;
        const char* s1 = s + init;
        // The place just past the last character is tried too, so that "$" or an empty pattern can
        // match there.
        do {
            if (const char* e = m.Match(s1, p)) {
                m.Settle();
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    // The offset just past the match equals the position of its last character
                    // counted from one: "bc" in "abcd" gives 2 and 3.
                    lua_pushinteger(L, e - s);
                    return m.PushCaptures(nullptr, nullptr) + 2;
                }
                return m.PushCaptures(s1, e);
            }
        } while (s1++ < m.End() && !anchor);
        m.Settle();
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

// The iterator's state is in three upvalues: subject, pattern and the offset to go on from. A
// leading '^' is not stripped here, so it matches itself.
int GmatchNext(lua_State* L)
{
    size_t ls = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    Matcher m(L, s, ls);
    for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= m.End(); ++src) {
        if (const char* e = m.Match(src, p)) {
            m.Settle();
            lua_Integer next = e - s;
            // Without this an empty match would repeat for ever. With "x*" on "ab" the starts are
            // 0, 1 and 2; then 3 lies past the end and the loop finishes.
            if (e == src) ++next; // an empty match: on by at least one place
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return m.PushCaptures(src, e);
        }
    }
    m.Settle();
    return 0;
}

int Gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Extra arguments are dropped so that the three values on top become the upvalues in the order
    // GmatchNext reads them.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchNext, 3);
    return 1;
}

// The replacement string (argument 3) for the match from s to e, "%0".."%9" expanded.
void AddString(Matcher& m, luaL_Buffer& b, const char* s, const char* e)
{
    lua_State* L = b.L;
    size_t l = 0;
    const char* news = lua_tolstring(L, 3, &l);
    m.Steps(static_cast<long>(l / 16));
    for (size_t i = 0; i < l; ++i) {
        if (news[i] != kEscape) {
            luaL_addchar(&b, news[i]);
            continue;
        }
        ++i; // news[l] is the string's closing zero
        if (!std::isdigit(U(news[i]))) {
            luaL_addchar(&b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(&b, s, static_cast<size_t>(e - s));
        } else {
            m.PushCapture(news[i] - '1', s, e);
            luaL_addvalue(&b);
        }
    }
}

// Leaves one value for luaL_addvalue, or lets AddString fill the buffer. The buffer may keep
// pieces on the stack, so nothing else may stay there between its calls.
void AddValue(Matcher& m, luaL_Buffer& b, const char* s, const char* e)
{
    lua_State* L = b.L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING: AddString(m, b, s, e); return;
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = m.PushCaptures(s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        m.PushCapture(0, s, e);
        lua_gettable(L, 3);
        break;
    default: break;
    }
    if (!lua_toboolean(L, -1)) { // nil or false: the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&b);
}

int Gsub(lua_State* L)
{
    size_t srcl = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checkstring(L, 2);
    const int tr = lua_type(L, 3);
    // By default there is room for one match at each place and one at the end: an empty pattern on
    // "abc" matches 4 times.
    const int maxN = luaL_optint(L, 4, static_cast<int>(srcl + 1));
    const bool anchor = *p == '^';
    if (anchor) ++p;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    Matcher m(L, src, srcl);
    int n = 0;
    while (n < maxN) {
        const char* e = m.Match(src, p);
        if (e != nullptr) {
            ++n;
            AddValue(m, b, src, e);
        }
        // An empty match does not move src, so one character is copied over to make progress.
        if (e != nullptr && e > src)
            src = e;
        else if (src < m.End())
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor) break;
    }
    m.Settle();
    luaL_addlstring(&b, src, static_cast<size_t>(m.End() - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

void Set(lua_State* L, int table, const char* name, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    lua_setfield(L, table, name);
}

} // namespace

void OpenCountedPatterns(lua_State* L, int index)
{
    // Set pushes the function before it uses the index, so a relative one is made absolute: with
    // three values on the stack, -1 becomes 3. Pseudo-indices stay as they are.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    Set(L, table, "find", Find);
    Set(L, table, "match", MatchFunction);
    Set(L, table, "gmatch", Gmatch);
    Set(L, table, "gsub", Gsub);
#if defined(LUA_COMPAT_GFIND)
    Set(L, table, "gfind", Gmatch);
#endif
}

long long PatternStepsMade() { return g_nStepsMade; }

} // namespace script
