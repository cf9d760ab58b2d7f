#include "model/log.h"

#include "model/course.h"
#include "model/log_file.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/snapshots.h"

#include <cstring>

namespace model {

CLogState g_Log;

void StopRecording()
{
    if (g_Log.m_nMode == kLogRecording) {
        g_Log.m_nLength = g_Log.m_nFrame;
        g_Log.m_nMode = kLogIdle;
    }
}

KeyLog CurrentKeyLog()
{
    KeyLog log;
    log.mode = &g_Log.m_nMode;
    const int32_t f = g_Log.m_nFrame;
    log.keys = f >= 0 && f < kLogFrames ? g_Log.m_anKeys[f] : nullptr;
    if (log.keys == nullptr) log.mode = nullptr;
    return log;
}

void StartRecording(world::CWorld& w, int32_t targetChip)
{
    std::memcpy(g_Log.m_abRegulation, world::g_abRegulation, sizeof g_Log.m_abRegulation);
    g_Log.m_nRequest = kLogRequestNone;
    g_Log.m_nMode = kLogRecording;
    g_Log.m_nLength = 0;
    g_Log.m_nFrame = 0;
    SettleForReplay(w);
    CopyChips(w, w.m_apChipSnapshots, w.m_apChips);
    RestoreBalls(w, w.m_apBallSnapshots, w.m_apBalls);
    SaveModelVariables();
    g_Log.m_nSavedNoBreak = g_nNoBreakFrames;
    g_Log.m_nSavedBreaking = w.m_bBreaking;
    CCourseState& c = g_CourseState;
    c.m_nSavedNext = c.m_nNext;
    c.m_nSavedTimer = c.m_nTimer;
    c.m_nSavedCountdown = c.m_nCountdown;
    c.m_nSavedTarget = targetChip;
}

void StartPlayback(world::CWorld& w)
{
    StopRecording();
    if (g_Log.m_nLength <= 0) return;
    std::memcpy(world::g_abRegulation, g_Log.m_abRegulation, sizeof g_Log.m_abRegulation);
    g_pfnApplyRegulation();
    g_Log.m_nMode = kLogPlaying;
    g_Log.m_nFrame = 0;
    CopyChips(w, w.m_apChips, w.m_apChipSnapshots);
    RestoreBalls(w, w.m_apBalls, w.m_apBallSnapshots);
    SettleForReplay(w);
    RestoreModelVariables(w);
    g_nNoBreakFrames = g_Log.m_nSavedNoBreak;
    w.m_bBreaking = static_cast<uint8_t>(g_Log.m_nSavedBreaking);
    CCourseState& c = g_CourseState;
    c.m_nNext = c.m_nSavedNext;
    c.m_nTimer = c.m_nSavedTimer;
    c.m_nCountdown = c.m_nSavedCountdown;
}

void AdvanceLogFrame()
{
    if (g_Log.m_nMode <= kLogIdle) return;
    ++g_Log.m_nFrame;
    if (g_Log.m_nFrame >= kLogFrames) {
        g_Log.m_nLength = kLogFrames - 1;
        g_Log.m_nMode = kLogIdle;
    } else if (g_Log.m_nMode == kLogPlaying && g_Log.m_nFrame >= g_Log.m_nLength) {
        g_Log.m_nRequest = kLogRequestPlay;
    }
}

} // namespace model
