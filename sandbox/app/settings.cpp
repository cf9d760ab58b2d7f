/*
 * Moves the settings between the Settings struct and the user's settings file, and limits values
 * before the program acts on them. One table of names and fields drives both loading and saving of
 * most numbers, while fog distance, port and strings are handled one by one. The Usable functions
 * return limited copies and leave the stored values alone.
 */
#include "app/settings.h"

#include "platform/clock.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The numbers in the order they are read and written.
struct DwordValue {
    const char* name;
    // A pointer to member, so the same table can read into one Settings object and write from
    // another.
    uint32_t Settings::*field;
};
// A new uint32_t setting needs a row here to be both loaded and saved by the loops.
constexpr DwordValue kDwords[] = {
    {"Width", &Settings::Width},
    {"Height", &Settings::Height},
    {"Sound", &Settings::Sound},
    {"ShowMeter", &Settings::ShowMeter},
    {"ShowRegulation", &Settings::ShowRegulation},
    {"ShowShadowFlag", &Settings::ShowShadowFlag},
    {"ShowMessage", &Settings::ShowMessage},
    {"ShowVariable", &Settings::ShowVariable},
    {"ShowCowl", &Settings::ShowCowl},
    {"ShowGhost", &Settings::ShowGhost},
    {"LimidFPS", &Settings::LimidFPS},
    {"TextureAlpha", &Settings::TextureAlpha},
    {"BackFaces", &Settings::BackFaces},
    {"ShowDustFlag", &Settings::ShowDustFlag},
    {"DitherFlag", &Settings::DitherFlag},
    {"CodePage", &Settings::CodePage},
};

// A stored float is written as its whole number; one beyond the number range saturates.
uint32_t FogToDword(float fog)
{
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // values.
    if (!(fog > 0.0f)) return 0;
    // The float constant rounds to 4294967296, so what passes this test fits the cast; converting
    // a larger float would be undefined.
    if (fog >= 4294967295.0f) return 4294967295u;
    return static_cast<uint32_t>(fog);
}

void ReadName(const platform::SettingsStore& store, const char* name, std::string& value,
              size_t maxChars, const std::string& fallback)
{
    store.ReadString(name, value, maxChars);
    // Covers a name that is empty in the file as well as one that is missing while the field was
    // empty.
    if (value.empty()) value = fallback;
}

} // namespace

std::string SettingsPath() { return platform::SettingsStore::DefaultPath("Quillmorax3D", "Quill"); }

bool LoadSettings(const std::string& path, Settings& s, std::string* why)
{
    platform::SettingsStore store;
    // Returns before a field is touched, which keeps s unchanged on failure.
    if (const platform::ReadResult opened = store.Open(path); !opened) {
        if (why != nullptr) *why = opened.message;
        return false;
    }
    // The caller can get a message even though loading succeeds, so the return value and not the
    // text tells failure.
    if (why != nullptr && !store.Notice().empty()) *why = store.Notice();
    for (const DwordValue& v : kDwords) store.ReadDword(v.name, s.*v.field);
    uint32_t fog = FogToDword(s.FogLevel);
    // Assigned only when the value was read; otherwise the field would lose its fraction, 600.5
    // becoming 600.
    if (store.ReadDword("FogLevel", fog)) s.FogLevel = static_cast<float>(fog);
    store.ReadString("CurrWorkDir", s.CurrWorkDir, kFolderChars);
    ReadName(store, "SessionName", s.SessionName, kNameChars, "Quillmorax");
    ReadName(store, "PlayerName", s.PlayerName, kPlayerNameChars, "Player");
    ReadName(store, "HostName", s.HostName, kNameChars, platform::MachineName());
    store.ReadDword("PortNo", s.PortNo);
    if (s.PortNo == 0) s.PortNo = 2345;
    store.ReadString("InputMap", s.InputMap, kInputMapChars);
    // Only the lower bound is applied to the field: 100 becomes 160, but 10000 stays and is
    // limited later by UsableWidth.
    s.Width = std::max(s.Width, kMinWidth);
    s.Height = std::max(s.Height, kMinHeight);
    store.Close();
    return true;
}

bool SaveSettings(const std::string& path, const Settings& s, std::string* why)
{
    // The file's other lines are carried on; one that cannot be read is written anew.
    platform::SettingsStore store;
    // Opening first brings in the existing lines; Create is the fallback, and saving fails here
    // only if both do.
    if (!store.Open(path)) {
        if (const platform::WriteResult made = store.Create(path); !made) {
            if (why != nullptr) *why = made.message;
            return false;
        }
    }
    for (const DwordValue& v : kDwords) store.WriteDword(v.name, s.*v.field);
    store.WriteDword("FogLevel", FogToDword(s.FogLevel));
    store.WriteString("CurrWorkDir", s.CurrWorkDir);
    store.WriteString("SessionName", s.SessionName);
    store.WriteString("PlayerName", s.PlayerName);
    store.WriteString("HostName", s.HostName);
    store.WriteDword("PortNo", s.PortNo);
    // An empty map stands for the defaults and is not written, so a line already in the file
    // stays.
    if (!s.InputMap.empty()) store.WriteString("InputMap", s.InputMap);
    // The result of the save is taken from Close, so it must come after the last write.
    const platform::WriteResult saved = store.Close();
    if (!saved && why != nullptr) *why = saved.message;
    return saved.ok();
}

// Zero stays zero and keeps its meaning of no limit; 5000 becomes 1000.
uint32_t UsableFrameLimit(uint32_t limidFps) { return std::min(limidFps, kMaxFrameLimit); }

float UsableFogLevel(float fogLevel)
{
    // std::clamp would let NaN through, so this test comes first. Infinity also gives 600, not the
    // maximum.
    if (!std::isfinite(fogLevel)) return 600.0f;
    return std::clamp(fogLevel, kMinFogLevel, kMaxFogLevel);
}

// For example, 100 gives 160 and 10000 gives 8192.
uint32_t UsableWidth(uint32_t width) { return std::clamp(width, kMinWidth, kMaxWindowSide); }
uint32_t UsableHeight(uint32_t height) { return std::clamp(height, kMinHeight, kMaxWindowSide); }

} // namespace app
