#pragma once
// Logs of a run: the state the recording started from and the held state of the 17 model keys
// in every recorded frame, so that playback repeats the run.

#include <cstdint>
#include <vector>

#include "model/model_keys.h"
#include "model/model_vars.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/particle_pool.h"
#include "world/world.h"

namespace model {

// The particle and bullet pools as a recording found them: what they hold moves on in the
// frames that follow (particles on the water draw random numbers, bullets hit chips), so a
// playback in the session starts from them. A log file cannot hold them: a log read from a
// file starts with empty pools.
struct CPoolSnapshot {
    std::vector<world::CParticle> m_aParticles[3]; // dust, splash, jet
    int32_t m_anParticleCursors[3] = {};
    std::vector<world::CBullet> m_aBullets;
    std::vector<int32_t> m_anOwners; // the owner's chip number, -1 for none
    int32_t m_nBulletCursor = 0;
};

constexpr int32_t kLogFrames = 5400;

// What the log does this frame: nothing, record the keys as they act, or play them back.
enum ELogMode : int32_t { kLogIdle = 0, kLogRecording = 1, kLogPlaying = 2 };
enum ELogRequest : int32_t { kLogRequestNone = 0, kLogRequestRecord = 1, kLogRequestStop = 2, kLogRequestPlay = 3 };

// Where a recording started, besides the chips' snapshots (the world's) and the pools: what
// StartRecording saves, a log file writes and reads and a playback puts back.
struct CLogStart {
    uint8_t m_abRegulation[world::kRegulationCount] = {}; // g_abRegulation's order
    int32_t m_nNoBreak = 0;  // frames joint breaking stays off
    int32_t m_nBreaking = 0; // the world's breaking switch
    int32_t m_nTicks = 0;
    float m_afVariables[kMaxModelVars] = {}; // the model variables' values
    int32_t m_nNext = 0, m_nTimer = -1, m_nCountdown = 0; // the course
    int32_t m_nTarget = 0; // the chip the views follow
};

// The start as it stands now (the flags, breaking, ticks, variables and course values, the chip
// the views follow).
void SaveLogStart(const world::CWorld& world, int32_t targetChip, CLogStart& start);
// The start put back but for the flags, which a playback alone puts back: the ticks, the
// variables (into their chips), breaking and the course values; chip 0's tree centre and the
// land candidate lists made anew.
void RestoreLogStart(world::CWorld& world, const CLogStart& start);

struct CLogState {
    int32_t m_nMode = kLogIdle;
    int32_t m_nLength = 0; // recorded frames
    int32_t m_nFrame = 0;  // frame of recording or playback
    int32_t m_nRequest = kLogRequestNone;
    // A reset emptied a recorded log (DropLog): playing it is refused with a message.
    int32_t m_bDropped = 0;
    CLogStart m_Start;
    int32_t m_anKeys[kLogFrames][kModelKeys] = {};
    // Chips the world held when the snapshots were taken: a playback copies back exactly these.
    int32_t m_nSnapshotChips = 0;
    CPoolSnapshot m_Pools;
};

extern CLogState g_Log;

// Recording ends: the length becomes the frames recorded so far.
void StopRecording();
// A reset or reload empties the log; one that held frames is marked dropped.
void DropLog();
// The key step's view of the log for the current frame.
KeyLog CurrentKeyLog();
// Recording starts here: the world copied with the pools, variables, flags, breaking and course
// values as they stand, after the chip values a log file does not hold and no one sees were
// cleared (ClearUnloggedChipState); the random sequence restarts.
void StartRecording(world::CWorld& world, int32_t targetChip);
// Whether the snapshots still fit the world: as many chips as when they were taken, none of
// them freed (a model built or grown since breaks the fit).
bool LogFitsWorld(const world::CWorld& world);
// Puts the world back where the recording started and plays from its first frame; false, with
// nothing changed, while nothing was recorded or the snapshots no longer fit the world.
bool StartPlayback(world::CWorld& world);
// The pools taken into snap, and put back from it (null pools are left alone; bullets whose
// owner is no chip of the world lose their owner).
void TakePools(const world::CWorld& world, CPoolSnapshot& snap);
void PutBackPools(world::CWorld& world, const CPoolSnapshot& snap);
// End of a frame: the frame counts on; 5400 frames end recording or playback (length 5399);
// playback reaching its length asks to play again.
void AdvanceLogFrame();

} // namespace model
