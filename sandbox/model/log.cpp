/*
 * Records a run and plays it back by restoring a saved start and repeating the keys frame by
 * frame. StartRecording fills the chip and ball snapshots, the pools and m_Start; StartPlayback
 * copies them back the other way. In between, CurrentKeyLog hands out the current frame's key row
 * and AdvanceLogFrame moves to the next. Both ends restart the random sequence and the frame
 * count, so that the runs start alike.
 */
#include "model/log.h"

#include "model/course.h"
#include "model/log_file.h"
#include "model/model_reset.h"
#include "model/model_vars.h"
#include "model/snapshots.h"

#include <algorithm>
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

// The row points into g_Log itself and belongs to the current frame only. Outside frames 0 to 5399
// both mode and keys are null, never just one.
KeyLog CurrentKeyLog()
{
    KeyLog log;
    log.mode = &g_Log.m_nMode;
    const int32_t f = g_Log.m_nFrame;
    log.keys = f >= 0 && f < kLogFrames ? g_Log.m_anKeys[f] : nullptr;
    if (log.keys == nullptr) log.mode = nullptr;
    return log;
}

void DropLog()
{
    // m_nLength stays 0 while recording, so a running one is judged by m_nFrame. The mode is left
    // alone: such a recording goes on from frame 0.
    if (g_Log.m_nLength > 0 || (g_Log.m_nMode == kLogRecording && g_Log.m_nFrame > 0)) g_Log.m_bDropped = 1;
    g_Log.m_nLength = 0;
    g_Log.m_nFrame = 0;
}

// The course index and result code are not saved, so a playback runs against the course selected
// at that time.
void SaveLogStart(const world::CWorld& w, int32_t targetChip, CLogStart& start)
{
    std::memcpy(start.m_abRegulation, world::g_abRegulation, sizeof start.m_abRegulation);
    start.m_nNoBreak = g_nNoBreakFrames;
    start.m_nBreaking = w.m_bBreaking;
    start.m_nTicks = g_nTicks;
    for (int i = 0; i < kMaxModelVars; ++i) start.m_afVariables[i] = g_aModelVars[i].m_fValue;
    const CCourseState& c = g_CourseState;
    start.m_nNext = c.m_nNext;
    start.m_nTimer = c.m_nTimer;
    start.m_nCountdown = c.m_nCountdown;
    start.m_nTarget = targetChip;
}

// Call this after the chips are copied back; a later copy would overwrite what the variables write
// into them.
void RestoreLogStart(world::CWorld& w, const CLogStart& start)
{
    g_nTicks = start.m_nTicks;
    for (int i = 0; i < kMaxModelVars; ++i) {
        CModelVar& v = g_aModelVars[i];
        v.m_fValue = start.m_afVariables[i];
        v.WriteTargets();
    }
    if (w.m_nChips > 0) w.m_apChips[0]->ComputeTreeCentre();
    if (w.m_pLand != nullptr) {
        w.CollectLandFaces(5.0f);
        w.NarrowLandFaces(5.0f);
    }
    g_nNoBreakFrames = start.m_nNoBreak;
    w.m_bBreaking = static_cast<uint8_t>(start.m_nBreaking);
    CCourseState& c = g_CourseState;
    c.m_nNext = start.m_nNext;
    c.m_nTimer = start.m_nTimer;
    c.m_nCountdown = start.m_nCountdown;
}

void StartRecording(world::CWorld& w, int32_t targetChip)
{
    g_Log.m_nRequest = kLogRequestNone;
    g_Log.m_nMode = kLogRecording;
    g_Log.m_bDropped = 0;
    g_Log.m_nLength = 0;
    g_Log.m_nFrame = 0;
    // Must come before the snapshots, so that they hold the cleared values and a playback starts
    // from what the recording ran on.
    ClearUnloggedChipState(w);
    w.RestartRandom();
    w.m_nFrame = 0;
    CopyChips(w, w.m_apChipSnapshots, w.m_apChips);
    RestoreBalls(w, w.m_apBallSnapshots, w.m_apBalls);
    TakePools(w, g_Log.m_Pools);
    g_Log.m_nSnapshotChips = w.m_nChips;
    SaveLogStart(w, targetChip, g_Log.m_Start);
    // Which variables the script set last frame (and so are not relaxed in this one) is not
    // logged: both ends start with none marked, so the first frame relaxes alike.
    ClearVariableChangedFlags();
}

bool LogFitsWorld(const world::CWorld& w)
{
    if (g_Log.m_nSnapshotChips != w.m_nChips) return false;
    for (int i = 0; i < w.m_nChips; ++i)
        if (w.m_apChipSnapshots[i] == nullptr) return false;
    return true;
}

bool StartPlayback(world::CWorld& w)
{
    // Closes a running recording first, which gives m_nLength its value for the test below.
    StopRecording();
    if (g_Log.m_nLength <= 0 || !LogFitsWorld(w)) return false;
    std::memcpy(world::g_abRegulation, g_Log.m_Start.m_abRegulation, sizeof world::g_abRegulation);
    // Comes before RestoreLogStart, which puts the saved breaking switch over the one derived from
    // the flags here.
    g_pfnApplyRegulation();
    g_Log.m_nMode = kLogPlaying;
    g_Log.m_nFrame = 0;
    CopyChips(w, w.m_apChips, w.m_apChipSnapshots);
    RestoreBalls(w, w.m_apBalls, w.m_apBallSnapshots);
    PutBackPools(w, g_Log.m_Pools);
    w.RestartRandom();
    w.m_nFrame = 0;
    RestoreLogStart(w, g_Log.m_Start);
    ClearVariableChangedFlags();
    return true;
}

namespace {

// Filled again on every call, so a changed pool pointer is picked up; the order matches
// CPoolSnapshot's indices.
world::CParticlePool* const* ParticlePools()
{
    static world::CParticlePool* pools[3];
    pools[0] = world::g_pDustPool;
    pools[1] = world::g_pSplashPool;
    pools[2] = world::g_pJetPool;
    return pools;
}

} // namespace

void TakePools(const world::CWorld& w, CPoolSnapshot& snap)
{
    world::CParticlePool* const* pools = ParticlePools();
    for (int k = 0; k < 3; ++k) {
        snap.m_aParticles[k].clear();
        snap.m_anParticleCursors[k] = 0;
        if (pools[k] == nullptr) continue;
        snap.m_aParticles[k].assign(pools[k]->m_pItems.get(), pools[k]->m_pItems.get() + pools[k]->m_nCapacity);
        snap.m_anParticleCursors[k] = pools[k]->m_nCursor;
    }
    snap.m_aBullets.clear();
    snap.m_anOwners.clear();
    snap.m_nBulletCursor = 0;
    const world::CBulletPool* bullets = world::g_pBulletPool;
    if (bullets == nullptr) return;
    snap.m_aBullets.assign(bullets->m_pItems.get(), bullets->m_pItems.get() + bullets->m_nCapacity);
    // Owners are compared, never read: a shot may outlive the model that fired it.
    for (world::CBullet& b : snap.m_aBullets) {
        int32_t owner = -1;
        // A bullet with no owner or no range left gets -1; one fired by m_apChips[4] gets 4.
        for (int i = 0; i < w.m_nChips && b.m_pOwner != nullptr && b.m_fRange > 0.0f && owner < 0; ++i)
            if (w.m_apChips[i] == b.m_pOwner) owner = i;
        snap.m_anOwners.push_back(owner);
        // The snapshot keeps the number alone, as the chip may be gone before the bullet is put
        // back.
        b.m_pOwner = nullptr;
    }
    snap.m_nBulletCursor = bullets->m_nCursor;
}

void PutBackPools(world::CWorld& w, const CPoolSnapshot& snap)
{
    world::CParticlePool* const* pools = ParticlePools();
    for (int k = 0; k < 3; ++k) {
        world::CParticlePool* p = pools[k];
        if (p == nullptr) continue;
        // Slots past the snapshot's end stay cleared, so an empty snapshot empties the pool.
        p->Clear();
        const size_t n = std::min(snap.m_aParticles[k].size(), static_cast<size_t>(p->m_nCapacity));
        std::copy(snap.m_aParticles[k].begin(), snap.m_aParticles[k].begin() + static_cast<std::ptrdiff_t>(n),
                  p->m_pItems.get());
        p->m_nCursor = snap.m_anParticleCursors[k] >= 0 && snap.m_anParticleCursors[k] < p->m_nCapacity
                           ? snap.m_anParticleCursors[k]
                           : 0;
    }
    world::CBulletPool* bullets = world::g_pBulletPool;
    if (bullets == nullptr) return;
    bullets->Clear();
    const size_t n = std::min(snap.m_aBullets.size(), static_cast<size_t>(bullets->m_nCapacity));
    for (size_t i = 0; i < n; ++i) {
        world::CBullet& b = bullets->m_pItems[i];
        b = snap.m_aBullets[i];
        const int32_t owner = snap.m_anOwners[i];
        b.m_pOwner = owner >= 0 && owner < w.m_nChips ? w.m_apChips[owner] : nullptr;
    }
    bullets->m_nCursor =
        snap.m_nBulletCursor >= 0 && snap.m_nBulletCursor < bullets->m_nCapacity ? snap.m_nBulletCursor : 0;
}

// Playing 300 frames uses rows 0 to 299; the step to 300 only raises the request, and the rewind
// is StartPlayback's work. At frame 5400 no row is left, so the mode goes idle with length 5399.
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
