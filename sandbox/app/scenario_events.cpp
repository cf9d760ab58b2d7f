#include "app/scenario_events.h"

#include <cstdio>

namespace app {

std::string g_szScenarioText;

namespace {
constexpr size_t kMaxScenarioText = 65534;
}

bool ReadScenarioFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while (text.size() < kMaxScenarioText && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) return false;
    if (text.size() > kMaxScenarioText) text.resize(kMaxScenarioText);
    g_szScenarioText = std::move(text);
    return true;
}

void CreateScenarioState() {}
void CloseScenarioState() {}
void CallScenarioEvent(const char*) {}
void CallModelLuaEvent(const char*) {}
void CloseModelLuaState() {}

} // namespace app
