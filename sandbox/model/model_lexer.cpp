#include "model/model_lexer.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace model {

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Letters are ASCII letters; bytes of 0x80 and above count as letters so that names in other
// scripts than the Latin one read as names.
bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80; }
bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
int HexValue(int c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
char Upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

void Keep(std::string* text, char c)
{
    if (text->size() < kMaxTokenText) text->push_back(c);
}

} // namespace

ModelLexer::ModelLexer(std::string_view text, size_t pos) : m_text(text), m_pos(pos)
{
    if (m_pos == 0 && m_text.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
}

int ModelLexer::Get()
{
    while (m_pos < m_text.size()) {
        const unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
        if (c == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n') continue;
        if (c == 0) continue; // a NUL byte would read as "nothing read yet"
        return c;
    }
    return -1;
}

int ModelLexer::Peek()
{
    if (m_look == 0) m_look = Get();
    return m_look;
}

int ModelLexer::TakeModelChar()
{
    const int c = Peek();
    if (c != -1) m_look = 0;
    if (c == '\n') ++m_line;
    return c;
}

size_t ModelLexer::Position() const
{
    if (m_look == 0 || m_look == -1) return m_pos;
    // One character is held back; step back over it (and over the '\r' of a folded "\r\n").
    size_t p = m_pos - 1;
    if (m_look == '\n' && p > 0 && m_text[p - 1] == '\r') --p;
    return p;
}

void ModelLexer::SkipModelSpace()
{
    for (;;) {
        const int c = Peek();
        if (c == -1 || !IsSpace(c)) return;
        TakeModelChar();
    }
}

void ModelLexer::SkipModelUntil(int ch)
{
    for (;;) {
        const int c = TakeModelChar();
        if (c == -1 || c == ch) return;
    }
}

std::string ModelLexer::ReadLinePiece(size_t max)
{
    std::string out;
    while (out.size() < max) {
        const int c = Peek();
        if (c == -1) break;
        TakeModelChar();
        out.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return out;
}

int ModelLexer::NextModelToken(std::string* text) { return Token(text, false); }
int ModelLexer::NextScriptToken(std::string* text) { return Token(text, true); }

int ModelLexer::HexToken(std::string* text, bool script)
{
    TakeModelChar();
    uint32_t value = 0;
    if (script) text->push_back('#');
    while (HexValue(Peek()) >= 0) {
        const int d = TakeModelChar();
        value = value * 16u + static_cast<uint32_t>(HexValue(d)); // wraps past 32 bits
        if (script) Keep(text, static_cast<char>(d));
    }
    if (!script) *text = std::to_string(value);
    return kTokNumber;
}

int ModelLexer::StringToken(std::string* text, bool script)
{
    TakeModelChar();
    if (script) text->push_back('"');
    for (;;) {
        const int d = TakeModelChar(); // a closing control character counts its line
        if (d == -1 || d == '"' || d < 32) break;
        Keep(text, static_cast<char>(d));
    }
    if (script) text->push_back('"');
    return kTokString;
}

int ModelLexer::Token(std::string* text, bool script)
{
    text->clear();
    for (;;) {
        int c = Peek();
        if (c == -1) return kTokEnd;
        if (IsSpace(c)) {
            TakeModelChar();
            if (script) {
                text->push_back(' ');
                return ' ';
            }
            continue;
        }
        if (c == '/') {
            TakeModelChar();
            if (Peek() == '/') {
                while (Peek() != -1 && Peek() != '\n') TakeModelChar();
                continue;
            }
            text->push_back('/');
            return '/';
        }
        if (IsAlpha(c) || c == '_') {
            while (IsAlnum(c) || c == '_') {
                Keep(text, Upper(c));
                TakeModelChar();
                c = Peek();
            }
            return kTokIdent;
        }
        if (IsDigit(c) || c == '-' || c == '.') {
            Keep(text, static_cast<char>(c));
            TakeModelChar();
            while (IsDigit(Peek()) || Peek() == '.') Keep(text, static_cast<char>(TakeModelChar()));
            return kTokNumber;
        }
        if (c == '#') return HexToken(text, script);
        if (c == '"') return StringToken(text, script);
        TakeModelChar();
        text->push_back(static_cast<char>(c));
        return c;
    }
}

namespace {

// The number at the start of text after blanks: [sign] digits [. digits] (the point only when
// fraction is set). Returns it without a '+' sign; empty when it has no digit.
std::string_view NumberPrefix(std::string_view text, bool fraction)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
    size_t e = i;
    if (e < text.size() && (text[e] == '-' || text[e] == '+')) ++e;
    size_t digits = 0;
    while (e < text.size() && IsDigit(text[e])) ++e, ++digits;
    if (fraction && e < text.size() && text[e] == '.') {
        ++e;
        while (e < text.size() && IsDigit(text[e])) ++e, ++digits;
    }
    if (digits == 0) return {};
    std::string_view num = text.substr(i, e - i);
    if (num[0] == '+') num.remove_prefix(1);
    return num;
}

} // namespace

bool ParseModelFloat(std::string_view text, float* v)
{
    const std::string_view num = NumberPrefix(text, true);
    if (num.empty()) return false;
    float out = 0.0f;
    const auto r = std::from_chars(num.data(), num.data() + num.size(), out);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a float's range: the largest float (an infinity would be saved as a word the
        // reader takes for a name), or zero for digits too small. Without an exponent only a
        // number with a non-zero whole part can be too large.
        const std::string_view whole = num.substr(0, num.find('.'));
        const bool large = whole.find_first_of("123456789") != std::string_view::npos;
        out = large ? std::numeric_limits<float>::max() : 0.0f;
        if (num[0] == '-') out = -out;
    } else if (r.ec != std::errc()) {
        return false;
    }
    *v = out;
    return true;
}

bool ParseModelInt(std::string_view text, int* v)
{
    const std::string_view num = NumberPrefix(text, false);
    if (num.empty()) return false;
    long long out = 0;
    const auto r = std::from_chars(num.data(), num.data() + num.size(), out);
    if (r.ec != std::errc() || out > INT32_MAX || out < INT32_MIN) return false;
    *v = static_cast<int>(out);
    return true;
}

} // namespace model
