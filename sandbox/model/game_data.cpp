#include "model/game_data.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "model/model_lexer.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "world/environment.h"

namespace model {

CGameCourse g_aGameCourses[kMaxGameCourses];
int32_t g_nGameByteSum = 0;

void CGameCourse::ImposeFlags(uint8_t* regulation) const
{
    regulation[world::kRegGravity] = m_abFlags[0];
    regulation[world::kRegAir] = m_abFlags[1];
    regulation[world::kRegTorque] = m_abFlags[2];
    regulation[world::kRegJet] = m_abFlags[3];
    regulation[world::kRegUnbreakable] = m_abFlags[4];
    regulation[world::kRegCamera] = m_abFlags[5];
    regulation[world::kRegScript] = m_abFlags[6];
}

namespace {

// "%f" of a game-data number, which may carry an exponent ("1e+30", "2.5E-3"); beyond a float's
// range it gives the largest float or zero, as a model's numbers do.
bool ParseCourseFloat(std::string_view text, float* v)
{
    if (text.find_first_of("eE") == std::string_view::npos) return ParseModelFloat(text, v);
    if (text[0] == '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    float f = 0.0f;
    const auto r = std::from_chars(text.data(), end, f);
    if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // The magnitude decides: at least 1 is too large, below 1 too small.
        double d = 0.0;
        const bool large = std::from_chars(text.data(), end, d).ec == std::errc()
                               ? std::fabs(d) >= 1.0
                               : text[text.find_first_of("eE") + 1] != '-';
        f = large ? std::numeric_limits<float>::max() : 0.0f;
        if (text[0] == '-') f = -f;
    }
    *v = f;
    return true;
}

// Whitespace-separated reading as the C library's formatted input does it, over text with
// "\r\n" read as "\n"; numbers have a decimal point whatever the locale.
class Scanner {
public:
    explicit Scanner(const std::string& text) : m_s(text) {}

    bool AtEnd()
    {
        SkipSpace();
        return m_i >= m_s.size();
    }
    // "%s": a run of non-blank characters (at most max kept).
    bool Word(std::string* out, size_t max = 259)
    {
        SkipSpace();
        out->clear();
        if (m_i >= m_s.size()) return false;
        while (m_i < m_s.size() && !IsSpace(m_s[m_i])) {
            if (out->size() < max) out->push_back(m_s[m_i]);
            ++m_i;
        }
        return true;
    }
    // "%f" / "%d": a number after blanks.
    bool Float(float* v) { return Number(v, true, ParseCourseFloat); }
    bool Int(int* v) { return Number(v, false, ParseModelInt); }
    // The separator ','; blanks around it are allowed.
    bool Comma()
    {
        SkipSpace();
        if (m_i >= m_s.size() || m_s[m_i] != ',') return false;
        ++m_i;
        return true;
    }
    // Everything between the next double quote and the one after it (at most max kept).
    bool Quoted(std::string* out, size_t max)
    {
        out->clear();
        const size_t open = m_s.find('"', m_i);
        if (open == std::string::npos) return false;
        const size_t close = m_s.find('"', open + 1);
        if (close == std::string::npos) return false;
        *out = m_s.substr(open + 1, std::min(close - open - 1, max));
        m_i = close + 1;
        return true;
    }
    bool Floats(float* v, int n)
    {
        for (int k = 0; k < n; ++k)
            if ((k > 0 && !Comma()) || !Float(&v[k])) return false;
        return true;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpace()
    {
        while (m_i < m_s.size() && IsSpace(m_s[m_i])) ++m_i;
    }
    template <class T> bool Number(T* v, bool fraction, bool (*parse)(std::string_view, T*))
    {
        SkipSpace();
        const size_t len = NumberLength(fraction);
        if (len == 0 || !parse(std::string_view(m_s).substr(m_i, len), v)) return false;
        m_i += len;
        return true;
    }
    size_t NumberLength(bool fraction) const
    {
        size_t e = m_i;
        if (e < m_s.size() && (m_s[e] == '-' || m_s[e] == '+')) ++e;
        const size_t start = e;
        while (e < m_s.size() && ((m_s[e] >= '0' && m_s[e] <= '9') || (fraction && m_s[e] == '.'))) ++e;
        // An exponent counts only with digits after it: "1e" is the number 1 and the letter.
        if (fraction && e > start && e < m_s.size() && (m_s[e] == 'e' || m_s[e] == 'E')) {
            size_t x = e + 1;
            if (x < m_s.size() && (m_s[x] == '-' || m_s[x] == '+')) ++x;
            if (x < m_s.size() && m_s[x] >= '0' && m_s[x] <= '9') {
                while (x < m_s.size() && m_s[x] >= '0' && m_s[x] <= '9') ++x;
                e = x;
            }
        }
        return e - m_i;
    }

    const std::string& m_s;
    size_t m_i = 0;
};

constexpr float kClosingX = -9999.0f;

// One course after its name; false when the text breaks off or a value is missing.
bool ReadCourse(Scanner& in, CGameCourse* c, std::string* why)
{
    if (!in.Floats(c->m_afStart, 4)) return *why = "bad start position", false;
    for (int k = 0; k < 8; ++k) {
        int flag = 0;
        if ((k > 0 && !in.Comma()) || !in.Int(&flag)) return *why = "bad regulation flags", false;
        if (k < 7) c->m_abFlags[k] = flag != 0 ? 1 : 0;
    }
    float unused = 0.0f;
    if (!in.Float(&unused)) return *why = "bad course value", false;
    c->m_nCount = 0;
    for (;;) {
        float v[7];
        if (!in.Floats(v, 7)) return *why = "bad check point", false;
        if (c->m_nCount >= kMaxCheckPoints) return *why = "more than 100 check points", false;
        const int n = c->m_nCount++;
        c->m_avPoints[n] = world::CVector3(v[0], v[1], v[2]);
        c->m_avSecond[n] = world::CVector3(v[3], v[4], v[5]);
        c->m_afRadius[n] = v[6];
        if (v[0] <= kClosingX) return true;
    }
}

} // namespace

GameDataResult ReadGameData(const std::string& bytes)
{
    const auto malformed = [](std::string why) {
        return GameDataResult(platform::ReadError::Malformed, std::move(why));
    };
    uint32_t sum = 0;
    for (unsigned char b : bytes) sum += b;
    g_nGameByteSum = static_cast<int32_t>(sum);
    for (CGameCourse& c : g_aGameCourses) c = CGameCourse();

    // Text as a text-mode read sees it.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text.push_back(bytes[i]);
    Scanner in(text);
    std::string word, land;
    float number = 0.0f;
    if (!in.Word(&word) || !in.Float(&number)) return malformed("no header");
    if (!in.Word(&land)) return malformed("no land file name");
    for (int record = 1;; ++record) {
        std::string name;
        if (!in.Quoted(&name, sizeof(CGameCourse::m_szName) - 1)) return malformed("no \"END\"");
        if (name == "END") return GameDataResult::Read(land);
        CGameCourse course;
        std::memcpy(course.m_szName, name.data(), name.size());
        std::string why;
        if (!ReadCourse(in, &course, &why)) return malformed("course \"" + name + "\": " + why);
        if (record < kMaxGameCourses) g_aGameCourses[record] = course;
    }
}

GameDataResult LoadGameData(const std::string& path)
{
    g_nGameByteSum = 0;
    std::string bytes;
    const platform::ReadResult read = platform::ReadRegularFile(platform::ResolvePath(path).value_or(path), bytes);
    if (!read) return {read.code, read.message};
    return ReadGameData(bytes);
}

} // namespace model
