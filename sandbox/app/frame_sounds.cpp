/*
 * Turns the frame's power sum and chip hits into MIDI messages, with nothing sent when there is no
 * output or the sound setting is not 1. The engine note reads g_fPowerSum, so it must follow
 * DriveActuators; the drums read the hits, so they must follow the world step, and they need at
 * least one chip.
 */
#include "app/frame_sounds.h"

#include "app/app_globals.h"
#include "app/frame_move.h"
#include "platform/windowed/midi_out.h"
#include "world/world.h"

#include <algorithm>

namespace app {

using world::CChip;
using world::CWorld;

bool g_bEngineNoteOn = false;
int32_t g_nCrashCooldown = 0;

namespace {

constexpr float kEngineThreshold = 0.1f;
constexpr int32_t kMaxVelocity = 127;

bool SoundOn() { return g_pMidiOut != nullptr && g_Settings.Sound == 1; }

// A bounded non-negative count from a float, so that huge or non-finite values never reach the
// integer conversion.
int BoundedCount(float v, int most)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(most)) return most;
    return static_cast<int>(v);
}

} // namespace

void PlayEngineNote()
{
    if (!SoundOn()) return;
    if (g_fPowerSum > kEngineThreshold) {
        if (!g_bEngineNoteOn) {
            g_pMidiOut->ShortMessage(0x1F5090u);
            g_bEngineNoteOn = true;
        }
    } else {
        g_pMidiOut->ShortMessage(0x005090u);
        g_bEngineNoteOn = false;
    }
}

void PlayCrashDrum(const CWorld& w)
{
    if (!SoundOn()) return;
    g_nCrashCooldown = std::max(0, g_nCrashCooldown - 1);
    const CChip& core = *w.m_apChips[0];
    const CChip& top = core.m_pTop != nullptr ? *core.m_pTop : core;
    int hits = 0;
    float impact = 0.0f;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        if (c.m_pTop != &top && &c != &top) continue;
        for (int h : c.m_anHits) hits += h;
        impact = std::max(impact, c.m_fMaxImpact);
    }
    if (hits == 0 || g_nCrashCooldown != 0) return;
    // An impact of 30 gives velocity 10 for the first drum and 2 * 10 / 5 = 4 for the second.
    const int v = BoundedCount(impact * 0.33333334f + 0.5f, kMaxVelocity);
    if (v <= 2) return;
    g_pMidiOut->ShortMessage(0x99u | 35u << 8 | static_cast<uint32_t>(v) << 16);
    g_pMidiOut->ShortMessage(0x99u | 42u << 8 | static_cast<uint32_t>(2 * v / 5) << 16);
    // The next frame counts this down to 1 and stays silent; the one after reaches 0 and may
    // sound.
    g_nCrashCooldown = 2;
}

} // namespace app
