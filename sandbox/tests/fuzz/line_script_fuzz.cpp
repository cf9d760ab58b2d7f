// libFuzzer target of the line script: any text runs to its end, an error or one of its limits.

#include "script/line_script.h"
#include "script/script_output.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // cut at the first NUL
    script::CLineScript s;
    s.Run(text.c_str());
    const std::string error = script::LineScriptErrorText();
    if (script::g_nModelScriptError != 0 && error.empty()) __builtin_trap();
    return 0;
}
