#pragma once
// The interface's font: the built-in one for the characters it has, and the glyphs it lacks
// (CJK letters in a file name, say) taken from a fallback font installed with the system. The
// fallback's glyphs go into the font atlas only once a text asks for them, so that the atlas stays
// small and quick to build.

#include <string>
#include <string_view>

namespace platform {

// The installed font that has the letters the built-in faces lack; empty when none is.
std::string FallbackFontFile();

// Notes the characters of a UTF-8 text that is about to be shown.
void WantUiGlyphs(std::string_view utf8);

// Builds the atlas of the current ImGui context with every glyph asked for so far. Outside a
// frame only; the caller remakes the atlas's texture when there is one.
void BuildUiFonts();
// True when glyphs were asked for since the last build.
bool UiFontsStale();

} // namespace platform
