#pragma once
// Keyboard shortcuts that send a command id. An entry matches a key press (repeats included)
// when its key is the pressed one (or, for an entry with a scancode, the key at that position
// whatever its label) and the Ctrl, Alt and Shift states are exactly the entry's.

#include <SDL.h>

#include <optional>
#include <vector>

namespace platform {

enum AcceleratorModifiers : unsigned { AccelNone = 0, AccelCtrl = 1, AccelAlt = 2, AccelShift = 4 };

struct Accelerator {
    SDL_Keycode key;
    unsigned modifiers;
    int command;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN; // when set, the key position alone counts
};

class AcceleratorTable {
public:
    AcceleratorTable() = default;
    explicit AcceleratorTable(std::vector<Accelerator> entries) : entries_(std::move(entries)) {}

    // The command of a key-down event, none for anything else.
    std::optional<int> Translate(const SDL_Event& event) const;
    std::optional<int> Translate(SDL_Keycode key, Uint16 sdlModifiers,
                                 SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) const;
    const std::vector<Accelerator>& Entries() const { return entries_; }

private:
    std::vector<Accelerator> entries_;
};

} // namespace platform
