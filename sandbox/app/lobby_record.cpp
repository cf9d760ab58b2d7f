#include "app/lobby_record.h"

#include "platform/paths.h"
#include "platform/settings_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace app {

std::string AppIdText(const platform::AppId& app)
{
    std::string out = "{";
    static const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[app.bytes[i] >> 4];
        out += hex[app.bytes[i] & 15];
    }
    return out + "}";
}

std::string LobbyRecordPath(const platform::AppId& app)
{
    const std::string data = platform::XdgFolder("XDG_DATA_HOME", ".local/share");
    return platform::JoinPath(platform::JoinPath(platform::JoinPath(data, "Quillmorax3D"), "lobby"), AppIdText(app) + ".ini");
}

bool RegisterLobbyApp(const platform::AppId& app, const std::string& programPath)
{
    const platform::SplitPathParts parts = platform::SplitPath(programPath);
    if (parts.name.empty()) return false;
    std::string folder = parts.folder;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    platform::SettingsStore record;
    if (!record.Open(LobbyRecordPath(app))) return false;
    record.WriteString("ApplicationName", "Quillmorax");
    record.WriteString("Guid", AppIdText(app));
    record.WriteString("File", parts.name + parts.extension);
    record.WriteString("CommandLine", "");
    record.WriteString("Path", folder);
    record.WriteString("CurrentDirectory", folder);
    return record.Save().ok();
}

bool UnregisterLobbyApp(const platform::AppId& app)
{
    return std::remove(LobbyRecordPath(app).c_str()) == 0 || errno == ENOENT;
}

} // namespace app
