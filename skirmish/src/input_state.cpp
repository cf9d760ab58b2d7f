/*
 * Merges the first joystick and the held keys into one mask. poll builds it from zero each time,
 * so a released key or button simply leaves no bit. The joystick is opened once, in the
 * constructor; one plugged in later is not picked up. SDL's key array changes only when events are
 * pumped, which poll does not do itself.
 */
#include "src/input_state.h"

#include <SDL.h>

std::uint16_t input_mask(const JoystickReading* joystick, const std::uint8_t* keys, int key_count, int dead_zone)
{
    unsigned mask = 0;
    if (joystick) {
        if (joystick->axis_y < -dead_zone) mask |= 1u << 0;
        if (joystick->axis_y > dead_zone) mask |= 1u << 1;
        if (joystick->axis_x < -dead_zone) mask |= 1u << 2;
        if (joystick->axis_x > dead_zone) mask |= 1u << 3;
        // Button 0 takes bit 4 and button 11 takes bit 15, the last of the mask. Joystick button 0
        // held together with the key a gives 0x10 | 0x4 = 0x14.
        for (std::size_t i = 0; i < joystick->buttons.size() && i < 12; ++i)
            if (joystick->buttons[i]) mask |= 1u << (4 + i);
    }
    static const int key_bits[][2] = {{SDLK_w, 0}, {SDLK_s, 1}, {SDLK_a, 2}, {SDLK_d, 3},
                                      {SDLK_j, 4}, {SDLK_k, 5}, {SDLK_l, 6}, {SDLK_i, 7}};
    if (keys)
        for (const auto& [key, bit] : key_bits)
            if (key < key_count && keys[key]) mask |= 1u << bit;
    return std::uint16_t(mask);
}

InputState::InputState()
{
    if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) joystick_ = SDL_JoystickOpen(0);
}

InputState::~InputState()
{
    if (joystick_) SDL_JoystickClose(joystick_);
}

void InputState::poll()
{
    JoystickReading reading;
    if (joystick_) {
        SDL_JoystickUpdate();
        reading.axis_x = SDL_JoystickGetAxis(joystick_, 0);
        reading.axis_y = SDL_JoystickGetAxis(joystick_, 1);
        for (int i = 0, n = SDL_JoystickNumButtons(joystick_); i < n; ++i)
            reading.buttons.push_back(SDL_JoystickGetButton(joystick_, i) != 0);
    }
    int count = 0;
    const Uint8* keys = SDL_GetKeyState(&count);
    mask_ = input_mask(joystick_ ? &reading : nullptr, keys, count, dead_zone);
}
