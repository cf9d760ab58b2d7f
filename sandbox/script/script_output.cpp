/*
 * Holds the model script's output lines and error slot as fixed, NUL-terminated buffers; both
 * setters go through one cutting copy, so overlong text is shortened and never overruns.
 */
#include "script/script_output.h"

#include <cstdio>
#include <cstring>

namespace script {

OutLines g_aModelOutLines = {};
int32_t g_nModelScriptError = 0;
char g_szModelScriptError[kErrorMessageSize] = {};
int32_t g_nLineScriptErrorPos = 0;

void ClearOutLines(OutLines& lines)
{
    for (auto& line : lines) line[0] = '\0';
}

namespace {

template <size_t N>
void CopyCut(char (&dest)[N], std::string_view text)
{
    // One byte is kept for the NUL: 300 characters into 256 bytes leave 255.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace

void SetOutLine(OutLines& lines, int n, std::string_view text)
{
    if (n < 0 || n >= kOutLines) return;
    CopyCut(lines[n], text);
}

std::string FormatOutNumber(double v)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    // Huge doubles need over 300 digits; n excludes the NUL, hence one extra byte, trimmed
    // afterwards.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.2f", v);
    big.resize(static_cast<size_t>(n));
    return big;
}

void SetErrorMessage(char (&message)[kErrorMessageSize], std::string_view text) { CopyCut(message, text); }

} // namespace script
