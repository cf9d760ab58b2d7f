#pragma once
// Key presses sent through the X server to another program's window.

#include <sys/types.h>

// Presses and releases the key (an X key name such as "F12") in the window of the process;
// false when it has no window yet or there is no display.
bool press_key_in_window_of(pid_t pid, const char* key);
