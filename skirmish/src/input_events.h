#pragma once
// The input payloads the event pump makes from SDL events and hands to the current scene,
// which passes them to its listening objects (event kinds 13, 14 and 15). Plug-ins read them
// with the same layout.

#include <cstdint>

#include "qel/volume.h"
#include "src/event.h"

class KeyEvent : public EventData {
public:
    KeyEvent(std::uint32_t type_, int sym_) : type(type_), sym(sym_) {}
    std::uint32_t type; // SDL_KEYDOWN 2 or SDL_KEYUP 3
    int sym;            // SDL key code
};

class MouseButtonEvent : public EventData {
public:
    MouseButtonEvent(std::uint32_t type_, std::uint32_t button_, float x_, float y_)
        : type(type_), button(button_), x(x_), y(y_)
    {
    }
    std::uint32_t type;   // SDL_MOUSEBUTTONDOWN 5 or SDL_MOUSEBUTTONUP 6
    std::uint32_t button; // 1 left
    float x, y;           // window pixels from the top left; the scene turns them to 640 x 480
    // The ground point under the pointer when the button moved, as the scene saw it then, or
    // (0, -10000, 0, 1) for none: an order given by this click goes there, however late the
    // scene gets to run it.
    qel::vector4 ground{0, -10000, 0, 1};
};

class MouseMotionEvent : public EventData {
public:
    MouseMotionEvent(bool dragging_, float x_, float y_, float start_x_ = 0, float start_y_ = 0)
        : dragging(dragging_), x(x_), y(y_), start_x(start_x_), start_y(start_y_)
    {
    }
    bool dragging;
    float x, y;             // window pixels; the scene turns them to 640 x 480
    float start_x, start_y; // drag start in window pixels; 0 when not dragging
    qel::PickVolume volume; // under the dragged rectangle; filled only while dragging
};
