#include "app/network_dialog.h"

#include "app/lobby_record.h"
#include "platform/clock.h"
#include "platform/text_cut.h"
#include "world/world.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

constexpr size_t kFieldBytes = 255;

// Empties the field being edited when asked: while a field has the keyboard its own copy of
// the text counts, not the caller's.
int EmptyWhenAsked(ImGuiInputTextCallbackData* data)
{
    bool* empty = static_cast<bool*>(data->UserData);
    if (*empty && data->BufTextLen > 0) data->DeleteChars(0, data->BufTextLen);
    *empty = false;
    return 0;
}

// An edit field of at most max bytes; *empty (when given) empties it, also while it is being
// edited.
bool Edit(const char* label, std::string& text, size_t max, bool readOnly, float width = 200.0f,
          bool* empty = nullptr)
{
    char buffer[kFieldBytes + 1] = {};
    const std::string cut = platform::CutUtf8(text, std::min(max, kFieldBytes));
    std::snprintf(buffer, sizeof buffer, "%s", cut.c_str());
    ImGui::SetNextItemWidth(width);
    // A click selects the whole text, so that typing replaces it.
    ImGuiInputTextFlags flags = (readOnly ? ImGuiInputTextFlags_ReadOnly : 0) | ImGuiInputTextFlags_EnterReturnsTrue |
                                ImGuiInputTextFlags_AutoSelectAll;
    if (empty != nullptr) flags |= ImGuiInputTextFlags_CallbackAlways;
    const bool entered = ImGui::InputText(label, buffer, std::min(max, kFieldBytes) + 1, flags,
                                          empty != nullptr ? EmptyWhenAsked : nullptr, empty);
    if (empty != nullptr) *empty = false; // a field not being edited shows the caller's text anyway
    text = buffer;
    return entered;
}

constexpr const char* kIdleStatus = "Push 'Start' to Hosting or Connecting";

std::string SessionStatus(int players, bool host)
{
    char text[80];
    std::snprintf(text, sizeof text, host ? "Hosting. %d players in this session." : "Connected. %d players in this session.",
                  players);
    return text;
}

} // namespace

std::string PlayerListText(const std::string& line)
{
    if (line.size() < 9) return {};
    return line.substr(7, 2) + " " + line.substr(9);
}

namespace {

uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

} // namespace

uint32_t ParsePort(const std::string& text, uint32_t old)
{
    int value = 0;
    if (std::sscanf(text.c_str(), "%d", &value) != 1 || value < 1 || value > 65535) return old;
    return static_cast<uint32_t>(value);
}

NetworkDialog::NetworkDialog(CNetPlay& play, Settings& settings, Hooks hooks)
    : ModelessDialog("Network"), play_(play), net_(play.Session()), settings_(settings), hooks_(std::move(hooks))
{
    play_.m_bDialogMade = true;
    Refresh();
}

void NetworkDialog::Refresh()
{
    const int n = net_.m_nPlayers;
    std::string session = hostMode ? settings_.SessionName : (net_.m_bInSession ? net_.GetSessionName() : "");
    if (!session.empty()) sessionName = session;
    if (net_.m_idLocal != 0) settings_.PlayerName = platform::CutUtf8(net_.GetPlayerName(net_.m_idLocal), kPlayerNameChars);
    userName = settings_.PlayerName;
    // In a session the port is the one new players join at (after a migration, maybe another).
    port = std::to_string(n > 0 && net_.GetSessionPort() != 0 ? net_.GetSessionPort() : settings_.PortNo);
    hostName = !hostMode ? settings_.HostName : n > 0 ? net_.GetHostAddressText() : "";
    if (net_.m_idLocal == 0) {
        status_ = kIdleStatus;
        startLabel_ = "Start";
        sendEnabled_ = false;
        colourEnabled_ = true;
        chatInput.clear();
        chatReadOnly_ = true;
        hostReadOnly_ = hostMode;
        sessionReadOnly_ = !hostMode;
    } else {
        status_ = SessionStatus(n, net_.m_idLocal == net_.m_idHost);
        hostMode = net_.m_idLocal == net_.m_idHost;
        InSessionControls();
    }
}

void NetworkDialog::InSessionControls()
{
    startLabel_ = "End";
    sendEnabled_ = true;
    colourEnabled_ = false;
    chatReadOnly_ = false;
}

void NetworkDialog::RefreshStatus()
{
    const int n = net_.m_nPlayers;
    if (net_.m_idLocal != 0) {
        radiosEnabled_ = false;
        fieldsReadOnly_ = true;
        InSessionControls();
        // After a host change this player may be the host: its mode and addresses follow.
        const bool hosting = net_.m_idLocal == net_.m_idHost;
        if (hosting != hostMode) {
            hostMode = hosting;
            hostName = hosting ? net_.GetHostAddressText() : settings_.HostName;
        }
        inSession_ = true;
    } else if (inSession_) { // the session ended: the controls of the idle state
        inSession_ = false;
        radiosEnabled_ = true;
        fieldsReadOnly_ = false;
        Refresh();
    }
    status_ = n == 0 ? kIdleStatus : SessionStatus(n, net_.m_idHost == net_.m_idLocal);
    if (n > 0) {
        net_.m_bInSession = 1;
        sessionName = net_.GetSessionName();
        if (net_.GetSessionPort() != 0) port = std::to_string(net_.GetSessionPort());
    }
}

void NetworkDialog::Start()
{
    if (net_.m_hConnect != 0) {
        net_.CancelConnect();
        return;
    }
    if (net_.m_nPlayers == 0 && !platform::wire::NameShows(userName)) {
        // A host refuses a player whose name shows nothing (empty, blanks, only a colour): say
        // so before trying.
        if (hooks_.dialogs)
            hooks_.dialogs().MessageBox(kNetCaption,
                                        hostMode ? "Failed  to create session: type a User Name first."
                                                 : "Failed to connect session: type a User Name first.",
                                        platform::MessageIcon::Warning);
        return;
    }
    status_ = "Wait... ";
    if (net_.m_nPlayers > 0) { // End
        if (hooks_.pause) hooks_.pause(true);
        net_.ResetPeer();
        play_.ClearPlayerSlots();
        if (hooks_.pause) hooks_.pause(false);
        radiosEnabled_ = true;
        fieldsReadOnly_ = false;
        return;
    }
    play_.Connect();
    startLabel_ = "...";
    settings_.PortNo = ParsePort(port, settings_.PortNo);
    settings_.PlayerName = platform::CutUtf8(userName, kPlayerNameChars);
    if (hostMode) {
        settings_.SessionName = platform::CutUtf8(sessionName, kFieldBytes);
        net_.HostSession(settings_.SessionName, settings_.PlayerName, settings_.PortNo, kSandboxAppId);
    } else {
        status_ = "Wait...('Esc' to Cancel) ";
        settings_.HostName = platform::CutUtf8(hostName, kFieldBytes);
        // A joined player's first model state goes at once, also from a stopped world: the host
        // keeps the place of a player that sends one.
        if (net_.ConnectSession(settings_.HostName, settings_.PlayerName, settings_.PortNo, kSandboxAppId) == 1 &&
            hooks_.world)
            if (const world::CWorld* w = hooks_.world()) play_.SendModelState(*w, platform::TimeMs(), true);
    }
}

void NetworkDialog::ChooseColour()
{
    settings_.PlayerName = platform::CutUtf8(userName, kPlayerNameChars);
    const NameColour nc = SplitNameColour(settings_.PlayerName);
    uint32_t colour = SwapRedBlue(nc.colour); // the chooser speaks 0x00BBGGRR
    if (hooks_.dialogs) hooks_.dialogs().ChooseColor(colour, custom_);
    settings_.PlayerName = JoinNameColour(nc.name, SwapRedBlue(colour) & 0xFFFFFF);
    userName = settings_.PlayerName;
}

void NetworkDialog::Lobby(bool registering)
{
    const bool ok = registering ? RegisterLobbyApp(kSandboxAppId, hooks_.programPath) : UnregisterLobbyApp(kSandboxAppId);
    const char* text = registering ? (ok ? "Successfully registered lobby support." : "Failed to register lobby support.")
                                   : (ok ? "Application lobby information removed." : "Failed to remove application lobby information.");
    if (hooks_.dialogs)
        hooks_.dialogs().MessageBox(kLobbyCaption, text, ok ? platform::MessageIcon::None : platform::MessageIcon::Warning);
}

void NetworkDialog::OnCommand(int id)
{
    switch (id) {
    case kIdNetStart:
        Start();
        Refresh();
        break;
    case kIdNetHost:
    case kIdNetConnect:
        hostMode = id == kIdNetHost;
        Refresh();
        break;
    case kIdNetSend: {
        const std::string text = platform::CutUtf8(chatInput, kFieldBytes);
        if (!text.empty()) {
            play_.SendChat(text);
            chatInput.clear();
            emptyChat_ = true; // also when Enter sent it: the line still has the keyboard
        }
        break;
    }
    case kIdNetPause:
        if (hooks_.world)
            if (world::CWorld* w = hooks_.world()) w->m_bStopped = pauseChecked ? 1 : 0;
        break;
    case kIdNetColour: ChooseColour(); break;
    case 40154: Lobby(true); break;
    case 40155: Lobby(false); break;
    default: break;
    }
}

void NetworkDialog::Draw()
{
    // Laid out to fit the default 640 x 480 window below the menu bar.
    if (ImGui::Button("Lobby")) ImGui::OpenPopup("lobby");
    if (ImGui::BeginPopup("lobby")) {
        if (ImGui::MenuItem("Register")) Post(40154);
        if (ImGui::MenuItem("UnRegister")) Post(40155);
        ImGui::EndPopup();
    }
    ImGui::SameLine(70);
    ImGui::TextUnformatted("Online");
    ImGui::SameLine();
    ImGui::BeginDisabled(!radiosEnabled_);
    if (ImGui::RadioButton("Host", hostMode)) Post(kIdNetHost);
    ImGui::SameLine();
    if (ImGui::RadioButton("Connect", !hostMode)) Post(kIdNetConnect);
    ImGui::EndDisabled();
    ImGui::SameLine(290);
    if (ImGui::Checkbox("Pause", &pauseChecked)) Post(kIdNetPause);
    Edit("Session Name", sessionName, kFieldBytes, sessionReadOnly_ || fieldsReadOnly_);
    Edit("User Name", userName, kPlayerNameChars, fieldsReadOnly_);
    ImGui::SameLine();
    ImGui::BeginDisabled(!colourEnabled_);
    if (ImGui::Button("Color")) Post(kIdNetColour);
    ImGui::EndDisabled();
    Edit("Host Name", hostName, kFieldBytes, hostReadOnly_ || fieldsReadOnly_, 160.0f);
    ImGui::SameLine();
    Edit("Port#", port, 5, fieldsReadOnly_, 50.0f);
    // The players, each with a circle in its colour.
    if (ImGui::BeginListBox("##players", ImVec2(360, 4 * ImGui::GetTextLineHeightWithSpacing()))) {
        for (const std::string& line : play_.PlayerLines()) {
            if (line.size() <= 1) continue;
            const uint32_t colour = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 16));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float h = ImGui::GetTextLineHeight();
            // Filled in the player's colour and ringed, so that a white one shows on the light list.
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const ImVec2 centre(at.x + h / 2, at.y + h / 2);
            draw->AddCircleFilled(centre, h / 2 - 2, IM_COL32(colour >> 16 & 255, colour >> 8 & 255, colour & 255, 255));
            draw->AddCircle(centre, h / 2 - 2, ImGui::GetColorU32(ImGuiCol_Text));
            ImGui::SetCursorScreenPos(ImVec2(at.x + h + 4, at.y));
            ImGui::TextUnformatted(PlayerListText(line).c_str());
        }
        ImGui::EndListBox();
    }
    if (ImGui::Button(startLabel_.c_str(), ImVec2(80, 0))) Post(kIdNetStart);
    ImGui::SameLine();
    ImGui::TextUnformatted(status_.c_str());
    ImGui::Separator();
    ImGui::TextUnformatted("Chat");
    // The log scrolls to its end whenever it changed, so that the newest line shows.
    const std::string log = play_.ChatLogText();
    if (ImGui::BeginChild("##chatlog", ImVec2(360, 96), true)) {
        ImGui::TextUnformatted(log.c_str(), log.c_str() + log.size());
        if (log.size() != chatShown_) ImGui::SetScrollHereY(1.0f);
        chatAtEnd_ = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    }
    ImGui::EndChild();
    chatShown_ = log.size();
    if (Edit("##chat", chatInput, kFieldBytes, chatReadOnly_, 290.0f, &emptyChat_)) Post(kIdNetSend);
    chatFocused_ = ImGui::IsItemActive();
    chatRect_ = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                 ImGui::GetItemRectMax().y};
    ImGui::SameLine();
    ImGui::BeginDisabled(!sendEnabled_);
    if (ImGui::Button("Send")) Post(kIdNetSend);
    ImGui::EndDisabled();
}

} // namespace app
