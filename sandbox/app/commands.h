#pragma once
// The commands of the main window's menu and shortcuts: the seven regulation flags with
// ApplyRegulation, the display toggles with their check marks, the frame limit and the sound,
// the views with the followed model, and the requests that the next frame move carries out.

namespace platform {
class Menu;
}

namespace app {

class CSandboxApp;

// The menu whose check marks follow the regulation flags (the main window's; null: none).
void SetRegulationMenu(platform::Menu* menu);

// Check marks of the seven regulation items from g_abRegulation, the world's gravity from G
// and its breaking switch from U (courses, log playback and scripts call it after setting the
// flags).
void ApplyRegulation();

// The force overlay's switch (Show External Force).
extern int g_bShowForces;

// Carries out a menu or shortcut command; false for an id that is not one of the sandbox's own
// (the framework's commands: full screen, exit).
bool RunCommand(CSandboxApp& app, int id);

} // namespace app
