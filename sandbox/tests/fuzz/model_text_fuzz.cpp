// libFuzzer target of the model text: checked, then built; whatever builds is written, read back
// and written again, and the two texts must be the same model.

#include "model/chip_factory.h"
#include "model/model_keys.h"
#include "model/model_lexer.h"
#include "model/model_reader.h"
#include "model/model_vars.h"
#include "model/model_writer.h"
#include "world/world.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace {
world::CWorld* g_world = nullptr;

model::ModelResult Read(const std::string& text, bool check)
{
    model::ModelLexer lex(text);
    return model::ReadModel(lex, check);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_world = new world::CWorld(1.0f / 30.0f, 10);
    world::g_pWorld = g_world;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Read(text, true) != 0) return 0;
    if (Read(text, false) != 0) return 0;
    std::tm when{};
    when.tm_year = 100;
    when.tm_mday = 1;
    const std::string first = model::ModelText(when);
    if (Read(first, false) != 0) __builtin_trap(); // the writer made a file its reader refuses
    if (model::ModelText(when) != first) __builtin_trap(); // the reload is another model
    return 0;
}
