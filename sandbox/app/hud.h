#pragma once
// The heads-up overlay as a draw list: the images (corner marks, regulation and log boxes, the
// dials and their needles, the camera frame, the fading title) and the texts (script lines and
// errors, course times, log state, view and regulation letters, meter values, the variable
// list), placed in back-buffer pixels from the frame's inputs. Building the list needs no
// device; DrawHudSprites and DrawHudTexts draw it with the sprite and the fonts.

#include "platform/windowed/gfx_types.h"
#include "platform/windowed/sprite.h"
#include "world/vector3.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model {
struct CGameCourse;
struct CModelVar;
} // namespace model

namespace gfx {
class Device;
class Font;
class Texture;
} // namespace gfx

namespace app {

enum class HudFont { Small, Large, Text };

// The overlay's images, in the order of their files.
enum class HudImage {
    Meter1, Meter2, Meter3, Meter4, Meter5,
    Stick1, Stick2, Stick3, Stick4, Stick5, Stick6, Stick7, Stick8, Stick9, Stick10,
    Title, State, State2, ViewState, Edge, CCD, CheckPoint,
    Count
};
constexpr int kHudImageCount = static_cast<int>(HudImage::Count);
// File name of an image ("Meter1.png", ...).
const char* HudImageFile(HudImage image);

namespace hud_colour {
constexpr gfx::Color kGrey = 0xFFC8C8C8, kDarkGrey = 0xFF646464, kBlack = 0xFF000000, kRed = 0xFFFF0000,
                     kBlue = 0xFF001EFF, kWhite = 0xFFFFFFFF, kShadow = 0x77FFFFFF, kTranslucent = 0x99FFFFFF,
                     kCheckPoint = 0xDDFFFFFF;
}

struct HudText {
    HudFont font = HudFont::Small;
    std::string text;
    float x = 0, y = 0; // top-left corner
    gfx::Color colour = 0;
};

struct HudSprite {
    HudImage image = HudImage::Edge;
    bool hasSource = false;
    gfx::Rect source;
    gfx::Vec2 scaling{1, 1};
    gfx::Vec2 centre;
    float rotation = 0; // radians, clockwise on screen
    gfx::Vec2 translation;
    gfx::Color colour = hud_colour::kWhite;
};

// Sprites are drawn first (between the sprite's Begin and End), then the texts, each in order.
struct HudDrawList {
    std::vector<HudSprite> sprites;
    std::vector<HudText> texts;
    void Clear()
    {
        sprites.clear();
        texts.clear();
    }
};

// Pixel width of a text in a font (the fonts' extents when drawing, a fixed advance in tests).
class HudTextMeasure {
public:
    virtual ~HudTextMeasure() = default;
    virtual int Width(HudFont font, std::string_view text) const = 0;
};

// What the overlay shows in one frame. Pointers may be null: that part is then absent.
struct HudInput {
    int width = 0, height = 0;
    bool showMessage = true, showRegulation = true, showMeter = true, showVariable = true;
    bool showAbout = false;

    // Chip 0 (zero when the model has none) and the world's steps.
    world::CVector3 position, velocity, angularVelocity;
    world::CVector3 forward{0, 0, 1}; // row 2 of chip 0's rotation
    float dt = 0, step = 0;
    float powerSum = 0;

    const uint8_t* regulation = nullptr; // G, A, T, J, U, S, C
    int viewType = 0;                    // below 0: the user view
    int logMode = 0;                     // 0 none, 1 recording, 2 playing
    int logFrame = 0;

    // The course state; course is the record of courseIndex (0: no course).
    int courseIndex = 0;
    const model::CGameCourse* course = nullptr;
    int nextCheckPoint = 0, raceTimer = -1, countdown = 0;
    uint32_t (*raceResult)() = nullptr; // the finished race's code; 0 when null
    world::CVector3 compassTarget{0, -1000000.0f, 0}; // y at -1e6 or below: off

    // Model script: error code, message and kind (1 Lua), line-script text and error position.
    int modelError = 0;
    const char* modelErrorMessage = nullptr;
    int modelScriptKind = 0;
    std::string_view modelScript;
    int lineScriptErrorPos = 0;
    const char (*modelLines)[256] = nullptr; // 25 lines
    int scenarioError = 0;
    const char* scenarioErrorMessage = nullptr;
    const char (*scenarioLines)[256] = nullptr;

    const model::CModelVar* variables = nullptr;
    int variableCount = 0;
};

// State the overlay keeps between frames.
struct HudState {
    uint32_t titleColour = 0x00FFFFFF;
    float yawNeedle = 0;
    world::CVector3 accel, prevVelocity;
    uint32_t raceResultCode = 0;
    uint8_t raceResultLatched = 0;

    // The meters' smoothing from zero (the first frame drawn).
    void ResetMeters()
    {
        accel = world::CVector3();
        prevVelocity = world::CVector3();
    }
};

extern HudState g_HudState;

void BuildHudImages(const HudInput& in, HudState& state, HudDrawList& out);
void BuildHudTexts(const HudInput& in, HudState& state, const HudTextMeasure& measure, HudDrawList& out);

// The HUD line for a model script error ("" when there is none). The line-script excerpt is
// the text before the error position, at most 38 characters; a position past the text ends
// at the text's end.
std::string ModelErrorLine(int code, std::string_view message, int scriptKind, std::string_view script,
                           int position);
// The HUD line for a scenario error ("" when there is none).
std::string ScenarioErrorLine(int code, std::string_view message);
// A variable's label: the name and ":", or its first 8 bytes (fewer rather than part of a UTF-8
// character) and "..:".
std::string VariableLabel(std::string_view name);

// What draws the list. Missing images or fonts draw nothing.
struct HudDrawResources {
    std::array<const gfx::Texture*, kHudImageCount> images{};
    const gfx::Font* small = nullptr;
    const gfx::Font* large = nullptr;
    const gfx::Font* text = nullptr;
};

// Measures with the resources' fonts (a missing font measures 0).
class HudFontMeasure : public HudTextMeasure {
public:
    explicit HudFontMeasure(const HudDrawResources& r) : r_(r) {}
    int Width(HudFont font, std::string_view text) const override;

private:
    const HudDrawResources& r_;
};

// The list's sprites between the sprite's Begin and End; its texts.
void DrawHudSprites(gfx::Sprite& sprite, const HudDrawResources& r, const HudDrawList& list);
void DrawHudTexts(gfx::Device& device, const HudDrawResources& r, const HudDrawList& list);

} // namespace app
