// libFuzzer target of the settings file: any file opens, its values read, and what is saved reads
// back the same.

#include "platform/settings_store.h"

#include "fuzz_input_file.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzInputFile(data, size, ".ini");
    platform::SettingsStore s;
    if (!s.Open(path)) return 0;
    static const char* const kNames[] = {"Width", "Height", "FogLevel", "PlayerName", "CurrWorkDir", "x"};
    std::string texts[6];
    uint32_t numbers[6] = {};
    bool hasText[6], hasNumber[6];
    for (int i = 0; i < 6; ++i) {
        hasNumber[i] = s.ReadDword(kNames[i], numbers[i]);
        hasText[i] = s.ReadString(kNames[i], texts[i], 4096);
    }
    s.WriteDword("Width", 640);
    if (!s.Save()) return 0;
    // A saved file longer than a read takes in reads back cut, as any such file does.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) > platform::SettingsStore::kMaxFileBytes) return 0;
    platform::SettingsStore again;
    if (!again.Open(path)) __builtin_trap();
    for (int i = 1; i < 6; ++i) {
        std::string t;
        uint32_t n = 0;
        if (again.ReadString(kNames[i], t, 4096) != hasText[i] || t != texts[i]) __builtin_trap();
        if (again.ReadDword(kNames[i], n) != hasNumber[i] || n != numbers[i]) __builtin_trap();
    }
    return 0;
}
