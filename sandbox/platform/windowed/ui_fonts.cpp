#include "platform/windowed/ui_fonts.h"

#include "platform/paths.h"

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

// The next code point of a UTF-8 text; a malformed byte counts as one unknown character.
unsigned NextCodePoint(std::string_view s, size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i++]);
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    unsigned c = more == 3 ? b & 0x07u : more == 2 ? b & 0x0Fu : more == 1 ? b & 0x1Fu : b;
    for (; more > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; --more)
        c = c << 6 | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
    return more == 0 ? c : 0xFFFD;
}

} // namespace

void WantUiGlyphs(std::string_view utf8)
{
    Glyphs& g = State();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned c = NextCodePoint(utf8, i);
        if (c >= kBuiltIn && c <= kLast && g.wanted.insert(static_cast<ImWchar>(c)).second) g.stale = true;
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
    const char* fallback = nullptr;
    for (const char* f : kFallbacks)
        if (fallback == nullptr && FileExists(f)) fallback = f;
    if (!g.wanted.empty() && fallback != nullptr) {
        ImFontGlyphRangesBuilder builder;
        for (ImWchar c : g.wanted) builder.AddChar(c);
        g.ranges.clear();
        builder.BuildRanges(&g.ranges);
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.PixelSnapH = true;
        atlas.AddFontFromFileTTF(fallback, size, &merge, g.ranges.Data);
    }
    atlas.Build();
    g.stale = false;
}

} // namespace platform
