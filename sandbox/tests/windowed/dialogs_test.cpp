#include "platform/windowed/file_chooser.h"
#include "platform/windowed/imgui_dialogs.h"
#include "require_display.h"
#include "tests/temp_folder.h"
#include "tests/windowed/test_app.h"
#include "wait_until.h"

#include "platform/windowed/image_file.h"

#include <imgui.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

using platform::FileChooser;
using platform::FileDialogSpec;
using platform::MatchesFilter;

TEST(FileChooser, FilterPatterns)
{
    const struct {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"model.txt", "*.txt;*.kxd", true},   {"MODEL.KXD", "*.txt;*.kxd", true},
        {"model.txt.bak", "*.txt", false},    {"land.x", "*.x", true},
        {"land.xx", "*.x", false},            {"noext", "*.*", true},
        {"a.b", "?.b", true},                 {"ab.b", "?.b", false},
        {"log.kxl", " *.kxl ; *.txt", true},  {"x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesFilter(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

TEST(FileChooser, ListsFoldersThenFilteredFilesAndChecksTheName)
{
    TempFolder dir;
    std::filesystem::create_directories(dir / "Sub");
    for (const char* f : {"b.txt", "a.kxd", "c.x", "Sub/inner.txt"}) std::ofstream(dir / f) << "x";
    FileDialogSpec spec;
    spec.title = "Open Chips-Data";
    spec.filters = {{"Text(*.txt or *.kxd)", "*.txt;*.kxd"}, {"All files(*.*)", "*.*"}};
    spec.defaultExtension = "txt;KXD";
    spec.startFolder = dir.Path();
    spec.fileMustExist = true;
    spec.pathMustExist = true;
    FileChooser chooser(spec, false);

    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : chooser.Entries()) out.push_back(e.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Sub", "a.kxd", "b.txt"}));
    chooser.SetFilterIndex(1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Sub", "a.kxd", "b.txt", "c.x"}));
    chooser.SetFilterIndex(7); // out of range keeps the current one
    EXPECT_EQ(chooser.FilterIndex(), 1u);

    // A name without extension gets the first default one.
    EXPECT_EQ(chooser.Accept("b").path, dir / "b.txt");
    EXPECT_EQ(chooser.Accept("b.txt").path, dir / "b.txt");
    const FileChooser::Answer missing = chooser.Accept("nothere.txt");
    EXPECT_FALSE(missing.path);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_FALSE(chooser.Accept("nofolder/x.txt").path);
    EXPECT_FALSE(chooser.Accept("").path);

    // A folder name enters the folder; Up leaves it.
    const FileChooser::Answer entered = chooser.Accept("Sub");
    EXPECT_FALSE(entered.path);
    EXPECT_TRUE(entered.error.empty());
    EXPECT_EQ(chooser.Folder(), dir / "Sub");
    EXPECT_EQ(chooser.Accept("inner").path, dir / "Sub/inner.txt");
    chooser.Up();
    EXPECT_EQ(chooser.Folder(), dir.Path());
    EXPECT_EQ(chooser.Accept(dir / "c.x").path, dir / "c.x"); // absolute names as given

    // Saving may name a new file, even where opening would need one, and asks before replacing
    // an existing file; a folder by the name is entered, not written.
    FileChooser saver(spec, true);
    const struct {
        const char* typed;
        std::string path; // empty: none
        bool asks;
    } saves[] = {{"new", dir / "new.txt", false}, {"b", dir / "b.txt", true}, {"a.kxd", dir / "a.kxd", true},
                 {"nofolder/x", "", false}};
    for (const auto& s : saves) {
        const FileChooser::Answer a = saver.Accept(s.typed);
        EXPECT_EQ(a.path.value_or(""), s.path) << s.typed;
        EXPECT_EQ(!a.replace.empty(), s.asks) << s.typed;
        if (s.asks) {
            EXPECT_NE(a.replace.find(s.path), std::string::npos) << a.replace;
        }
    }
    spec.fileMustExist = false;
    spec.startFolder = dir / "missing";
    EXPECT_EQ(FileChooser(spec, false).Folder(), platform::CurrentFolder());
}

TEST(ScriptedDialogs, AnswersInOrderAndRecordsEveryCall)
{
    platform::ScriptedDialogs d;
    d.QueueFile(std::string("/tmp/a.txt"));
    d.QueueFile(std::nullopt);
    d.QueueColor(0x00112233u);
    FileDialogSpec spec;
    spec.title = "Open Land-Data";
    EXPECT_EQ(d.OpenFile(spec), "/tmp/a.txt");
    EXPECT_EQ(d.SaveFile(spec), std::nullopt);
    EXPECT_EQ(d.OpenFile(spec), std::nullopt); // nothing queued: cancelled
    uint32_t colour = 0x00FFE6C8u;
    platform::CustomColors custom{};
    EXPECT_TRUE(d.ChooseColor(colour, custom));
    EXPECT_EQ(colour, 0x00112233u);
    EXPECT_FALSE(d.ChooseColor(colour, custom)); // cancelled keeps the colour
    EXPECT_EQ(colour, 0x00112233u);
    d.MessageBox("", "No Log-Data!", platform::MessageIcon::Exclamation);
    ASSERT_EQ(d.Calls().size(), 6u);
    EXPECT_EQ(d.Calls()[0].kind, "open");
    EXPECT_EQ(d.Calls()[0].caption, "Open Land-Data");
    EXPECT_EQ(d.Calls()[1].kind, "save");
    EXPECT_EQ(d.Calls()[5].text, "No Log-Data!");
    EXPECT_EQ(d.Calls()[5].icon, platform::MessageIcon::Exclamation);
}

namespace {

// Presses and releases the keys one after the other. Each event is put in the queue only once
// the one before has been taken out and the frame that took it has ended (idles counts the
// loop's turns; done tells that the last dialog has gone), so that a dialog's frame sees every
// press on its own.
std::thread Typist(std::vector<SDL_Keycode> keys, const std::atomic<int>& idles, const std::atomic<bool>& done)
{
    return std::thread([keys, &idles, &done] {
        for (size_t i = 0; i < keys.size(); ++i) {
            for (const bool down : {true, false}) {
                PushKey(keys[i], down);
                if (i + 1 == keys.size() && !down) break; // nobody takes the last one before the join
                SDL_Event pending;
                WaitUntil([&] { return SDL_PeepEvents(&pending, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) <= 0; });
                const int taken = idles;
                WaitUntil([&] { return idles >= taken + 2 || done; });
            }
        }
    });
}

} // namespace

TEST(AppFramework, ModalDialogsRunANestedLoopInsideTheFrame)
{
    REQUIRE_DISPLAY();
    RecordingApp a;
    a.LimidFPS = 0;
    platform::ImGuiDialogs real(a);
    std::vector<int> pausesSeen;
    uint32_t colour = 0x00FFE6C8u;
    bool chosen = true;
    std::optional<std::string> file = "unset";
    std::atomic<int> idles{0};
    std::atomic<bool> done{false};
    a.onIdle = [&](RecordingApp&) { ++idles; };
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames == 2) {
            const int before = app.renders;
            // Enter answers the message box, Escape cancels the colour and the file dialogs.
            std::thread typist = Typist({SDLK_RETURN, SDLK_ESCAPE, SDLK_ESCAPE}, idles, done);
            real.MessageBox("Quillmorax Network", "A message", platform::MessageIcon::Warning);
            EXPECT_EQ(app.renders, before); // nothing else ran meanwhile
            EXPECT_EQ(app.PauseCount(), 0);
            chosen = real.ChooseColor(colour, *std::make_unique<platform::CustomColors>());
            FileDialogSpec spec;
            spec.title = "Open Chips-Data";
            file = real.OpenFile(spec);
            done = true;
            typist.join();
        }
        if (app.frames == 3) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            // Closing the window ends the dialog as cancelled; the close happens after the frame.
            EXPECT_FALSE(real.OpenFile({}));
        }
    };
    ASSERT_EQ(a.Create(), 0);
    a.Run();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(colour, 0x00FFE6C8u);
    EXPECT_EQ(file, std::nullopt);
    EXPECT_EQ(a.frames, 3);
    EXPECT_EQ(a.hooks.back(), "FinalCleanup");
}

TEST(AppFramework, TheFileDialogAndMessagesDrawNamesInOtherScriptsWithTheirLetters)
{
    REQUIRE_DISPLAY();
    RecordingApp a;
    a.LimidFPS = 0;
    TempFolder dir;
    // A model named in Japanese, and a message naming another one.
    std::ofstream(dir / "\xE8\xB5\xB0\xE8\xA1\x8C_\xE8\xA9\xA6\xE9\xA8\x93.txt") << "x"; // U+8D70 U+884C U+8A66 U+9A13
    const char* message = "cannot open \xE6\x9C\xBA.txt"; // U+673A
    const ImWchar listed[] = {0x8D70, 0x884C, 0x8A66, 0x9A13};
    std::atomic<int> idles{0};
    std::atomic<bool> done{false};
    std::vector<bool> before, after;
    const auto glyphs = [&] {
        std::vector<bool> have;
        for (ImWchar c : listed) have.push_back(ImGui::GetFont()->FindGlyphNoFallback(c) != nullptr);
        have.push_back(ImGui::GetFont()->FindGlyphNoFallback(0x673A) != nullptr);
        return have;
    };
    a.onIdle = [&](RecordingApp&) { ++idles; };
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames != 2) return;
        platform::ImGuiDialogs real(app);
        before = glyphs();
        std::thread typist = Typist({SDLK_ESCAPE, SDLK_ESCAPE}, idles, done);
        FileDialogSpec spec;
        spec.title = "Open Chips-Data";
        spec.filters = {{"Text(*.txt or *.kxd)", "*.txt;*.kxd"}};
        spec.startFolder = dir.Path();
        EXPECT_EQ(real.OpenFile(spec), std::nullopt);
        real.MessageBox("", message, platform::MessageIcon::Error);
        done = true;
        typist.join();
        after = glyphs();
        app.PostClose();
    };
    ASSERT_EQ(a.Create(), 0);
    a.Run();
    EXPECT_EQ(before, std::vector<bool>(5, false));
    EXPECT_EQ(after, std::vector<bool>(5, true)) << "each letter shown is in the interface's font";
}

TEST(AppFramework, TextFieldsInDialogsShowTheirEdge)
{
    // A text field in a modal dialog, as the file dialog's "File name": both are white, so
    // the field needs an edge of its own to be seen.
    REQUIRE_DISPLAY();
    RecordingApp a;
    a.LimidFPS = 0;
    TempFolder dir;
    const std::string shot = dir / "field.png";
    ImVec2 min, max;
    a.onFrame = [&](RecordingApp& app) {
        if (app.frames != 2) return;
        int n = 0;
        char text[64] = "";
        app.RunModal([&] {
            if (n == 0) ImGui::OpenPopup("Field");
            if (ImGui::BeginPopupModal("Field", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::TextUnformatted("A dialog with a text field");
                const float width = ImGui::CalcItemWidth(); // the box, without its label
                ImGui::InputText("File name", text, sizeof text);
                if (n == 3) {
                    min = ImGui::GetItemRectMin();
                    max = ImVec2(min.x + width, ImGui::GetItemRectMax().y);
                    app.RequestScreenshot(shot);
                }
                ImGui::EndPopup();
            }
            return ++n < 6;
        });
        app.PostClose();
    };
    ASSERT_EQ(a.Create(), 0);
    a.Run();
    gfx::Image im;
    ASSERT_TRUE(gfx::ReadPng(shot, im));
    const auto at = [&im](int x, int y) { return im.pixels[static_cast<size_t>(y) * im.width + x]; };
    const auto differ = [](gfx::Color p, gfx::Color q) {
        int d = 0;
        for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>(p >> shift & 255) - static_cast<int>(q >> shift & 255));
        return d > 60;
    };
    const int top = static_cast<int>(min.y), bottom = static_cast<int>(max.y) - 1;
    const int left = static_cast<int>(min.x), mid = static_cast<int>((min.y + max.y) / 2);
    ASSERT_GT(max.x - min.x, 20);
    ASSERT_LT(static_cast<int>(max.x), im.width);
    const gfx::Color inside = at(left + 6, mid);
    int edge = 0, span = 0;
    for (int x = left + 2; x < static_cast<int>(max.x) - 2; ++x, ++span)
        edge += differ(at(x, top), inside) && differ(at(x, bottom), inside);
    EXPECT_GT(edge, span * 9 / 10) << "the field's top and bottom edges look like its inside";
}
