// Finds another program's window through the X server and sends it keys and drags (x_keys.h).
#include "x_keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Windows of other programs on the same display may go away while the tree is walked: the
// errors that gives are not ours.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The window that names the process as its owner (_NET_WM_PID), or 0.
Window FindWindow(Display* d, Window w, Atom pid_atom, pid_t pid)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        const bool match = format == 32 && count == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        if (match) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = FindWindow(d, children[i], pid_atom, pid);
        if (children) XFree(children);
    }
    return found;
}

// Runs the function with the process's window on an open display; false without either.
template <class Send>
bool with_window_of(pid_t pid, Send send)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XErrorHandler old = XSetErrorHandler(IgnoreXError);
    const Window w = FindWindow(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_PID", False), pid);
    if (w) {
        send(d, w);
        XFlush(d);
    }
    XSync(d, False);
    XCloseDisplay(d);
    XSetErrorHandler(old);
    return w != 0;
}

} // namespace

bool window_shown(pid_t pid)
{
    bool viewable = false;
    with_window_of(pid, [&](Display* d, Window w) {
        XWindowAttributes a{};
        viewable = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    });
    return viewable;
}

bool press_key_in_window_of(pid_t pid, const char* key)
{
    return with_window_of(pid, [&](Display* d, Window w) {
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
    });
}

bool drag_in_window_of(pid_t pid, int x0, int y0, int x1, int y1, unsigned button)
{
    return with_window_of(pid, [&](Display* d, Window top) {
        // The program may draw in a child of its top-level window, which gets the pointer.
        Window w = top, root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, top, &root, &parent, &children, &n) && children) {
            if (n > 0) w = children[0];
            XFree(children);
        }
        const unsigned held = Button1Mask << (button - 1);
        auto motion = [&](int x, int y, unsigned state) {
            XMotionEvent e{};
            e.type = MotionNotify;
            e.display = d;
            e.window = w;
            e.root = DefaultRootWindow(d);
            e.x = x, e.y = y, e.state = state;
            e.same_screen = True;
            XSendEvent(d, w, True, PointerMotionMask, reinterpret_cast<XEvent*>(&e));
        };
        auto press = [&](int type, int x, int y, unsigned state) {
            XButtonEvent e{};
            e.type = type;
            e.display = d;
            e.window = w;
            e.root = DefaultRootWindow(d);
            e.x = x, e.y = y, e.state = state, e.button = button;
            e.same_screen = True;
            XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                       reinterpret_cast<XEvent*>(&e));
        };
        motion(x0, y0, 0);
        press(ButtonPress, x0, y0, 0);
        for (int i = 1; i <= 4; ++i) motion(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, held);
        press(ButtonRelease, x1, y1, held);
    });
}
