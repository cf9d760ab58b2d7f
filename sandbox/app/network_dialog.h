#pragma once
// The "Network" dialog: host or join a session, the player name with its colour, the port, the
// players with their colours, the status line, the chat log and input, the world's stop switch,
// and the lobby record. Controls post their ids; OnCommand does the work, so tests drive the
// dialog without drawing it.

#include "app/net_play.h"
#include "app/settings.h"
#include "platform/windowed/dialogs.h"
#include "platform/windowed/modeless_dialog.h"

#include <array>
#include <functional>
#include <string>

namespace world {
class CWorld;
}

namespace app {

// Control ids.
constexpr int kIdNetPort = 1036, kIdNetStart = 1037, kIdNetHostName = 1038, kIdNetUserName = 1039,
              kIdNetSessionName = 1040, kIdNetHost = 1041, kIdNetConnect = 1042, kIdNetStatus = 1043,
              kIdNetPlayers = 1045, kIdNetChatLog = 1050, kIdNetChatInput = 1051, kIdNetSend = 1052,
              kIdNetPause = 1053, kIdNetColour = 1054;
constexpr const char* kLobbyCaption = "Quillmorax Lobby";

// "%d" of the port field when it is 1..65535; otherwise the old port stays.
uint32_t ParsePort(const std::string& text, uint32_t old);

// What the players list shows of a line "%06X %c%c%s": the self and host marks and the name.
std::string PlayerListText(const std::string& line);

class NetworkDialog : public platform::ModelessDialog {
public:
    struct Hooks {
        std::function<void(bool)> pause;              // the application's Pause
        std::function<world::CWorld*()> world;        // for its stop switch
        std::function<platform::Dialogs&()> dialogs;  // message boxes, colour chooser
        std::string programPath;                      // for the lobby record
    };
    NetworkDialog(CNetPlay& play, Settings& settings, Hooks hooks);

    void Draw() override;
    void OnCommand(int id) override;
    void OnClose() override { Close(); }

    // The dialog's own refresh: fields, buttons and status from the settings and the session.
    void Refresh();
    // The frame move's once-a-second refresh of the status and the controls.
    void RefreshStatus();

    // Fields as the user typed them (tests set them as a user would).
    std::string sessionName, userName, hostName, port, chatInput;
    bool hostMode = true;
    bool pauseChecked = false;

    const std::string& Status() const { return status_; }
    const std::string& StartLabel() const { return startLabel_; }
    bool SendEnabled() const { return sendEnabled_; }
    // The chat line has the keyboard (Enter then sends it).
    bool ChatHasFocus() const { return chatFocused_; }
    // Where the chat line was last drawn, in window pixels: left, top, right, bottom.
    const std::array<float, 4>& ChatRect() const { return chatRect_; }
    // The chat log, when last drawn, showed its end (it scrolls there when a line comes).
    bool ChatLogAtEnd() const { return chatAtEnd_; }
    bool ColourEnabled() const { return colourEnabled_; }
    bool RadiosEnabled() const { return radiosEnabled_; }

private:
    void Start();
    void InSessionControls();
    void ChooseColour();
    void Lobby(bool registering);

    CNetPlay& play_;
    CNetSession& net_;
    Settings& settings_;
    Hooks hooks_;
    platform::CustomColors custom_{};
    std::string status_, startLabel_ = "Start";
    bool sendEnabled_ = false, colourEnabled_ = true, radiosEnabled_ = true;
    bool chatFocused_ = false;
    bool emptyChat_ = false;
    bool chatAtEnd_ = true;
    size_t chatShown_ = 0; // the log's length when last drawn
    std::array<float, 4> chatRect_{};
    bool sessionReadOnly_ = false, hostReadOnly_ = true, fieldsReadOnly_ = false, chatReadOnly_ = true;
    bool inSession_ = false; // as the last status refresh saw it
};

} // namespace app
