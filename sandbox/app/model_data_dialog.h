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

class ModelDataDialog : public platform::ModelessDialog {
public:
    ModelDataDialog(std::string header, std::string text);

    void Draw() override;
    void OnCommand(int id) override;
    bool ClosesOnEscape() const override { return true; }
    const std::string& Header() const { return header_; }
    const std::string& Text() const { return text_; }

private:
    std::string header_, text_;
};

} // namespace app
