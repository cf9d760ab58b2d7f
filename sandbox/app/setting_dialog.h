#pragma once
// The "Setting Dialog": the fog distance on a five-step slider and the fog colour, chosen with
// the colour chooser. Changes take effect at once; nothing is stored until the program ends.

#include "platform/windowed/dialogs.h"
#include "platform/windowed/modeless_dialog.h"
#include "world/vector3.h"

#include <string>

namespace app {

// Control ids.
constexpr int kIdOk = 1;
constexpr int kIdFogSlider = 1033;
constexpr int kIdFogColourSet = 1034;
constexpr int kIdFogColourText = 1035;

constexpr uint32_t kDefaultFogColour = 0xFFE6C8; // 0x00BBGGRR of (200, 230, 255)

// Slider position 0..4 of a fog distance: at most 300, 600, 1200, 2400, else 4.
int FogSliderPosition(float fogLevel);
// Fog distance of a slider position (300, 600, 1200, 2400, 4800).
float FogLevelOfPosition(int position);
// 0x00BBGGRR of a colour with red, green and blue in 0..255.
uint32_t FogColourRef(const world::CVector3& rgb);
// "%06X" of FogColourRef.
std::string FogColourText(const world::CVector3& rgb);

class SettingDialog : public platform::ModelessDialog {
public:
    SettingDialog(float& fogLevel, world::CVector3& fogColour, platform::Dialogs& dialogs);

    void Draw() override;
    // kIdFogColourSet opens the colour chooser; kIdOk closes.
    void OnCommand(int id) override;
    void OnClose() override;
    bool ClosesOnEscape() const override { return true; }
    // The slider moved to a position.
    void SetSliderPosition(int position);
    int SliderPosition() const { return slider_; }
    const std::string& ColourText() const { return colourText_; }

private:
    float& fogLevel_;
    world::CVector3& fogColour_;
    platform::Dialogs& dialogs_;
    platform::CustomColors custom_{};
    int slider_ = 0;
    std::string colourText_;
    bool choosing_ = false;
};

} // namespace app
