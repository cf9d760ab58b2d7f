#pragma once
// The put-back when the motion stops being finite: a chip whose state stopped being a number
// would take the model, the camera and the overlay with it, so the model goes back to its start,
// as Init puts it, and the user is told once for the model.

namespace world {
class CWorld;
}

namespace app {

class FileCommand;
class FrameHost;

// After the step. False when leaving full screen for the message failed.
bool PutBackWhenNotFinite(FrameHost& host, FileCommand& file, world::CWorld& w);

} // namespace app
