#include "toolkit.h"

namespace {

GdkSeat *Seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

} // namespace

// GTK 3 merges queued moves into the last by default, so a fast drag would stop short of an edge.
void Toolkit::DeliverEveryMotion(GdkWindow *Window) {
    if (Window)
        gdk_window_set_event_compression(Window, FALSE);
}

bool Toolkit::GrabPointer(GdkWindow *Window, GdkCursor *Cursor) {
    return gdk_seat_grab(Seat(), Window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, Cursor, nullptr, nullptr,
                         nullptr) == GDK_GRAB_SUCCESS;
}

// GTK 3 tells which window holds a grab only through a call it marks as deprecated; nothing else
// tells it.
void Toolkit::UngrabPointer(GdkWindow *Window) {
    GdkWindow *Grabbed = nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool Held = gdk_device_grab_info_libgtk_only(gdk_display_get_default(), gdk_seat_get_pointer(Seat()),
                                                       &Grabbed, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (Held && Grabbed == Window)
        gdk_seat_ungrab(Seat());
}

void Toolkit::PointerPosition(GdkWindow *Window, int &X, int &Y) {
    gint PX = 0, PY = 0;
    gdk_window_get_device_position(Window, gdk_seat_get_pointer(Seat()), &PX, &PY, nullptr);
    X = PX;
    Y = PY;
}
