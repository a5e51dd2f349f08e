#include "toolkit.h"

// GTK 2 delivers every pointer move as it comes.
void Toolkit::DeliverEveryMotion(GdkWindow *) {}

// The crossings of the grab's window come too: GDK 2 reports a move that takes the pointer from one
// of the window's inner windows into another by a crossing alone.
bool Toolkit::GrabPointer(GdkWindow *Window, GdkCursor *Cursor) {
    auto Mask = GdkEventMask(GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                             GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    return gdk_pointer_grab(Window, FALSE, Mask, nullptr, Cursor, GDK_CURRENT_TIME) == GDK_GRAB_SUCCESS;
}

void Toolkit::UngrabPointer(GdkWindow *Window) {
    GdkWindow *Grabbed = nullptr;
    if (gdk_pointer_grab_info_libgtk_only(gdk_display_get_default(), &Grabbed, nullptr) && Grabbed == Window)
        gdk_pointer_ungrab(GDK_CURRENT_TIME);
}

void Toolkit::PointerPosition(GdkWindow *Window, int &X, int &Y) {
    gint PX = 0, PY = 0;
    gdk_window_get_pointer(Window, &PX, &PY, nullptr);
    X = PX;
    Y = PY;
}
