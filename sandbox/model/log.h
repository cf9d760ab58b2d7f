#pragma once
// Logs of a run: the state the recording started from and the held state of the 17 model keys
// in every recorded frame, so that playback repeats the run.

#include <cstdint>

#include "model/model_keys.h"
#include "world/environment.h"
#include "world/world.h"

namespace model {

constexpr int32_t kLogFrames = 5400;

enum ELogMode : int32_t { kLogIdle = 0, kLogRecording = 1, kLogPlaying = 2 };
enum ELogRequest : int32_t { kLogRequestNone = 0, kLogRequestRecord = 1, kLogRequestStop = 2, kLogRequestPlay = 3 };

struct CLogState {
    int32_t m_nMode = kLogIdle;
    int32_t m_nLength = 0; // recorded frames
    int32_t m_nFrame = 0;  // frame of recording or playback
    int32_t m_nRequest = kLogRequestNone;
    // The regulation flags when recording started (g_abRegulation's order).
    uint8_t m_abRegulation[world::kRegulationCount] = {};
    int32_t m_anKeys[kLogFrames][kModelKeys] = {};
    // Joint breaking as it stood when recording started: the frames it stays off and the switch.
    int32_t m_nSavedNoBreak = 0;
    int32_t m_nSavedBreaking = 0;
};

extern CLogState g_Log;

// Recording ends: the length becomes the frames recorded so far.
void StopRecording();
// The key step's view of the log for the current frame.
KeyLog CurrentKeyLog();
// Recording starts here: the world settled (see SettleForReplay) and copied with the
// variables, flags, breaking and course values as they stand; the random sequence restarts.
void StartRecording(world::CWorld& world, int32_t targetChip);
// Puts the world back where the recording started and plays from its first frame (nothing
// happens while nothing was recorded).
void StartPlayback(world::CWorld& world);
// End of a frame: the frame counts on; 5400 frames end recording or playback (length 5399);
// playback reaching its length asks to play again.
void AdvanceLogFrame();

} // namespace model
