#pragma once
// The sandbox's stored settings: display switches, window size, frame limit, fog distance,
// working folder and network names. They are read once at start and written once at exit, to
// the settings file under "Quillmorax3D/Quill". A value that is missing or does not parse keeps
// the value the field holds before loading; the file's other lines are written back as they are.
//
// Values are kept as read, so that a hand-edited file comes back unchanged; the Usable*
// functions give the values that are safe to act on.

#include <cstdint>
#include <string>

namespace app {

struct Settings {
    uint32_t Width = 640;
    uint32_t Height = 480;
    uint32_t Sound = 1;
    uint32_t ShowMeter = 1;
    uint32_t ShowRegulation = 1;
    uint32_t ShowShadowFlag = 1;
    uint32_t ShowMessage = 1;
    uint32_t ShowVariable = 1;
    uint32_t ShowCowl = 1;
    uint32_t ShowGhost = 0;
    uint32_t LimidFPS = 33; // minimum milliseconds between frames; 0: no limit
    uint32_t TextureAlpha = 1;
    uint32_t BackFaces = 0;
    uint32_t ShowDustFlag = 1;
    uint32_t DitherFlag = 1;
    float FogLevel = 600.0f; // far plane and fog end
    std::string CurrWorkDir; // working folder of the file dialogs
    std::string SessionName = "Quillmorax";
    std::string PlayerName = "Player"; // may end in a "#RRGGBB" colour
    std::string HostName;              // empty: the machine's name at load
    uint32_t PortNo = 2345;
    // The code page double-byte scripts are written in (932, 936, 949, 950); 0: the one of the
    // user's character type locale.
    uint32_t CodePage = 0;
    // The keys, joystick buttons and axes of the input actions (the input devices' map text);
    // empty: the defaults.
    std::string InputMap;
};

constexpr uint32_t kMinWidth = 160, kMinHeight = 120;
constexpr uint32_t kMaxWindowSide = 8192;
constexpr uint32_t kMaxFrameLimit = 1000;
constexpr float kMinFogLevel = 300.0f, kMaxFogLevel = 4800.0f;
constexpr size_t kPlayerNameChars = 31; // the field's size; keeps a colour suffix
constexpr size_t kNameChars = 256;
constexpr size_t kFolderChars = 4095;
constexpr size_t kInputMapChars = 4095;

// The settings file of the current user.
std::string SettingsPath();

// Reads the file into s; false (s unchanged) when the file cannot be opened or read. *why tells
// what the user should hear of: the file and the reason it was not read, or that only the start
// of an overlong file was read.
bool LoadSettings(const std::string& path, Settings& s, std::string* why = nullptr);
// Writes the values of s over those of the file, whose other lines stay as they are; false, with
// the file and the reason in *why, when the file could not be written. The file is replaced atomically, an old one kept whole on failure.
bool SaveSettings(const std::string& path, const Settings& s, std::string* why = nullptr);

// What the program acts on.
uint32_t UsableFrameLimit(uint32_t limidFps);
float UsableFogLevel(float fogLevel);
uint32_t UsableWidth(uint32_t width);
uint32_t UsableHeight(uint32_t height);

} // namespace app
