/*
 * Reads monitor and window sizes and the pointer's monitor through GDK 2, and brackets X calls
 * whose errors must not end the program. Each TrapXErrors needs its UntrapXErrors, as GDK stacks
 * the traps.
 */
#include "toolkit.h"

void Toolkit::TrapXErrors() { gdk_error_trap_push(); }

void Toolkit::UntrapXErrors() { gdk_error_trap_pop(); }

int32_t Toolkit::MonitorHeight() {
    GdkRectangle Monitor{};
    gdk_screen_get_monitor_geometry(gdk_screen_get_default(), 0, &Monitor);
    return Monitor.height;
}

// GTK 2 draws one device pixel for each of the program's pixels.
int32_t Toolkit::ScaleFactor() { return 1; }

void Toolkit::WindowSize(GdkWindow *Window, int32_t &Width, int32_t &Height) {
    gint W = 0, H = 0;
    gdk_drawable_get_size(Window, &W, &H);
    Width = W;
    Height = H;
}

GdkRectangle Toolkit::PointerMonitor() {
    GdkScreen *Screen = nullptr;
    gint X = 0, Y = 0;
    gdk_display_get_pointer(gdk_display_get_default(), &Screen, &X, &Y, nullptr);
    GdkRectangle Monitor{};
    // A point outside every monitor still yields a nearby one.
    gdk_screen_get_monitor_geometry(Screen, gdk_screen_get_monitor_at_point(Screen, X, Y), &Monitor);
    return Monitor;
}
