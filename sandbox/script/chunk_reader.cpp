/*
 * Rewrites a script chunk so that double-byte characters get through a lexer that reads single
 * bytes, and turns the lexer's messages back afterwards. CurrentChunkCodec picks the codec from
 * the set code page or the locale, and PrepareChunk makes one pass from left to right with it.
 * Inside strings the bytes become decimal escapes, in names they become hex, and elsewhere a
 * character becomes byte 1 and is recorded with its line. The two restore functions undo the last
 * two forms in a message, so the symbols of the same PreparedChunk must be kept until then.
 */
#include "script/chunk_reader.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace script {

namespace {

// Bytes from 0x80 up are refused before the test runs, so the locale cannot make half of a
// double-byte character count as a letter.
bool Ascii(unsigned char c, int (*test)(int)) { return c < 0x80 && test(c) != 0; }

// Lead bytes by code page; letters asked of iconv (to wide characters) and the C.UTF-8 tables.
class CodePageCodec : public ChunkCodec {
public:
    CodePageCodec(int codePage, const char* charset) : codePage_(codePage)
    {
        // A failed open leaves a marker value that IsLetter and the destructor check. Lead bytes
        // are still recognised then, but no double-byte character counts as a letter.
        toWide_ = iconv_open("WCHAR_T", charset);
        wide_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    }
    ~CodePageCodec() override
    {
        if (toWide_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toWide_);
        if (wide_ != static_cast<locale_t>(0)) freelocale(wide_);
    }
    // The object owns both handles; a copy would release them twice.
    CodePageCodec(const CodePageCodec&) = delete;
    CodePageCodec& operator=(const CodePageCodec&) = delete;

    bool IsLeadByte(unsigned char b) const override
    {
        // Page 932 has a gap from 0xA0 to 0xDF for single-byte characters: 0xB1 stands alone there
        // but is a lead byte in the other pages.
        if (codePage_ == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        return b >= 0x81 && b <= 0xFE;
    }

    bool IsLetter(unsigned char lead, unsigned char trail) const override
    {
        if (toWide_ == reinterpret_cast<iconv_t>(-1) || wide_ == static_cast<locale_t>(0)) return false;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        wchar_t out[2] = {};
        char* ip = in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 2, ol = sizeof out;
        // Resets the conversion state, so an earlier failed call cannot affect this one.
        iconv(toWide_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(toWide_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        // Exactly one wide character must come out; the buffer has room for two so that a pair
        // converting to two is seen and refused.
        if (op != reinterpret_cast<char*>(out) + sizeof(wchar_t)) return false;
        // The wide tables count the full-width digits as letters; the scripts' code pages do not.
        const wint_t w = static_cast<wint_t>(out[0]);
        return iswalpha_l(w, wide_) != 0 && !(w >= 0xFF10 && w <= 0xFF19);
    }

private:
    int codePage_;
    iconv_t toWide_;
    locale_t wide_;
};

const char* CharsetOfCodePage(int codePage)
{
    switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
    }
}

// --- the pass ----------------------------------------------------------------------------

class ChunkPass {
public:
    ChunkPass(std::string_view text, const ChunkCodec& codec) : s_(text), codec_(codec) {}

    // Each Token call consumes at least one byte, so the loop ends. The result is moved out, so a
    // pass serves for one run.
    PreparedChunk Run()
    {
        while (i_ < s_.size()) Token();
        return std::move(out_);
    }

private:
    // Reading past the end gives 0, so look-ahead needs no length check.
    unsigned char At(size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : 0; }
    // A double-byte character starts at k (a lead byte with a byte after it).
    bool Double(size_t k) const { return k + 1 < s_.size() && codec_.IsLeadByte(At(k)); }
    // A lead byte that is the chunk's last byte.
    bool LoneLead(size_t k) const { return k + 1 == s_.size() && codec_.IsLeadByte(At(k)); }
    // k may be at most the text's length, since compare throws beyond it. A word cut off by the
    // end does not match.
    bool Starts(size_t k, const char* word) const { return s_.compare(k, std::strlen(word), word) == 0; }
    bool Letter(size_t k) const { return Double(k) ? codec_.IsLetter(At(k), At(k + 1)) : false; }

    void Put(char c)
    {
        out_.text += c;
        // line_ follows the line ends written, so text appended to out_ directly must not contain
        // any that count.
        if (c == '\n') ++line_;
    }
    void PutEscaped(unsigned char b)
    {
        char buf[8];
        // Three digits are always written, so a digit that follows in the text cannot join the
        // escape. The pair 0x83 0x5C becomes \131\092, and its second byte no longer looks like a
        // backslash.
        std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(b));
        out_.text += buf;
    }

    void Token()
    {
        const unsigned char c = At(i_);
        if (c == '"' || c == '\'') return QuotedString();
        if (Starts(i_, "--")) return Comment();
        if (Starts(i_, "[[")) return LongString();
        // Must come before the Double test below: a double-byte letter starts a name, and only the
        // remaining characters become symbols.
        if (Ascii(c, std::isalpha) || c == '_' || Letter(i_)) return Name();
        if (Ascii(c, std::isdigit)) return Number();
        if (Double(i_)) {
            out_.symbols.push_back({line_, std::string(s_.substr(i_, 2))});
            Put('\x01');
            i_ += 2;
            return;
        }
        if (LoneLead(i_)) {
            ++i_;
            return;
        }
        Put(static_cast<char>(c));
        ++i_;
    }

    void QuotedString()
    {
        const char quote = s_[i_++];
        Put(quote);
        while (i_ < s_.size()) {
            const unsigned char c = At(i_);
            // Tested first, so a trail byte equal to a quote or backslash neither ends the string
            // nor starts an escape.
            if (Double(i_)) {
                PutEscaped(c);
                PutEscaped(At(i_ + 1));
                i_ += 2;
            } else if (LoneLead(i_)) {
                ++i_;
            } else if (c == '\\' && Double(i_ + 1)) { // "\" and any other character: the character
                // The backslash is dropped, because it would pair with the one that starts the new
                // escape.
                PutEscaped(At(i_ + 1));
                PutEscaped(At(i_ + 2));
                i_ += 3;
            } else if (c == '\\' && i_ + 1 < s_.size() && !LoneLead(i_ + 1)) {
                // Both bytes are copied together, so an escaped quote or line end does not stop
                // the loop.
                Put('\\');
                Put(s_[i_ + 1]);
                i_ += 2;
            } else {
                Put(static_cast<char>(c));
                ++i_;
                // A bare line end also stops the string; normal scanning resumes on the next line.
                if (c == static_cast<unsigned char>(quote) || c == '\n') return;
            }
        }
    }

    // The end of a "[[" block from k (just after the opening brackets), nesting as the
    // scripts' original lexer does; npos when it is not closed.
    size_t LongEnd(size_t k) const
    {
        // In "a[[b]]c]]" the depth goes 1, 2, 1, 0, so the second "]]" is the end. The position
        // returned is that of the closing brackets, and callers add 2 to pass them.
        int depth = 1;
        while (k < s_.size()) {
            if (Double(k)) {
                k += 2;
            } else if (Starts(k, "[[")) {
                ++depth;
                k += 2;
            } else if (Starts(k, "]]")) {
                if (--depth == 0) return k;
                k += 2;
            } else {
                ++k;
            }
        }
        return std::string_view::npos;
    }

    // A long string becomes a quoted one with the same lines.
    void LongString()
    {
        size_t k = i_ + 2;
        // The end is found before anything is written, so CopyRest can still start at the opening
        // brackets.
        const size_t end = LongEnd(k);
        if (end == std::string_view::npos) return CopyRest();
        if (At(k) == '\n') {
            ++k; // a line end right after "[[" is not part of the string: it stays outside
            Put('\n');
        }
        Put('"');
        while (k < end) {
            const unsigned char c = At(k);
            if (Double(k)) {
                PutEscaped(c);
                PutEscaped(At(k + 1));
                k += 2;
                continue;
            }
            if (c == '\n') {
                // A backslash before the line end lets the quoted string go on, with the line
                // count unchanged.
                Put('\\');
                Put('\n');
            } else if (c == '"' || c == '\\') {
                Put('\\');
                Put(static_cast<char>(c));
            } else if (c < 0x20 || c == 0x7F) {
                PutEscaped(c);
            } else {
                Put(static_cast<char>(c));
            }
            ++k;
        }
        Put('"');
        i_ = end + 2;
    }

    // Comments are blanked, their line ends kept; a double-byte character is blanked whole
    // (a lead byte before a line end takes the line end with it).
    void Comment()
    {
        const bool isLong = Starts(i_ + 2, "[[");
        const size_t end = isLong ? LongEnd(i_ + 4) : std::string_view::npos;
        if (isLong && end == std::string_view::npos) return CopyRest();
        const size_t stop = isLong ? end + 2 : s_.size();
        while (i_ < stop) {
            const unsigned char c = At(i_);
            // The line end is left for Token to copy.
            if (!isLong && c == '\n') return;
            if (Double(i_)) {
                Put(' ');
                Put(' ');
                i_ += 2;
            } else {
                Put(c == '\n' ? '\n' : ' ');
                ++i_;
            }
        }
    }

    void Name()
    {
        const size_t start = i_;
        bool wide = false;
        while (i_ < s_.size()) {
            const unsigned char c = At(i_);
            if (Ascii(c, std::isalnum) || c == '_') {
                ++i_;
            } else if (Letter(i_)) {
                wide = true;
                i_ += 2;
            } else {
                break;
            }
        }
        const std::string_view name = s_.substr(start, i_ - start);
        if (!wide) {
            out_.text += name;
            return;
        }
        // The whole name is encoded, ASCII part included: "a" followed by 0x83 0x41 becomes
        // __DB_618341. Equal names give equal results, so the script's references still match.
        out_.text += "__DB_";
        for (unsigned char b : name) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(b));
            out_.text += hex;
        }
    }

    void Number()
    {
        while (i_ < s_.size()) {
            const unsigned char c = At(i_);
            if (Ascii(c, std::isalnum) || c == '.' || c == '_') {
                Put(static_cast<char>(c));
                ++i_;
                // The sign of an exponent such as 1e+5 belongs to the number.
                if ((c == 'e' || c == 'E') && (At(i_) == '+' || At(i_) == '-')) Put(s_[i_++]);
            } else {
                return;
            }
        }
    }

    // An unclosed long string or comment: the rest as it stands, for the library to report.
    void CopyRest()
    {
        for (; i_ < s_.size(); ++i_) Put(s_[i_]);
    }

    std::string_view s_;
    const ChunkCodec& codec_;
    size_t i_ = 0;
    int line_ = 1;
    PreparedChunk out_;
};

// Upper-case digits are refused, since Name writes lower-case ones.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

int CodePageOfCharset(std::string_view charset)
{
    std::string up;
    for (char c : charset) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        int codePage;
    } kSets[] = {{"SHIFT_JIS", 932}, {"SJIS", 932},  {"CP932", 932},      {"WINDOWS-31J", 932}, {"GBK", 936},
                 {"CP936", 936},     {"UHC", 949},   {"CP949", 949},      {"BIG5", 950},        {"CP950", 950},
                 {"BIG5-HKSCS", 950}};
    for (const auto& s : kSets)
        if (up == s.name) return s.codePage;
    // 0 means no double-byte page: "Shift_JIS" gives 932, while "UTF-8" gives 0 and its chunks
    // pass unchanged.
    return 0;
}

std::unique_ptr<ChunkCodec> MakeCodePageCodec(int codePage)
{
    const char* charset = CharsetOfCodePage(codePage);
    if (charset == nullptr) return nullptr;
    return std::make_unique<CodePageCodec>(codePage, charset);
}

namespace {
int g_nSystemCodePage = 0;
} // namespace

void SetSystemCodePage(int codePage)
{
    // An unsupported page is stored as 0, which makes CurrentChunkCodec ask the locale instead.
    g_nSystemCodePage = CharsetOfCodePage(codePage) != nullptr ? codePage : 0;
}

int SystemCodePage() { return g_nSystemCodePage; }

const ChunkCodec* CurrentChunkCodec()
{
    // One codec is built per page and never erased, so a returned pointer stays valid after the
    // code page changes.
    static std::map<int, std::unique_ptr<ChunkCodec>> codecs;
    const int codePage = g_nSystemCodePage != 0 ? g_nSystemCodePage : CodePageOfCharset(nl_langinfo(CODESET));
    if (codePage == 0) return nullptr;
    std::unique_ptr<ChunkCodec>& codec = codecs[codePage];
    if (codec == nullptr) codec = MakeCodePageCodec(codePage);
    return codec.get();
}

PreparedChunk PrepareChunk(std::string_view text, const ChunkCodec* codec)
{
    if (codec == nullptr) return {std::string(text), {}};
    return ChunkPass(text, *codec).Run();
}

std::string RestoreChunkSymbols(std::string_view message, const PreparedChunk& chunk)
{
    std::string m(message);
    const size_t at = m.find("'char(1)'");
    if (at == std::string::npos || chunk.symbols.empty()) return m;
    // "name:line:" before the text: the first symbol on that line.
    int line = 0;
    const size_t close = m.find("]:");
    // In [string "a:b"]:3: the colon after the bracket is used, so one inside the chunk name does
    // not mislead; otherwise the first colon counts.
    const size_t colon = close != std::string::npos ? close + 1 : m.find(':');
    if (colon != std::string::npos) line = std::atoi(m.c_str() + colon + 1);
    // Falls back to the chunk's first symbol when none was recorded on that line.
    const std::string* bytes = &chunk.symbols.front().bytes;
    for (const PreparedChunk::Symbol& s : chunk.symbols)
        if (s.line == line) {
            bytes = &s.bytes;
            break;
        }
    // Replaces the seven characters of char(1) and leaves the quotes around them.
    m.replace(at + 1, 7, *bytes);
    return m;
}

std::string RestoreChunkNames(std::string_view message)
{
    std::string out;
    size_t i = 0;
    while (i < message.size()) {
        if (message.compare(i, 5, "__DB_") == 0) {
            size_t k = i + 5;
            while (k < message.size() && HexValue(message[k]) >= 0) ++k;
            const size_t digits = k - i - 5;
            // An encoded name holds at least one two-byte letter, hence four digits or more, and
            // two per byte. __DB_8341 gives back 0x83 0x41; a run that does not fit is copied as
            // it stands.
            if (digits >= 4 && digits % 2 == 0) {
                for (size_t d = i + 5; d < k; d += 2)
                    out += static_cast<char>(HexValue(message[d]) * 16 + HexValue(message[d + 1]));
                i = k;
                continue;
            }
        }
        out += message[i++];
    }
    return out;
}

} // namespace script
