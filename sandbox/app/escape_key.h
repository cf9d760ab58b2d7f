#pragma once
// The Esc key read straight from the keyboard, for waits that run outside the event loop (the
// network connect wait): reads the window's events and tells whether Esc is down or was
// pressed since the wait last asked (a press let go within one frame counts); the key's events
// are then dropped, so that Esc does not reach the menu commands.

namespace app {

bool EscapePressed();

} // namespace app
