#pragma once
// The menu's file commands (Open Chips, Reload, Open Land, Open Game, Close and Open Scenario,
// Save Log, Load Log) and the log's record, stop and play requests, as a frame carries them out:
// each clears the input, stops recording and shows its file dialog out of full screen.
// FileCommand holds the steps they share with the frame's other dialogs.

#include "app/frame_move.h"
#include "app/input_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace world {
class CWorld;
}

namespace app {

// Steps shared by the file commands and the frame's other dialogs.
class FileCommand {
public:
    FileCommand(FrameHost& host, CInputState& input) : host_(host), input_(input) {}

    // The input cleared now and once more at the next frame's read.
    void ClearInput();
    // Pause and leave full screen; false (frame move returns 1) when that failed.
    bool Enter();
    void Leave();
    // Into the working folder, or the data folder when it is gone.
    static void WorkingFolder();
    // The file dialog; the working folder follows the chosen file.
    std::optional<std::string> Choose(bool save, const char* title, const char* filter, const char* pattern,
                                      const char* extension);
    // A command with a file dialog: input cleared, recording stopped, the request cleared, the
    // dialog between entering and leaving; chosen(path) after OK. False when leaving full
    // screen failed (the frame move then returns 1).
    template <typename F>
    bool Run(int32_t& request, bool save, const char* title, const char* filter, const char* pattern,
             const char* extension, F chosen)
    {
        ClearInput();
        StopRecording();
        request = 0;
        if (!Enter()) return false;
        WorkingFolder();
        if (std::optional<std::string> path = Choose(save, title, filter, pattern, extension)) chosen(*path);
        Leave();
        return true;
    }
    // A failed read's message in a box.
    void ShowFailure(const std::string& message);

private:
    static void StopRecording();

    FrameHost& host_;
    CInputState& input_;
    bool wasFullscreen_ = false;
};

// The file commands asked for this frame but Load Log, in their order. False when leaving full
// screen for a dialog failed (the frame move then returns 1).
bool RunFileCommands(FrameHost& host, CInputState& input, world::CWorld& w, FileCommand& file);
// Carries out g_Log.m_nRequest. A log whose snapshots no longer fit the world (a model built or
// grown since they were taken) or that a reset or reload emptied is not played: the user is
// told.
void LogRequest(FrameHost& host, world::CWorld& w);
// Load Log, when it was asked for; it comes after the log request. False when leaving full
// screen failed.
bool RunLoadLogCommand(FrameHost& host, CInputState& input, world::CWorld& w, FileCommand& file);

} // namespace app
