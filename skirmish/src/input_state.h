#pragma once
// The polled input of the game: a 16-bit mask of directions and buttons from the first
// joystick and the keys w s a d (directions) and j k l i (buttons 0 to 3), rebuilt once per
// update step.

#include <cstdint>
#include <vector>

struct _SDL_Joystick;

// What a joystick shows at one moment.
struct JoystickReading {
    int axis_x = 0, axis_y = 0; // SDL axes 0 and 1
    std::vector<bool> buttons;
};

// Bits 0 up, 1 down, 2 left, 3 right, 4 + i button i. The joystick may be null; keys are
// indexed by SDL key code (null: none held). Axes beyond the dead zone (strictly) set a
// direction; buttons beyond 11 do not fit and are ignored.
std::uint16_t input_mask(const JoystickReading* joystick, const std::uint8_t* keys, int key_count,
                         int dead_zone = 1000);

class InputState {
public:
    // Opens the first joystick when there is one.
    InputState();
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    void poll();
    std::uint16_t mask() const { return mask_; }
    bool isDirectionDown(unsigned i) const { return i < 5 && (mask_ >> i & 1u); }
    bool isButtonDown(unsigned i) const { return i < 12 && (mask_ >> (i + 4) & 1u); }

    int dead_zone = 1000;

private:
    std::uint16_t mask_ = 0;
    _SDL_Joystick* joystick_ = nullptr;
};
