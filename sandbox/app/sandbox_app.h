#pragma once
// The sandbox application: start-up, the frame loop's hooks, pausing, opening models and the
// clean-up at exit, on the application framework.

#include "app/editor_handover.h"
#include "platform/user_channel.h"
#include "app/frame_move.h"
#include "app/input_state.h"
#include "platform/windowed/app_framework.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {
class MidiOut;
}

namespace app {

class AppScriptHost;
class CNetPlay;
class CNetSession;
class NetworkDialog;
class ModelDataDialog;
class SettingDialog;

class CSandboxApp : public platform::AppFramework, public FrameHost {
public:
    CSandboxApp();
    ~CSandboxApp() override;

    void Pause(bool pause) override;
    // Checks, then loads the model file at path and puts it where chip 0 was; the reader's
    // error (the previous model stays when the file has an error).
    model::ModelResult OpenModelFile(const std::string& path);

    // Open dialogs, or null.
    SettingDialog* SettingDlg() const;
    ModelDataDialog* ModelDataDlg() const;
    NetworkDialog* NetworkDlg() const;
    CNetPlay& NetPlay() { return *play_; }

    // How the MIDI output is opened (tests record it instead).
    void SetMidiOpener(std::function<std::unique_ptr<platform::MidiOut>()> opener) { midiOpener_ = std::move(opener); }
    // Closes the MIDI output; on: opens it again with its start-up messages.
    void SwitchSound(bool on);
    // Opens a model file as a dropped file is opened: an error is shown in a message box.
    void OpenModelOrShowError(const std::string& path);
    // The outside editor's channel (open when the runtime folder allows it).
    const platform::UserChannel& EditorChannel() const { return editorChannel_; }

    int m_bShowTitle = 1;
    // What the last failed device set-up could not load.
    const std::string& DeviceError() const { return deviceError_; }
    // This frame's input and the menu's requests for the frame move.
    CInputState m_InputState;

    // What the frame move asks of the application.
    uint32_t Now() override;
    void PauseFrames(bool pause) override { Pause(pause); }
    bool InWindow() override { return IsWindowed(); }
    bool SwitchFullscreen() override { return ToggleFullscreen(); }
    void ShowSwitchFailure() override;
    void ResetDisplay() override { Resize3DEnvironment(); }
    platform::Dialogs& FileDialogs() override { return GetDialogs(); }
    platform::InputDeviceManager* InputDevices() override { return inputDevices_.get(); }
    void ConfigureInput() override;
    void ConfigureDisplay() override { UserSelectNewDevice(); }
    model::ModelResult OpenModel(const std::string& path) override { return OpenModelFile(path); }
    void ShowModelDataDialog() override;
    void ShowSettingDialog() override;
    void ReadMouse() override;
    void ShowNetworkDialog() override;
    void RefreshNetworkStatus() override;
    void SendModelState(uint32_t now) override;

protected:
    int OneTimeSceneInit() override;
    int InitDeviceObjects() override;
    int RestoreDeviceObjects() override;
    int FrameMove() override;
    int Render() override;
    int InvalidateDeviceObjects() override;
    int DeleteDeviceObjects() override;
    int FinalCleanup() override;
    void OnCommand(int id) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    void OnIdle() override;

private:

    std::shared_ptr<SettingDialog> settingDlg_;
    std::shared_ptr<ModelDataDialog> modelDataDlg_;
    std::unique_ptr<AppScriptHost> scriptHost_;
    std::string deviceError_;
    std::unique_ptr<CNetSession> net_;
    std::unique_ptr<CNetPlay> play_;
    std::shared_ptr<NetworkDialog> networkDlg_;
    std::function<std::unique_ptr<platform::MidiOut>()> midiOpener_;
    std::unique_ptr<platform::MidiOut> midi_;
    std::unique_ptr<platform::InputDeviceManager> inputDevices_;
    bool worldMade_ = false;
    platform::UserChannel editorChannel_;
    EditorHandOver editor_;
};

} // namespace app
