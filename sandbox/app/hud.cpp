/*
 * Lays out the head-up display as plain data and then draws it. BuildHudImages and BuildHudTexts
 * read a HudInput and append sprites and texts to a HudDrawList; DrawHudSprites and DrawHudTexts
 * later send that list to the device in list order, so whatever is added later lies on top.
 * HudState carries the needle smoothing, the title's fade and the latched race result from one
 * frame to the next, so each build function should run once per frame with the same state. Texts
 * are placed by measured width, so the measure must use the fonts that will draw them.
 */
#include "app/hud.h"

#include "model/game_data.h"
#include "model/model_vars.h"
#include "platform/text_cut.h"
#include "platform/windowed/font.h"
#include "platform/windowed/overlay_state.h"
#include "script/line_script.h"
#include "world/environment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace app {

// The functions below take their state as a parameter and never touch this one themselves; the
// smoothing and fading work only if the caller passes the same object every frame.
HudState g_HudState;

namespace {

using namespace hud_colour;
using world::CVector3;

constexpr float kDegrees = 0.017453292f;
constexpr float kToDegrees = 57.2957763671875f;
constexpr uint32_t kTitleStep = 0x11000000;
constexpr float kTitleWidth = 256, kTitleGap = 4;

// Indexed by the value of HudImage (see HudImageFile), so the order here must follow the enum; a
// name out of place would show the wrong picture.
const char* const kImageFiles[kHudImageCount] = {
    "Meter1.png", "Meter2.png", "Meter3.png", "Meter4.png", "Meter5.png",  "Stick1.png",
    "Stick2.png", "Stick3.png", "Stick4.png", "Stick5.png", "Stick6.png",  "Stick7.png",
    "Stick8.png", "Stick9.png", "Stick10.png", "Title.png", "State.png",  "State2.png",
    "ViewState.png", "Edge.png", "CCD.png",    "CheckPoint.png",
};

struct Images {
    HudDrawList& out;

    void Add(HudImage image, float x, float y, gfx::Color colour, float scale = 1.0f, gfx::Vec2 centre = {},
             float degrees = 0.0f)
    {
        HudSprite s;
        s.image = image;
        s.scaling = {scale, scale};
        s.centre = centre;
        s.rotation = degrees * kDegrees;
        s.translation = {x, y};
        s.colour = colour;
        out.sprites.push_back(s);
    }
    // Takes a 16 by 16 piece of the Edge image. The reference to the sprite just added holds only
    // until the next Add, which may move the vector's storage.
    void Quarter(int left, int top, float x, float y)
    {
        Add(HudImage::Edge, x, y, kWhite);
        HudSprite& s = out.sprites.back();
        s.hasSource = true;
        s.source = {left, top, left + 16, top + 16};
    }
    // A needle's shadow, then the needle over it.
    void Needle(HudImage shadow, float sx, float sy, HudImage needle, float nx, float ny, float scale,
                gfx::Vec2 centre, float degrees)
    {
        Add(shadow, sx, sy, kShadow, scale, centre, degrees);
        Add(needle, nx, ny, kWhite, scale, centre, degrees);
    }
};

// Signed angle in degrees about +y from the horizontal part of v to +z.
float HeadingDegrees(const CVector3& v)
{
    const CVector3 up(0, 1, 0);
    return v.RemoveComponent(up).SignedAngleTo(CVector3(0, 0, 1), up) * kToDegrees;
}

// CourseTexts uses in.course without a null check and relies on this test having passed.
bool CourseSelected(const HudInput& in) { return in.courseIndex != 0 && in.course != nullptr; }

// Every call moves the smoothed needles on by one step and stores the velocity for the next
// difference, so a second call in the same frame would change the readings.
void Meters(const HudInput& in, HudState& state, Images& img)
{
    const float W = static_cast<float>(in.width), H = static_cast<float>(in.height);
    const CVector3& v = in.velocity;

    img.Add(HudImage::Meter1, W - 128, H - 117, kTranslucent);
    // A running average: a steady yaw rate w settles at -15 * w degrees, since each call keeps 0.8
    // of the old value and adds -3 * w. With w = 2 the first call from rest gives -6, and the
    // needle approaches -30.
    state.yawNeedle = 0.8f * state.yawNeedle + 3.0f * -in.angularVelocity.y;
    const gfx::Vec2 big{32, 20}, small{24, 15};
    img.Needle(HudImage::Stick6, W - 94, H - 72, HudImage::Stick5, W - 96, H - 73, 1.0f, big,
               state.yawNeedle + 180.0f);
    img.Needle(HudImage::Stick2, W - 93, H - 71, HudImage::Stick1, W - 96, H - 73, 1.0f, big, -2.16f * v.Length());

    img.Add(HudImage::Meter2, W - 222, H - 86, kTranslucent, 0.75f);
    // The two height needles work like clock hands: this one turns once in 10000 units of height,
    // the next one once in 100.
    img.Needle(HudImage::Stick6, W - 196, H - 53, HudImage::Stick5, W - 198, H - 54, 0.75f, small,
               -0.036f * in.position.y);
    img.Needle(HudImage::Stick2, W - 195, H - 52, HudImage::Stick1, W - 198, H - 54, 0.75f, small,
               -3.6f * in.position.y);

    img.Add(HudImage::Meter3, W - 316, H - 86, kTranslucent, 0.75f);
    // With no time step the rate becomes 0 instead of a division by zero; the old acceleration
    // then just decays.
    const float perStep = in.dt > 0.0f ? 1.0f / in.dt : 0.0f;
    const CVector3 a = (v - state.prevVelocity) * perStep * 0.5f * 0.2f;
    // A steady acceleration of 10 adds 10 * 0.5 * 0.2 = 1 per call and settles at 5, half the true
    // value, which puts the needle at 90 - 5 = 85 degrees.
    state.accel = state.accel * 0.8f + a;
    state.prevVelocity = v;
    img.Needle(HudImage::Stick6, W - 290, H - 53, HudImage::Stick5, W - 292, H - 54, 0.75f, small,
               90.0f - state.accel.Length());
    // The logarithm keeps large power sums on the dial: 0 stands at -90 degrees, 900 at about
    // -131.
    img.Needle(HudImage::Stick2, W - 289, H - 52, HudImage::Stick1, W - 292, H - 54, 0.75f, small,
               -18.0f * std::log(1.0f + 0.01f * in.powerSum) - 90.0f);

    // The compass is the leftmost dial, and a window 395 pixels wide or less has no room for it.
    // Anything added after this line is left out there too.
    if (W - 395 <= 0) return;
    const float X = W - 410, Y = H - 86;
    const float h = HeadingDegrees(in.forward);
    img.Add(HudImage::Meter4, X, Y, kTranslucent, 0.75f, {48, 48}, 0.0f);
    img.Add(HudImage::Meter5, X, Y, kTranslucent, 0.75f, {48, 48}, -h);

    // The next check point comes first, tested against both the course's own count and the size of
    // its array. Otherwise the compass target is used, unless its y is -1000000 or lower, which
    // means that none is set.
    const CVector3* target = nullptr;
    if (in.course != nullptr && in.nextCheckPoint >= 0 && in.nextCheckPoint < in.course->m_nCount &&
        in.nextCheckPoint < model::kMaxCheckPoints)
        target = &in.course->m_avPoints[in.nextCheckPoint];
    else if (in.compassTarget.y > -1000000.0f)
        target = &in.compassTarget;
    const gfx::Vec2 arrow{24, 0};
    if (target != nullptr) {
        // This points from the target to the model, hence the 180 added to the arrow's angle.
        // Facing +z with the target straight ahead, h is 0 and b is 180 either way round, so the
        // arrow's angle comes to a whole number of turns.
        const CVector3 d = in.position - *target;
        const CVector3 flat = d.RemoveComponent(CVector3(0, 1, 0));
        const float b = HeadingDegrees(d);
        // The elevation as a shift of at most 31 pixels. A model 45 degrees above its target gives
        // e = 15.5 and moves the marker up by that much, as screen y grows downwards.
        const float e = std::atan2(d.y, flat.Length()) * 62.0f / static_cast<float>(M_PI);
        const auto drawArrow = [&] {
            img.Needle(HudImage::Stick8, X + 26, Y + 49, HudImage::Stick7, X + 24, Y + 48, 0.75f, arrow, b - h + 180);
        };
        drawArrow();
        img.Needle(HudImage::Stick10, X + 26, Y + 33 - e, HudImage::Stick9, X + 24, Y + 32 - e, 0.75f, small, 0.0f);
        // Added again after the marker, so that the arrow ends up over it.
        drawArrow();
    }
    img.Needle(HudImage::Stick4, X + 26, Y + 49, HudImage::Stick3, X + 24, Y + 48, 0.75f, arrow, 180.0f);
}

// Appends texts to the list and measures them for alignment. The outlined forms add four shifted
// copies first and the text itself last, since the list is drawn in order.
struct Texts {
    const HudTextMeasure& measure;
    HudDrawList& out;

    void Add(HudFont font, std::string_view text, float x, float y, gfx::Color colour)
    {
        // Empty texts end here, so callers may pass an empty error line or a bare "&" line without
        // a test. The text is copied, so the view need only last for the call.
        if (text.empty()) return;
        HudText t;
        t.font = font;
        t.text.assign(text);
        t.x = x;
        t.y = y;
        t.colour = colour;
        out.texts.push_back(std::move(t));
    }
    void Diagonal(HudFont font, std::string_view text, float x, float y, gfx::Color outline, gfx::Color colour)
    {
        for (const auto& [dx, dy] : {std::pair{1, 1}, {-1, -1}, {1, -1}, {-1, 1}})
            Add(font, text, x + dx, y + dy, outline);
        Add(font, text, x, y, colour);
    }
    void Cross(HudFont font, std::string_view text, float x, float y, gfx::Color outline, gfx::Color colour)
    {
        for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            Add(font, text, x + dx, y + dy, outline);
        Add(font, text, x, y, colour);
    }
    int Half(HudFont font, std::string_view text) const { return measure.Width(font, text) / 2; }
    int Full(HudFont font, std::string_view text) const { return measure.Width(font, text); }

    // An output line: "&..." and lines with bytes of 0x80 or above go to the text font, at
    // whole pixels.
    static HudFont OutLineFont(std::string_view& text)
    {
        const bool wide = std::any_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) != 0; });
        if (text.empty() || (text.front() != '&' && !wide)) return HudFont::Small;
        // Shortens the caller's own view: "&abc" comes back as "abc" with the text font. Callers
        // must measure or draw the view after this call, not the original line.
        if (text.front() == '&') text.remove_prefix(1);
        return HudFont::Text;
    }
    // Picks the font just as OutLine does, so the measured width is that of the text drawn. The
    // line must not be null.
    int OutLineWidth(const char* line) const
    {
        std::string_view text(line);
        const HudFont font = OutLineFont(text);
        return Full(font, text);
    }
    void OutLine(const char* line, float x, float y)
    {
        std::string_view text(line);
        if (text.empty()) return;
        if (OutLineFont(text) == HudFont::Text) {
            for (const auto& [dx, dy] : {std::pair{1, 1}, {-1, -1}, {1, -1}, {-1, 1}})
                Add(HudFont::Text, text, std::trunc(x + dx), std::trunc(y + dy), kGrey);
            Add(HudFont::Text, text, std::trunc(x), std::trunc(y), kBlack);
        } else {
            Diagonal(HudFont::Small, text, x, y, kGrey, kBlack);
        }
    }
};

// The format must take exactly one double. snprintf cuts a longer result to 63 characters, so the
// buffer cannot overflow.
std::string Format(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The widths a number may take: a variable's value between its label and the list's right
// edge, a meter's value under its dial, short of the next one.
constexpr int kValueWidth = 68, kMeterWidth = 88;

// value as format gives it when that fits in width pixels; else in the short form with an
// exponent, with as many digits as fit; cut to the width when even that does not fit.
std::string FittedNumber(const Texts& tx, HudFont font, const char* format, double value, int width)
{
    // With characters 8 pixels wide and a width of 68, 1234567 under "%.2f" is "1234567.00", 80
    // pixels. The loop then tries 6, 5 and 4 digits and stops at 3 with "1.23e+06", 64 pixels. The
    // final cut keeps at least one character.
    std::string text = Format(format, value);
    for (int digits = 6; digits >= 1 && tx.Full(font, text) > width; --digits)
        text = Format(("%." + std::to_string(digits) + "g").c_str(), value);
    while (text.size() > 1 && tx.Full(font, text) > width) text.pop_back();
    return text;
}

void CourseTexts(const HudInput& in, HudState& state, Texts& tx)
{
    const float W = static_cast<float>(in.width);
    // Thirty timer ticks make a second: 915 gives 30.5, shown as "030.50". A negative timer means
    // that the race has not begun.
    const float t = static_cast<float>(in.raceTimer) * 0.033333335f;
    if (t < 0.0f) {
        tx.Add(HudFont::Small, "READY", W - 47 - tx.Half(HudFont::Small, "READY"), 85, kBlack);
    } else if (in.countdown > 0) {
        // Rounds up to the second being counted: 89 to 60 show 3, and 29 to 1 show 1.
        const std::string digit = std::to_string(in.countdown / 30 + 1);
        tx.Add(HudFont::Large, digit, W - 48 - tx.Half(HudFont::Large, digit), 80, kRed);
    } else {
        const std::string time = Format("%06.2f", t);
        const float x = W - 47 - tx.Half(HudFont::Small, time);
        // The race counts as running until the next check point is the course's last index, for
        // example 4 of 5 points. While it runs the latch is cleared, so that the next finish asks
        // for a new result.
        if (in.nextCheckPoint < in.course->m_nCount - 1) {
            tx.Cross(HudFont::Small, time, x, 85, kGrey, kBlue);
            state.raceResultLatched = 0;
            state.raceResultCode = 0;
        } else {
            tx.Cross(HudFont::Small, time, x, 85, kGrey, kRed);
            // The callback is asked once per finish and its answer kept; without a callback the
            // code is 0.
            if (!state.raceResultLatched) {
                state.raceResultCode = in.raceResult ? in.raceResult() : 0;
                state.raceResultLatched = 1;
            }
            char code[16];
            std::snprintf(code, sizeof code, "%08X", state.raceResultCode);
            tx.Cross(HudFont::Small, code, W - 47 - tx.Half(HudFont::Small, code), 130, kGrey, kRed);
        }
    }
}

void RegulationTexts(const HudInput& in, HudState& state, Texts& tx)
{
    const float W = static_cast<float>(in.width);
    const bool course = CourseSelected(in);
    if (course) CourseTexts(in, state, tx);
    if (in.logMode != 0 && !course)
        tx.Add(HudFont::Small, Format("%07.2f", static_cast<double>(in.logFrame) * in.step), W - 106, 45, kGrey);
    // With a course selected the label moves left and down to make room for the race time. The
    // offsets go with the two State2 positions in BuildHudImages and must change with them.
    const float g = course ? 65.0f : 45.0f, k = course ? 75.0f : 0.0f;
    if (in.logMode == 1) tx.Add(HudFont::Small, "REC", W - 47 - k, g, kRed);
    if (in.logMode == 2) tx.Add(HudFont::Small, "PLAY", W - 50 - k, g, kBlue);

    // View types 0 to 9 become A to J, so 2 shows C; any other value shows X. The closing 0 ends
    // the string.
    const char view[2] = {in.viewType >= 0 && in.viewType <= 9 ? static_cast<char>('A' + in.viewType) : 'X', 0};
    tx.Add(HudFont::Small, view, W - 204, 15, kRed);

    if (in.regulation != nullptr) {
        // The letters stand 24 pixels apart, each 8 pixels inside one of the seven State boxes
        // that BuildHudImages starts at W - 178.
        static const struct {
            int flag;
            const char* letter;
            float fromRight;
        } kLetters[] = {
            {world::kRegGravity, "G", 170}, {world::kRegAir, "A", 146},     {world::kRegTorque, "T", 122},
            {world::kRegJet, "J", 98},      {world::kRegUnbreakable, "U", 74}, {world::kRegCamera, "C", 50},
            {world::kRegScript, "S", 26},
        };
        for (const auto& l : kLetters)
            if (in.regulation[l.flag]) tx.Add(HudFont::Small, l.letter, W - l.fromRight, 15, kGrey);
    }

    if (in.course != nullptr) {
        // strnlen stops at the end of the array, so a name that fills it without a closing zero is
        // not read beyond it.
        const std::string_view name(in.course->m_szName, strnlen(in.course->m_szName, sizeof in.course->m_szName));
        tx.Cross(HudFont::Small, name, W - 16 - tx.Full(HudFont::Small, name), 40, kBlack, kGrey);
    }
}

} // namespace

const char* HudImageFile(HudImage image)
{
    const int i = static_cast<int>(image);
    return i >= 0 && i < kHudImageCount ? kImageFiles[i] : "";
}

// Only script kind 1 gets the Lua prefixes; for other kinds the line script's formatter also needs
// the source and the error position. Code 0 gives an empty line, which Texts::Add does not draw.
std::string ModelErrorLine(int code, std::string_view message, int scriptKind, std::string_view script,
                           int position)
{
    if (code == 0) return {};
    if (scriptKind == 1) {
        const char* prefix = code == -1  ? "Lua compile error  "
                             : code == 3 ? "Lua statement error  "
                             : code == 4 ? "Lua memory error  "
                                         : "Lua runtime error  ";
        return prefix + std::string(message);
    }
    return script::FormatLineScriptError(code, message, script, position);
}

std::string ScenarioErrorLine(int code, std::string_view message)
{
    if (code == 0) return {};
    const char* prefix = code == -1  ? "Scenario compile error  "
                         : code == 3 ? "Scenario statement error  "
                         : code == 4 ? "Scenario memory error  "
                                     : "Scenario runtime error  ";
    return prefix + std::string(message);
}

// The limit counts bytes, not characters: "Steering" with 8 stays whole as "Steering:", while a
// ninth byte brings the cut and the dots.
std::string VariableLabel(std::string_view name)
{
    if (name.size() > 8) return platform::CutUtf8(name, 8) + "..:";
    return std::string(name) + ":";
}

// Appends to the list without clearing it, so the caller must start each frame with an empty one.
// The title's fade and the meters' smoothing advance here.
void BuildHudImages(const HudInput& in, HudState& state, HudDrawList& out)
{
    Images img{out};
    const float W = static_cast<float>(in.width), H = static_cast<float>(in.height);
    img.Quarter(0, 0, 0, 0);
    img.Quarter(0, 16, 0, H - 16);
    img.Quarter(16, 0, W - 16, 0);
    img.Quarter(16, 16, W - 16, H - 16);

    if (in.showRegulation) {
        const bool course = CourseSelected(in);
        if (course) img.Add(HudImage::CheckPoint, W - 80, 60, kCheckPoint, 0.5f);
        img.Add(HudImage::ViewState, W - 212, 11, kTranslucent);
        for (int i = 0; i < 7; ++i) img.Add(HudImage::State, W - 178 + 24.0f * i, 11, kTranslucent);
        if (in.logMode != 0) {
            if (course) img.Add(HudImage::State2, W - 136, 61, kTranslucent);
            else img.Add(HudImage::State2, W - 58, 41, kTranslucent);
        }
    }
    if (in.showMeter) Meters(in, state, img);
    if (in.regulation != nullptr && in.regulation[world::kRegCamera] && in.showMeter)
        img.Add(HudImage::CCD, W - 489, H - 71, kTranslucent);

    // The top byte moves by 0x11 per call, so the title fades in or out in 15 calls. The limits
    // stop it at 0xFFFFFFFF and 0x00FFFFFF; without them the addition or subtraction would wrap
    // round.
    if (in.showAbout && state.titleColour <= 0xEEFFFFFF) state.titleColour += kTitleStep;
    else if (!in.showAbout && state.titleColour > 0x00FFFFFF) state.titleColour -= kTitleStep;
    if (state.titleColour != 0x00FFFFFF) {
        // Centred, but moved left of the regulation box (from W - 212) in a narrow window.
        float x = W * 0.5f - kTitleWidth / 2;
        // At W = 640 the centred place is 192, but the box allows only 640 - 212 - 4 - 256 = 168,
        // so x is 168. At W = 400 the limit is negative and x becomes 0.
        if (in.showRegulation) x = std::max(0.0f, std::min(x, W - 212 - kTitleGap - kTitleWidth));
        img.Add(HudImage::Title, x, 0, state.titleColour);
    }
}

void BuildHudTexts(const HudInput& in, HudState& state, const HudTextMeasure& measure, HudDrawList& out)
{
    Texts tx{measure, out};
    const float W = static_cast<float>(in.width), H = static_cast<float>(in.height);

    if (in.showMessage) {
        if (in.modelError != 0)
            tx.Add(HudFont::Small,
                   ModelErrorLine(in.modelError, in.modelErrorMessage ? in.modelErrorMessage : "", in.modelScriptKind,
                                  in.modelScript, in.lineScriptErrorPos),
                   16, 0, kRed);
        if (in.scenarioLines != nullptr) {
            // A column 204 pixels from the right edge, moved left as far as its widest line
            // needs to end 16 pixels short of the edge, but not past the left margin.
            int widest = 0;
            // The scenario and model line arrays must each hold 25 strings, none of them null;
            // empty ones take up their row but draw nothing.
            for (int i = 0; i < 25; ++i) widest = std::max(widest, tx.OutLineWidth(in.scenarioLines[i]));
            // At W = 640 a widest line of 100 leaves the column at 436, one of 300 moves it to
            // 324, and one of 700 stops it at 16.
            const float x0 = std::max(16.0f, std::trunc(std::min(W - 204, W - 16 - static_cast<float>(widest))));
            for (int i = 0; i < 25; ++i) tx.OutLine(in.scenarioLines[i], x0, 30 + 15.0f * (i + 1));
        }
        if (in.scenarioError != 0)
            tx.Add(HudFont::Small,
                   ScenarioErrorLine(in.scenarioError, in.scenarioErrorMessage ? in.scenarioErrorMessage : ""), 24,
                   0, kRed);
        if (in.modelLines != nullptr)
            for (int i = 0; i < 25; ++i) tx.OutLine(in.modelLines[i], 16, 15.0f * (i + 1));
    }

    if (in.showRegulation) RegulationTexts(in, state, tx);

    if (in.showMeter) {
        // The height and power texts are centred 94 pixels apart, so the limit of 88 keeps a gap
        // between two full-width values.
        const std::string height = FittedNumber(tx, HudFont::Small, "%05.0f", in.position.y, kMeterWidth);
        tx.Add(HudFont::Small, height, W - 172 - tx.Half(HudFont::Small, height), H - 60, kGrey);
        const std::string power = FittedNumber(tx, HudFont::Small, "%05.0f", in.powerSum, kMeterWidth);
        tx.Add(HudFont::Small, power, W - 266 - tx.Half(HudFont::Small, power), H - 60, kGrey);
    }

    if (in.showVariable && in.variables != nullptr) {
        const int count = std::clamp(in.variableCount, 0, model::kMaxModelVars);
        int k = 0;
        // The shown variables are counted first so that the list can stand on the bottom edge:
        // with three of them the rows start from H - 42, H - 28 and H - 14. Hidden ones leave no
        // gap, as k goes down only after a drawn row.
        for (int i = 0; i < count; ++i) k += in.variables[i].m_nDisplay != 0;
        for (int i = 0; i < count; ++i) {
            const model::CModelVar& v = in.variables[i];
            if (v.m_nDisplay == 0) continue;
            const float y = H - 14.0f * k;
            const std::string label =
                VariableLabel(std::string_view(v.m_szName, strnlen(v.m_szName, sizeof v.m_szName)));
            // Labels end at x = 70 and values at 140, whatever their width. The darker copy one
            // pixel right and down is added first and so lies beneath.
            const int lw = tx.Full(HudFont::Small, label);
            tx.Add(HudFont::Small, label, 71.0f - lw, y - 9, kDarkGrey);
            tx.Add(HudFont::Small, label, 70.0f - lw, y - 10, kGrey);
            const std::string value = FittedNumber(tx, HudFont::Small, "%.2f", v.m_fValue, kValueWidth);
            const int vw = tx.Full(HudFont::Small, value);
            tx.Add(HudFont::Small, value, 141.0f - vw, y - 9, kDarkGrey);
            tx.Add(HudFont::Small, value, 140.0f - vw, y - 10, kGrey);
            --k;
        }
    }
}

namespace {
const gfx::Font* FontOf(const HudDrawResources& r, HudFont f)
{
    switch (f) {
    case HudFont::Small: return r.small;
    case HudFont::Large: return r.large;
    case HudFont::Text: return r.text;
    }
    return nullptr;
}
} // namespace

int HudFontMeasure::Width(HudFont font, std::string_view text) const
{
    const gfx::Font* f = FontOf(r_, font);
    // A missing or unready font measures 0, and DrawHudTexts skips texts in such a font.
    return f != nullptr && f->IsReady() ? f->GetTextExtent(text).cx : 0;
}

void DrawHudSprites(gfx::Sprite& sprite, const HudDrawResources& r, const HudDrawList& list)
{
    sprite.Begin();
    for (const HudSprite& s : list.sprites) {
        // The textures are indexed by HudImage like the file names. A null one, such as an image
        // that is not loaded, is passed over and the rest still draw.
        const gfx::Texture* t = r.images[static_cast<size_t>(s.image)];
        if (t == nullptr) continue;
        // Without a source rectangle the null pointer stands for the whole image; only the corner
        // pieces set one.
        sprite.Draw(*t, s.hasSource ? &s.source : nullptr, &s.scaling, &s.centre, s.rotation, &s.translation,
                    s.colour);
    }
    sprite.End();
}

void DrawHudTexts(gfx::Device& device, const HudDrawResources& r, const HudDrawList& list)
{
    if (list.texts.empty()) return;
    // One overlay state for every text: each sets its own atlas and colour.
    const gfx::OverlayState overlay(device, gfx::Font::kAlphaRef);
    for (const HudText& t : list.texts) {
        const gfx::Font* f = FontOf(r, t.font);
        if (f != nullptr && f->IsReady()) f->DrawText(device, t.x, t.y, t.colour, t.text, &overlay);
    }
}

} // namespace app
