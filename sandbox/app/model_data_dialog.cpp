#include "app/model_data_dialog.h"

#include "platform/regular_file.h"
#include "platform/windowed/ui_fonts.h"

#include <algorithm>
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

ModelDataLayout LayOutModelData(float roomWidth, float roomHeight, float chromeWidth, float chromeHeight,
                                float textWidth, float textHeight)
{
    ModelDataLayout l;
    l.boxWidth = std::max(kModelDataMinBox[0], roomWidth - 2 * kModelDataMargin[0] - chromeWidth);
    l.boxHeight = std::max(kModelDataMinBox[1], roomHeight - 2 * kModelDataMargin[1] - chromeHeight);
    l.textWidth = std::max(l.boxWidth, textWidth);
    l.textHeight = std::max(l.boxHeight, textHeight);
    return l;
}

void ModelDataDialog::Draw()
{
    ImGui::TextUnformatted(header_.c_str());
    // The box fills the window but for the dialog's margins; the text box inside it is as large as
    // the text, so that the box's two scroll bars reach every line whole.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 room = ImGui::GetMainViewport()->WorkSize;
    const ImVec2 text = ImGui::CalcTextSize(text_.data(), text_.data() + text_.size());
    const float bar = style.ScrollbarSize;
    layout_ = LayOutModelData(
        room.x, room.y, 2 * style.WindowPadding.x,
        ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + ImGui::GetTextLineHeightWithSpacing() +
            ImGui::GetFrameHeightWithSpacing(),
        text.x + 2 * style.FramePadding.x + ImGui::GetFontSize() + bar,
        text.y + 2 * style.FramePadding.y + ImGui::GetTextLineHeight() + bar);
    ImGui::BeginChild("##box", ImVec2(layout_.boxWidth, layout_.boxHeight), true,
                      ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::InputTextMultiline("##text", text_.data(), text_.size() + 1,
                              ImVec2(layout_.textWidth - bar, layout_.textHeight - bar), ImGuiInputTextFlags_ReadOnly);
    layout_.scrollMaxX = ImGui::GetScrollMaxX();
    layout_.scrollMaxY = ImGui::GetScrollMaxY();
    ImGui::EndChild();
    if (ImGui::Button("Close", ImVec2(80, 0))) Post(1);
}

} // namespace app
