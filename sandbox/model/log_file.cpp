#include "model/log_file.h"

#include "model/course.h"
#include "model/log.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/snapshots.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"
#include "world/environment.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace model {

using world::CChip;
using world::CVector3;
using world::CWorld;

namespace {

constexpr int kNumbersPerChip = 3 + 36 + 39 + 16 + 3;

// The log's order of the regulation flags is G, A, T, J, U, C, S; the table's G, A, T, J, U, S, C.
constexpr int kLogFlagOrder[world::kRegulationCount] = {world::kRegGravity, world::kRegAir, world::kRegTorque,
                                                        world::kRegJet, world::kRegUnbreakable, world::kRegCamera,
                                                        world::kRegScript};

// A failed save or load, with the message the user is shown.
LogResult LogFailure() { return {kLogFailed, "Error  "}; }

// The float fields of a chip's block, in the file's order.
std::vector<float*> ChipFields(CChip& c)
{
    std::vector<float*> f;
    const auto vec = [&](CVector3& v) {
        f.push_back(&v.x);
        f.push_back(&v.y);
        f.push_back(&v.z);
    };
    vec(c.m_vPos);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) f.push_back(&c.m_mRot.m[r][k]);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) f.push_back(&c.m_mRotT.m[r][k]);
    f.push_back(&c.m_qRot.x);
    f.push_back(&c.m_qRot.y);
    f.push_back(&c.m_qRot.z);
    f.push_back(&c.m_qRot.w);
    for (CVector3* v : {&c.m_vMomentum, &c.m_vAngMomentum, &c.m_vStepImpulse, &c.m_vStepAngImpulse, &c.m_vVel,
                        &c.m_vPrevVel, &c.m_vAngVel})
        vec(*v);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) f.push_back(&c.m_mInertia.m[r][k]);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) f.push_back(&c.m_mInvInertia.m[r][k]);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) f.push_back(&c.m_mWorld.m[r][k]);
    f.push_back(&c.m_fPower);
    f.push_back(&c.m_fSavedPower);
    f.push_back(&c.m_fInitPower);
    return f;
}

// Lines of the numbers' groups in a block: sizes of the rows the writer puts on one line.
constexpr int kRowSizes[] = {3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 3};

void WriteChip(std::string& out, CChip& c)
{
    const std::vector<float*> f = ChipFields(c);
    size_t i = 0;
    for (int n : kRowSizes) {
        for (int k = 0; k < n; ++k) {
            if (k > 0) out += ' ';
            out += LogNumber(*f[i++]);
        }
        out += '\n';
    }
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %d\n", c.m_nMesh, c.m_nNoShadow, c.m_pParent == nullptr ? 1 : 0);
    out += line;
    out += LogNumber(c.m_fMaxImpact) + "\n" + LogNumber(c.m_fColour) + "\n";
}

// Whitespace-separated words of the log after its model text; any failure marks it bad.
class Words {
public:
    Words(const std::string& text, size_t pos) : text_(text), pos_(pos) {}
    bool Word(std::string& w)
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        const size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        w.assign(text_, start, pos_ - start);
        if (w.empty()) bad_ = true;
        return !bad_;
    }
    // The rest of the current line (a blank line gives ""), then the next line starts.
    bool Line(std::string& l)
    {
        const size_t end = text_.find('\n', pos_);
        if (pos_ >= text_.size()) return !(bad_ = true);
        l.assign(text_, pos_, (end == std::string::npos ? text_.size() : end) - pos_);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        pos_ = end == std::string::npos ? text_.size() : end + 1;
        return true;
    }
    bool Float(float& v)
    {
        std::string w;
        if (!Word(w)) return false;
        char* end = nullptr;
        const float f = std::strtof(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0') return !(bad_ = true);
        v = f;
        return true;
    }
    bool Int(int32_t& v)
    {
        std::string w;
        if (!Word(w)) return false;
        char* end = nullptr;
        const long n = std::strtol(w.c_str(), &end, 10);
        if (end == w.c_str() || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return !(bad_ = true);
        v = static_cast<int32_t>(n);
        return true;
    }
    // A number of the part of the log that may be cut short: the end of the file (also in the
    // middle of the number's word) is kEnd, anything else that is no number kBad.
    enum Got { kGot, kEnd, kBad };
    Got IntOrEnd(int32_t& v) { return OrEnd([&] { return Int(v); }); }
    Got FloatOrEnd(float& v) { return OrEnd([&] { return Float(v); }); }
    // Whether the next line holds exactly one word.
    bool NextLineHasOneWord() const
    {
        size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r' || text_[p] == '\n')) ++p;
        const size_t end = text_.find('\n', p);
        std::istringstream line(text_.substr(p, end == std::string::npos ? std::string::npos : end - p));
        std::string a, b;
        return static_cast<bool>(line >> a) && !(line >> b);
    }
    bool Bad() const { return bad_; }

private:
    template <class Read>
    Got OrEnd(Read read)
    {
        size_t p = pos_;
        while (p < text_.size() && std::isspace(static_cast<unsigned char>(text_[p]))) ++p;
        if (p >= text_.size()) return kEnd;
        while (p < text_.size() && !std::isspace(static_cast<unsigned char>(text_[p]))) ++p;
        if (read()) return kGot;
        if (p < text_.size()) return kBad;
        bad_ = false; // the file's last word, cut
        return kEnd;
    }

    const std::string& text_;
    size_t pos_;
    bool bad_ = false;
};

// Everything a log holds, read before anything changes.
struct LogContents {
    std::string modelText;
    CLogStart start; // the variables a log does not hold stay 0
    std::string modelName, landName;
    struct Chip {
        float numbers[kNumbersPerChip];
        int32_t mesh, noShadow, root;
        float impact, colour;
    };
    std::vector<Chip> chips;
    std::vector<int32_t> keys; // 17 a frame
};

// The first word of the line at pos ("" for a blank line) and where the line ends.
std::string FirstWord(const std::string& text, size_t pos, size_t* end)
{
    *end = text.find('\n', pos);
    if (*end == std::string::npos) *end = text.size();
    std::istringstream line(text.substr(pos, *end - pos));
    std::string word;
    line >> word;
    return word;
}

// The model text ends at the first line whose first word is MODELEND; *after is where the log
// goes on. A model file without a last line end may have had MODELEND glued to its last line:
// that counts only when the log's header follows at once, since a model line may well end in
// the word (a comment).
size_t ModelTextEnd(const std::string& text, size_t* after)
{
    static const std::string kEnd = "MODELEND";
    for (size_t pos = 0; pos < text.size();) {
        size_t end = 0;
        const std::string first = FirstWord(text, pos, &end);
        const size_t next = end < text.size() ? end + 1 : end;
        if (first == kEnd) {
            *after = next;
            return pos;
        }
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (line.size() > kEnd.size() && line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) == 0 &&
            next < text.size()) {
            size_t headerEnd = 0;
            if (FirstWord(text, next, &headerEnd) == "Log") {
                *after = next;
                return pos + line.size() - kEnd.size();
            }
        }
        pos = next;
    }
    *after = text.size();
    return text.size();
}

// After the model text: the header word and version (1.x; 1.3 and later hold camera values),
// the regulation flags, the no-break frames and the two names.
bool ParseLogHeader(Words& w, LogContents& log, bool& withCamera)
{
    // Any further MODELEND lines before the header are passed over.
    std::string word;
    while (w.Word(word) && word == "MODELEND") {
    }
    if (w.Bad() || word != "Log") return false;
    std::string version, brace;
    if (!w.Word(version) || !w.Word(brace) || brace != "{") return false;
    char* end = nullptr;
    const double v = std::strtod(version.c_str(), &end);
    if (end == version.c_str() || *end != '\0' || !(v >= 1.0 && v < 2.0)) return false;
    withCamera = v > 1.25; // 1.3 and later; 1.2 itself compares exactly
    for (int i = 0; i < world::kRegulationCount; ++i) {
        int32_t f = 0;
        if (!w.Int(f)) return false;
        log.start.m_abRegulation[kLogFlagOrder[i]] = f != 0 ? 1 : 0;
    }
    std::string rest;
    return w.Int(log.start.m_nNoBreak) && w.Line(rest) && w.Line(log.modelName) && w.Line(log.landName);
}

// The chip blocks (as many as the model text makes, read as a building read reads it; a model
// without chips has nothing to replay), the ticks, the variables and the course values.
bool ParseLogStart(Words& w, LogContents& log)
{
    ModelLexer check(log.modelText);
    if (!ProbeModel(check) || g_nModelReadChips <= 0) return false;
    log.chips.resize(static_cast<size_t>(g_nModelReadChips));
    for (LogContents::Chip& c : log.chips) {
        for (float& n : c.numbers)
            if (!w.Float(n)) return false;
        if (!w.Int(c.mesh) || !w.Int(c.noShadow) || !w.Int(c.root) || !w.Float(c.impact) || !w.Float(c.colour))
            return false;
    }
    if (!w.Int(log.start.m_nTicks)) return false;
    for (int i = 0; w.NextLineHasOneWord(); ++i) {
        float value = 0.0f;
        if (!w.Float(value) || i >= kMaxModelVars) return false;
        log.start.m_afVariables[i] = value;
    }
    return w.Int(log.start.m_nNext) && w.Int(log.start.m_nTimer) && w.Int(log.start.m_nCountdown);
}

// The camera values (when the version has them) and the keys. A log cut short here keeps what
// it holds: the values it lacks keep their defaults and the keys end with the last complete
// frame.
bool ParseLogKeys(Words& w, bool withCamera, LogContents& log)
{
    if (withCamera) {
        int32_t zero = 0;
        float f = 0.0f;
        for (int32_t* n : {&log.start.m_nTarget, &log.start.m_nBreaking, &zero})
            if (const Words::Got got = w.IntOrEnd(*n); got != Words::kGot) return got == Words::kEnd;
        for (int i = 0; i < 9; ++i)
            if (const Words::Got got = w.FloatOrEnd(f); got != Words::kGot) return got == Words::kEnd;
    }
    int32_t frame[kModelKeys];
    for (int n = 0;;) {
        const Words::Got got = w.IntOrEnd(frame[n]);
        if (got == Words::kBad) return false;
        if (got == Words::kEnd || frame[n] < 0) break;
        if (++n < kModelKeys) continue;
        log.keys.insert(log.keys.end(), frame, frame + kModelKeys);
        n = 0;
        if (log.keys.size() >= static_cast<size_t>((kLogFrames - 1) * kModelKeys)) break;
    }
    return true;
}

bool ParseLog(const std::string& text, LogContents& log)
{
    size_t after = 0;
    const size_t modelEnd = ModelTextEnd(text, &after);
    if (modelEnd >= text.size()) return false;
    log.modelText = text.substr(0, modelEnd);
    Words w(text, after);
    bool withCamera = false;
    return ParseLogHeader(w, log, withCamera) && ParseLogStart(w, log) && ParseLogKeys(w, withCamera, log);
}

// The recording's start state from the log into the snapshots, the saved values and the key
// table; the world built from the log's model text holds as many chips as the log.
void TakeLogStart(CWorld& w, const LogContents& log)
{
    g_Log.m_Start = log.start;
    CopyChips(w, w.m_apChipSnapshots, w.m_apChips);
    RestoreBalls(w, w.m_apBallSnapshots, w.m_apBalls);
    g_Log.m_nSnapshotChips = w.m_nChips;
    for (size_t i = 0; i < log.chips.size(); ++i) {
        CChip& c = *w.m_apChipSnapshots[i];
        const std::vector<float*> f = ChipFields(c);
        for (size_t k = 0; k < f.size(); ++k) *f[k] = log.chips[i].numbers[k];
        c.m_nMesh = log.chips[i].mesh;
        c.m_nNoShadow = log.chips[i].noShadow;
        c.m_fMaxImpact = log.chips[i].impact;
        c.m_fColour = log.chips[i].colour;
    }
    // Parts broken off when the recording started are broken off again, with their own saved
    // power and the state of a torn-off part.
    for (size_t i = 0; i < log.chips.size(); ++i) {
        CChip& c = *w.m_apChipSnapshots[i];
        if (log.chips[i].root != 1 || c.m_pParent == nullptr) continue;
        const float saved = c.m_fSavedPower;
        w.DetachChip(c);
        c.m_fSavedPower = saved;
        c.m_nState = world::kChipBroken;
    }
    const int frames = static_cast<int>(log.keys.size() / kModelKeys);
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < kModelKeys; ++k) g_Log.m_anKeys[f][k] = log.keys[static_cast<size_t>(f * kModelKeys + k)];
    g_Log.m_nLength = frames;
    g_Log.m_nFrame = 0;
    g_Log.m_nMode = kLogIdle;
}

// The world put where the recording started, ready to play.
void PutWorldAtLogStart(CWorld& w)
{
    CopyChips(w, w.m_apChips, w.m_apChipSnapshots);
    RestoreBalls(w, w.m_apBalls, w.m_apBallSnapshots);
    ClearUnloggedChipState(w);
    w.RestartRandom();
    w.m_nFrame = 0;
    CopyChips(w, w.m_apChipSnapshots, w.m_apChips);
    g_Log.m_Pools = CPoolSnapshot(); // a playback from the file starts with empty pools
    RestoreLogStart(w, g_Log.m_Start);
}

} // namespace

std::string LogNumber(float v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%50.30lf", static_cast<double>(v));
    const float back = std::strtof(buf, nullptr);
    if (std::memcmp(&back, &v, sizeof v) != 0 && !std::isnan(v))
        std::snprintf(buf, sizeof buf, "%50.9e", static_cast<double>(v));
    return buf;
}

void ClearUnloggedChipState(CWorld& w)
{
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        c.m_vPrevPos = c.m_vPos;
        c.m_nContacts = 0;
        c.m_vPushOut = c.m_vTreePushOut = CVector3();
        c.m_vFluidForce = c.m_vAppliedFluidForce = CVector3();
        c.m_fStress = 0.0f;
        for (int j = 0; j < c.m_nJoints; ++j) c.m_aJoints[j].m_fLastGap = 0.0f;
    }
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChips[i]->m_pParent == nullptr) w.m_apChips[i]->ComputeTreeCentre();
}

LogResult SaveLogFile(CWorld& w, const std::string& path, const std::string& modelPath,
                      const std::string& modelName, const std::string& landName)
{
    std::string model;
    if (const platform::ReadResult read = platform::ReadRegularFile(modelPath, model); !read.ok())
        return {kLogFailed, read.message};
    std::string out = model;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "MODELEND\nLog 1.3 {\n";
    char line[128];
    const CLogStart& start = g_Log.m_Start;
    for (int i = 0; i < world::kRegulationCount; ++i) {
        std::snprintf(line, sizeof line, "%d ", start.m_abRegulation[kLogFlagOrder[i]] ? 1 : 0);
        out += line;
    }
    std::snprintf(line, sizeof line, "%d\n", start.m_nNoBreak);
    out += line;
    out += modelName + "\n" + landName + "\n";
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip* c = w.m_apChipSnapshots[i] != nullptr ? w.m_apChipSnapshots[i] : w.m_apChips[i];
        WriteChip(out, *c);
    }
    std::snprintf(line, sizeof line, "%d\n", start.m_nTicks);
    out += line;
    for (int i = 0; i < g_nModelVars && i < kMaxModelVars; ++i) out += LogNumber(start.m_afVariables[i]) + "\n";
    std::snprintf(line, sizeof line, "%d %d %d\n%d %d %d\n", start.m_nNext, start.m_nTimer, start.m_nCountdown,
                  start.m_nTarget, start.m_nBreaking, 0);
    out += line;
    for (int i = 0; i < 3; ++i) out += "0.000000 0.000000 0.000000\n";
    for (int f = 0; f < g_Log.m_nLength && f < kLogFrames; ++f) {
        for (int k = 0; k < kModelKeys; ++k) {
            std::snprintf(line, sizeof line, " %d", g_Log.m_anKeys[f][k]);
            out += line;
        }
        out += '\n';
    }
    out += "-1\n}\n";
    if (const platform::WriteResult written = platform::ReplaceFile(path, out); !written)
        return {kLogFailed, written.message};
    return {};
}

LogResult LoadLogFile(CWorld& w, const std::string& path, const std::string& workFolder,
                      const std::function<bool(const std::string&)>& landUsable, LoadedLog* out)
{
    std::string text;
    if (!platform::ReadRegularFile(path, text, kMaxLogBytes + 1) || text.size() > kMaxLogBytes) return LogFailure();
    LogContents log;
    if (!ParseLog(text, log)) return LogFailure();
    if (landUsable && !landUsable(log.landName)) return LogFailure();
    const std::string temp = workFolder.empty() ? std::string("temp.txt") : workFolder + "/temp.txt";
    if (!platform::ReplaceFile(temp, log.modelText)) return LogFailure();

    // Checked in full: from here on the log is taken.
    ModelLexer lex(log.modelText);
    g_szModelFileName = "temp.txt"; // the model's file from now on, named in its script's messages
    if (!ReadModel(lex, false) || w.m_nChips != static_cast<int>(log.chips.size()) || w.m_nChips == 0)
        return LogFailure();
    w.ResetTree(*w.m_apChips[0], *w.m_apChips[0]);
    TakeLogStart(w, log);
    PutWorldAtLogStart(w);
    if (out != nullptr) {
        out->modelName = log.modelName;
        out->landName = log.landName;
    }
    return {};
}

} // namespace model
