#pragma once
// The 17 model keys: their bindings to variables with a step per frame, their lock, and the
// held, down and up states as the model sees them (lock and log applied) and as the device
// reports them.

#include <cstdint>

namespace model {

constexpr int kModelKeys = 17;
constexpr int kMaxKeyBindings = 256;

struct CModelKey {
    int32_t m_anVar[kMaxKeyBindings] = {}; // variable index; -1 binds nothing
    float m_afStep[kMaxKeyBindings] = {};
    uint8_t m_bHeld = 0, m_bDown = 0, m_bUp = 0;
    int32_t m_nBindings = 0;
    int32_t m_nLock = 0; // nonzero: the model sees the key released
    uint8_t m_bRealHeld = 0, m_bRealDown = 0, m_bRealUp = 0;
};

extern CModelKey g_aModelKeys[kModelKeys];

// The log's share in the key step. mode: an ELogMode (model/log.h); keys: the 17 key
// states of the current log frame (may be null while mode is 0).
struct KeyLog {
    int32_t* mode = nullptr;
    int32_t* keys = nullptr;
};

// One frame of the keys from the device's held states: edges, lock, log, then the bound
// variables of every held key step, are clamped and written out.
void StepModelKeys(const uint8_t held[kModelKeys], KeyLog log = {});
// Every key without bindings.
void ClearModelKeys();

} // namespace model
