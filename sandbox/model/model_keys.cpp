/*
 * Turns the device's held states into what the model sees once per frame, then moves the variables
 * bound to each held key. Each key passes the lock first and the log second, so recordings hold
 * the states that acted on the model. The model reader appends the bindings after ClearModelKeys
 * has set their counts to zero.
 */
#include "model/model_keys.h"

#include "model/log.h"
#include "model/model_vars.h"

namespace model {

CModelKey g_aModelKeys[kModelKeys];

void StepModelKeys(const uint8_t held[kModelKeys], KeyLog log)
{
    for (int k = 0; k < kModelKeys; ++k) {
        CModelKey& key = g_aModelKeys[k];
        int h = held[k];
        key.m_bRealDown = (!key.m_bRealHeld && h != 0) ? 1 : 0;
        key.m_bRealUp = (key.m_bRealHeld && h == 0) ? 1 : 0;
        key.m_bRealHeld = h != 0 ? 1 : 0;

        uint8_t oldHeld = key.m_bHeld;
        if (key.m_nLock != 0) {
            h = 0;
            // Without this a key locked while held would report an up edge; once unlocked and
            // still held, it gives a fresh down edge.
            oldHeld = 0;
            key.m_bDown = key.m_bUp = 0;
        }
        if (log.mode != nullptr && *log.mode == kLogRecording && log.keys != nullptr) {
            log.keys[k] = h; // as the key acted: a locked key is recorded released
        } else if (log.mode != nullptr && *log.mode == kLogPlaying) {
            if (h != 0) *log.mode = kLogIdle; // a key pressed takes over from the playback
            else if (log.keys != nullptr) h = log.keys[k];
        }
        key.m_bDown = (!oldHeld && h != 0) ? 1 : 0;
        key.m_bUp = (oldHeld && h == 0) ? 1 : 0;
        key.m_bHeld = h != 0 ? 1 : 0;
        if (h == 0) continue;
        for (int j = 0; j < key.m_nBindings; ++j) {
            const int v = key.m_anVar[j];
            if (v < 0 || v >= kMaxModelVars) continue;
            CModelVar& var = g_aModelVars[v];
            var.m_fValue += key.m_afStep[j];
            var.Clamp();
            var.m_bChanged = 1;
            var.WriteTargets();
        }
    }
}

void ClearModelKeys()
{
    for (CModelKey& key : g_aModelKeys) key.m_nBindings = 0;
}

} // namespace model
