/*
 * Shows the fog distance and colour and changes them directly through references to the caller's
 * values, which must outlive the dialog. Draw sends slider moves to SetSliderPosition, and its
 * buttons post ids that OnCommand handles. The slider position and colour text are copies kept for
 * display.
 */
#include "app/setting_dialog.h"

#include <cstdio>
#include <imgui.h>

namespace app {

namespace {
constexpr float kFogSteps[5] = {300.0f, 600.0f, 1200.0f, 2400.0f, 4800.0f};
}

int FogSliderPosition(float fogLevel)
{
    // Takes the first step that is not below the distance: 600 gives position 1, 601 gives 2.
    // Above 2400 the loop finds none and the answer is 4.
    for (int i = 0; i < 4; ++i)
        if (fogLevel <= kFogSteps[i]) return i;
    return 4;
}

float FogLevelOfPosition(int position)
{
    if (position < 0) position = 0;
    if (position > 4) position = 4;
    return kFogSteps[position];
}

uint32_t FogColourRef(const world::CVector3& rgb)
{
    // Drops the fraction and keeps the low eight bits, so 256 would become 0; components must lie
    // in 0..255.
    const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int>(v)) & 0xFFu; };
    return byte(rgb.z) << 16 | byte(rgb.y) << 8 | byte(rgb.x);
}

std::string FogColourText(const world::CVector3& rgb)
{
    char text[16];
    // Blue comes first in the text: pure red (255, 0, 0) reads 0000FF.
    std::snprintf(text, sizeof text, "%06X", FogColourRef(rgb));
    return text;
}

SettingDialog::SettingDialog(float& fogLevel, world::CVector3& fogColour, platform::Dialogs& dialogs)
    : ModelessDialog("Setting Dialog"), fogLevel_(fogLevel), fogColour_(fogColour), dialogs_(dialogs)
{
    custom_[0] = kDefaultFogColour;
    // Only the position is derived here. A distance of 700 shows as position 2 but stays 700 until
    // the slider moves.
    slider_ = FogSliderPosition(fogLevel_);
    colourText_ = FogColourText(fogColour_);
}

void SettingDialog::SetSliderPosition(int position)
{
    slider_ = position < 0 ? 0 : position > 4 ? 4 : position;
    fogLevel_ = FogLevelOfPosition(slider_);
}

void SettingDialog::OnCommand(int id)
{
    if (id == kIdFogColourSet) {
        choosing_ = true;
        uint32_t colour = FogColourRef(fogColour_);
        // The chooser starts from the current colour and returns its choice in the same variable,
        // red in the low byte. If it returns false, the fog colour is untouched.
        if (dialogs_.ChooseColor(colour, custom_))
            fogColour_ = world::CVector3(static_cast<float>(colour & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                                         static_cast<float>((colour >> 16) & 0xFF));
        colourText_ = FogColourText(fogColour_);
        choosing_ = false;
    } else if (id == kIdOk) {
        OnClose();
    }
}

void SettingDialog::OnClose()
{
    // While the colour chooser is up, a request to close is ignored, because OnCommand is still
    // using the dialog's members.
    if (!choosing_) Close();
}

void SettingDialog::Draw()
{
    ImGui::TextUnformatted("Foggy Level");
    int position = slider_;
    ImGui::SetNextItemWidth(200);
    // The slider edits a local copy, so a move goes through SetSliderPosition and changes the fog
    // distance as well.
    if (ImGui::SliderInt("##fog", &position, 0, 4, "")) SetSliderPosition(position);
    ImGui::TextUnformatted("Fog Color");
    ImGui::SameLine(100);
    ImGui::TextUnformatted(colourText_.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Set")) Post(kIdFogColourSet);
    ImGui::Spacing();
    if (ImGui::Button("OK", ImVec2(80, 0))) Post(kIdOk);
}

} // namespace app
