#pragma once
// The input mapping dialog: every action of the devices' table with the key, joystick button
// or axis that serves it; choosing an action and then pressing a key or a button (or moving an
// axis, for an axis action) maps it, "Defaults" puts the table back. Runs as a modal dialog of
// the framework; what was buffered meanwhile is dropped, so keys held through it count as
// released.

namespace platform {

class AppFramework;
class InputDeviceManager;

void ConfigureInputDevices(AppFramework& app, InputDeviceManager& input);

} // namespace platform
