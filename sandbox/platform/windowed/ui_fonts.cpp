#include "platform/windowed/ui_fonts.h"

#include "platform/paths.h"
#include "platform/text_cut.h"

#include <imgui.h>
#include <set>

namespace platform {

namespace {

// Fonts with the glyphs the built-in font lacks, the first one present counts.
constexpr const char* kFallbacks[] = {
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The built-in font has the first 256 code points; ImWchar holds the basic plane only.
constexpr unsigned kBuiltIn = 0x100, kLast = 0xFFFF;

struct Glyphs {
    std::set<ImWchar> wanted;
    bool stale = false;
    ImVector<ImWchar> ranges; // the atlas keeps pointing at it
};

Glyphs& State()
{
    static Glyphs g;
    return g;
}

} // namespace

std::string FallbackFontFile()
{
    for (const char* f : kFallbacks)
        if (FileExists(f)) return f;
    return {};
}

void WantUiGlyphs(std::string_view utf8)
{
    Glyphs& g = State();
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t c = NextUtf8(utf8, i);
        if (c != kNotUtf8 && c >= kBuiltIn && c <= kLast && g.wanted.insert(static_cast<ImWchar>(c)).second) g.stale = true;
    }
}

bool UiFontsStale() { return State().stale; }

void BuildUiFonts()
{
    Glyphs& g = State();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    atlas.AddFontDefault();
    const float size = atlas.ConfigData.back().SizePixels; // the built-in font's height
    const std::string fallback = FallbackFontFile();
    if (!g.wanted.empty() && !fallback.empty()) {
        ImFontGlyphRangesBuilder builder;
        for (ImWchar c : g.wanted) builder.AddChar(c);
        g.ranges.clear();
        builder.BuildRanges(&g.ranges);
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.PixelSnapH = true;
        atlas.AddFontFromFileTTF(fallback.c_str(), size, &merge, g.ranges.Data);
    }
    atlas.Build();
    g.stale = false;
}

} // namespace platform
