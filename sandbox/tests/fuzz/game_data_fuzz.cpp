// libFuzzer target of the game-data reader: any bytes are read or refused without harm.

#include "model/game_data.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const model::GameDataResult land = model::ReadGameData(std::string(reinterpret_cast<const char*>(data), size));
    for (const model::CGameCourse& c : model::g_aGameCourses)
        if (c.m_nCount < 0 || c.m_nCount > model::kMaxCheckPoints) __builtin_trap();
    if (land.value.size() > size) __builtin_trap();
    return 0;
}
