/*
 * Answers the same screen questions through GDK 3's monitors and seat, and traps X errors on the
 * default display. MonitorHeight and ScaleFactor both describe monitor 0, while PointerMonitor
 * looks up the one under the pointer.
 */
#include "toolkit.h"

#include <gdk/gdkx.h>

void Toolkit::TrapXErrors() { gdk_x11_display_error_trap_push(gdk_display_get_default()); }

// Errors of the trapped requests are dropped even when they arrive after this call, so it needs no
// round trip to the server.
void Toolkit::UntrapXErrors() { gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default()); }

namespace {

GdkMonitor *FirstMonitor() { return gdk_display_get_monitor(gdk_display_get_default(), 0); }

} // namespace

// GDK gives the monitor's geometry in the program's pixels, whatever the scale.
int32_t Toolkit::MonitorHeight() {
    GdkRectangle Monitor{};
    if (GdkMonitor *First = FirstMonitor())
        gdk_monitor_get_geometry(First, &Monitor);
    // Zero when the display has no monitor.
    return Monitor.height;
}

int32_t Toolkit::ScaleFactor() {
    GdkMonitor *First = FirstMonitor();
    return First ? gdk_monitor_get_scale_factor(First) : 1;
}

void Toolkit::WindowSize(GdkWindow *Window, int32_t &Width, int32_t &Height) {
    Width = gdk_window_get_width(Window);
    Height = gdk_window_get_height(Window);
}

GdkRectangle Toolkit::PointerMonitor() {
    GdkDisplay *Display = gdk_display_get_default();
    gint X = 0, Y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(Display)), nullptr, &X, &Y);
    GdkRectangle Monitor{};
    if (GdkMonitor *Under = gdk_display_get_monitor_at_point(Display, X, Y))
        gdk_monitor_get_geometry(Under, &Monitor);
    return Monitor;
}
