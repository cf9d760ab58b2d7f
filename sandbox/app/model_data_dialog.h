#pragma once
// The "Model-Data" dialog: the current model's name and totals and its file text, as they were
// when the dialog opened.

#include "platform/windowed/modeless_dialog.h"

#include <cstddef>
#include <string>

namespace app {

constexpr size_t kModelDataTextSize = 65536; // with its terminating byte

// "%s  Chips=%d (Cowl=%d), Weight=%f".
std::string ModelDataHeader(const std::string& modelName, int chips, int cowls, float mass);
// The file's text in pieces of at most 255 bytes, each without its line end and followed by
// "\r\n"; empty when the file does not open. Pieces that no longer fit are left out.
std::string ModelDataText(const std::string& path);

// Where the dialog's text goes: a box (with both scroll bars) sized from the room the window
// gives, less the dialog's margins and its other parts, and the text inside it, as large as the
// text it holds.
constexpr float kModelDataMargin[2] = {40, 24};
constexpr float kModelDataMinBox[2] = {200, 80};
struct ModelDataLayout {
    float boxWidth = 0, boxHeight = 0;
    float textWidth = 0, textHeight = 0;
    float scrollMaxX = 0, scrollMaxY = 0; // of the box, as the last frame drew it
};
ModelDataLayout LayOutModelData(float roomWidth, float roomHeight, float chromeWidth, float chromeHeight,
                                float textWidth, float textHeight);

class ModelDataDialog : public platform::ModelessDialog {
public:
    ModelDataDialog(std::string header, std::string text);

    void Draw() override;
    void OnCommand(int id) override;
    bool ClosesOnEscape() const override { return true; }
    const std::string& Header() const { return header_; }
    const std::string& Text() const { return text_; }
    const ModelDataLayout& Layout() const { return layout_; }

private:
    std::string header_, text_;
    ModelDataLayout layout_;
};

} // namespace app
