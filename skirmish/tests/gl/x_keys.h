#pragma once
// Key presses sent through the X server to another program's window.

// Presses and releases the key (an X key name such as "F12") in the window of that title;
// false when there is no such window or no display.
bool press_key_in_window(const char* title, const char* key);
