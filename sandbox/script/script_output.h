#pragma once
// What a model script leaves for the HUD: 25 output lines and the error slot, which the line
// script and the model's Lua state share. The helpers serve any set of output lines.

#include <cstdint>
#include <string>
#include <string_view>

namespace script {

constexpr int kOutLines = 25;
constexpr int kOutLineSize = 256; // 255 characters and the terminating NUL
constexpr int kErrorMessageSize = 256;

using OutLines = char[kOutLines][kOutLineSize];

extern OutLines g_aModelOutLines;

// The model script's error slot: code (0 none), message and, for the line script, the text
// position the error was found at.
extern int32_t g_nModelScriptError;
extern char g_szModelScriptError[kErrorMessageSize];
extern int32_t g_nLineScriptErrorPos;

// Empties every line (first character 0).
void ClearOutLines(OutLines& lines);
// Replaces line n with text cut to 255 characters; n outside 0..24 writes nothing.
void SetOutLine(OutLines& lines, int n, std::string_view text);
// A number as an output line shows it: "%.2f".
std::string FormatOutNumber(double v);
// Copies text into a message buffer of kErrorMessageSize, cut to fit.
void SetErrorMessage(char (&message)[kErrorMessageSize], std::string_view text);

} // namespace script
