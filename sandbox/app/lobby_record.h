#pragma once
// The lobby record: a file under the user's data folder that tells launchers how to start this
// program for network play ("$XDG_DATA_HOME/Quillmorax3D/lobby/<id>.ini", the data folder
// defaulting to ~/.local/share).

#include "platform/peer_session.h"

#include <string>

namespace app {

// "{81A83B95-073B-45B4-A567-810F97F99B77}" for the bytes 81 A8 3B 95 ...
std::string AppIdText(const platform::AppId& app);

std::string LobbyRecordPath(const platform::AppId& app);

// Writes the record: name "Quillmorax", the id, the program's file name and folder. False
// when it could not be written.
bool RegisterLobbyApp(const platform::AppId& app, const std::string& programPath);
// Removes the record; true also when there was none.
bool UnregisterLobbyApp(const platform::AppId& app);

} // namespace app
