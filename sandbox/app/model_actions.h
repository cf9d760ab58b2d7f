#pragma once
// What the command keys do to the model: Init and Reset pressed or held (the model kept at its
// start and turned while held), Y Force, and the view and camera keys; and the restart of the
// model's script that a reset and a replay start with.

#include "app/input_state.h"

#include <cstdint>

namespace world {
class CWorld;
}

namespace app {

// The hold of Init and Reset: frames held, the heading the model turns to and the height it is
// kept at.
extern int32_t g_nHoldFrames;
extern float g_fHoldHeading, g_fHoldHeight;

// Init, Reset and the view and camera commands of this frame's keys, after the dialogs and
// before the model's keys. The world has chip 0.
void CommandActions(world::CWorld& w, const CInputState& in);
// Init: recording stopped, the model back at the origin, heading 0, and the hold state
// restarted from there.
void InitModel(world::CWorld& w);
// A model's Lua state starts afresh, with its "OnInit", where a recording starts and where its
// playback starts, so that the script's own values are the same in both.
void RestartModelLuaForReplay();

} // namespace app
