/*
 * Turns key presses into command ids by reducing SDL's modifier state to three flags and taking
 * the first matching entry.
 */
#include "platform/windowed/accelerators.h"

namespace platform {

std::optional<int> AcceleratorTable::Translate(const SDL_Event& event) const
{
    if (event.type != SDL_KEYDOWN) return std::nullopt;
    return Translate(event.key.keysym.sym, event.key.keysym.mod, event.key.keysym.scancode);
}

std::optional<int> AcceleratorTable::Translate(SDL_Keycode key, Uint16 sdlModifiers, SDL_Scancode scancode) const
{
    // Left and right keys count alike and Caps Lock is dropped: Ctrl with Shift gives 1 | 4 = 5.
    unsigned mods = AccelNone;
    if (sdlModifiers & KMOD_CTRL) mods |= AccelCtrl;
    if (sdlModifiers & KMOD_ALT) mods |= AccelAlt;
    if (sdlModifiers & KMOD_SHIFT) mods |= AccelShift;
    // The keypad's Enter counts as Enter.
    if (key == SDLK_KP_ENTER) key = SDLK_RETURN;
    for (const Accelerator& a : entries_) {
        // When the caller passes no scancode, entries that have one cannot match.
        const bool sameKey = a.scancode != SDL_SCANCODE_UNKNOWN ? a.scancode == scancode : a.key == key;
        if (sameKey && a.modifiers == mods) return a.command;
    }
    return std::nullopt;
}

} // namespace platform
