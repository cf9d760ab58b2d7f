#include "app/model_data_dialog.h"

#include "platform/regular_file.h"
#include "platform/windowed/ui_fonts.h"

#include <cstdio>
#include <imgui.h>

namespace app {

namespace {

constexpr size_t kPiece = 255;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string ModelDataHeader(const std::string& modelName, int chips, int cowls, float mass)
{
    char text[512];
    std::snprintf(text, sizeof text, "%s  Chips=%d (Cowl=%d), Weight=%f", modelName.c_str(), chips, cowls,
                  static_cast<double>(mass));
    return text;
}

std::string ModelDataText(const std::string& path)
{
    std::string text;
    FILE* f = platform::OpenRegularFile(path);
    if (f == nullptr) return text;
    std::string line;
    bool full = false;
    const auto flush = [&] {
        // A long line is shown in pieces, each cut before a character, not inside it.
        size_t pos = 0;
        do {
            size_t n = std::min(kPiece, line.size() - pos);
            if (pos + n < line.size())
                while (n > 1 && IsContinuation(line[pos + n])) --n;
            if (text.size() + n + 2 >= kModelDataTextSize) {
                full = true;
                return;
            }
            text.append(line, pos, n);
            text += "\r\n";
            pos += n;
        } while (pos < line.size());
    };
    int c;
    bool pending = false;
    while (!full && (c = std::fgetc(f)) != EOF) {
        pending = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            flush();
            line.clear();
            pending = false;
        } else {
            line += static_cast<char>(c);
        }
    }
    if (pending && !full) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        flush();
    }
    std::fclose(f);
    return text;
}

ModelDataDialog::ModelDataDialog(std::string header, std::string text)
    : ModelessDialog("Model-Data"), header_(std::move(header)), text_(std::move(text))
{
    platform::WantUiGlyphs(header_);
    platform::WantUiGlyphs(text_);
}

void ModelDataDialog::OnCommand(int id)
{
    if (id == 1) Close();
}

void ModelDataDialog::Draw()
{
    ImGui::TextUnformatted(header_.c_str());
    ImGui::InputTextMultiline("##text", text_.data(), text_.size() + 1, ImVec2(560, 360),
                              ImGuiInputTextFlags_ReadOnly);
    if (ImGui::Button("Close", ImVec2(80, 0))) Post(1);
}

} // namespace app
