#pragma once
// Key presses and mouse drags sent through the X server to another program's window, and the
// look for that window.

#include <sys/types.h>

// Whether the process's window is shown on the display (made and mapped: the window library
// is up).
bool window_shown(pid_t pid);

// Presses and releases the key (an X key name such as "F12") in the window of the process;
// false when it has no window yet or there is no display.
bool press_key_in_window_of(pid_t pid, const char* key);

// Moves the pointer to (x0, y0) in the window, presses the button, moves to (x1, y1) in a few
// steps and releases it there; a click when both points are the same. False as above.
bool drag_in_window_of(pid_t pid, int x0, int y0, int x1, int y1, unsigned button = 1);
