#pragma once
// The display choice dialog: windowed or full-screen, as a modal dialog of the framework.

#include <optional>

namespace platform {

class AppFramework;

// The choice (true: windowed) when the user pressed OK; none when cancelled.
std::optional<bool> ChooseDisplayMode(AppFramework& app, bool windowed);

} // namespace platform
