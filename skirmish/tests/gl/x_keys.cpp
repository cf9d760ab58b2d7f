/*
 * Finds another program's window by its exact title, searching down from the root window of the
 * default display, and sends it a synthetic press and release of one key.
 */
#include "x_keys.h"

#include <string>

#include <X11/Xlib.h>

namespace {

// The window of that name, or 0.
Window FindWindow(Display* d, Window w, const char* name)
{
    char* title = nullptr;
    // The title belongs to Xlib's allocator and is freed before either outcome is acted on.
    if (XFetchName(d, w, &title) && title) {
        const bool match = std::string(title) == name;
        XFree(title);
        if (match) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        // Depth first; the search stops at the first match.
        for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, children[i], name);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

bool press_key_in_window(const char* title, const char* key)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window w = FindWindow(d, DefaultRootWindow(d), title);
    if (w) {
        XKeyEvent e{};
        e.display = d;
        e.window = w;
        e.root = DefaultRootWindow(d);
        e.keycode = XKeysymToKeycode(d, XStringToKeysym(key));
        e.same_screen = True;
        e.type = KeyPress;
        XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
        e.type = KeyRelease;
        XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
        XFlush(d);
    }
    XCloseDisplay(d);
    // True says that the window was found, not that it acted on the key.
    return w != 0;
}

