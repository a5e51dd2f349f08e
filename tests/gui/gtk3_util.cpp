// The helpers of gui_util.h that differ between the toolkits: GTK 3.
#include "gui_util.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

void CollectButtons(GtkWidget *Widget, gpointer Data) {
    if (GTK_IS_BUTTON(Widget))
        static_cast<std::vector<GtkWidget *> *>(Data)->push_back(Widget);
    else if (GTK_IS_CONTAINER(Widget))
        gtk_container_forall(GTK_CONTAINER(Widget), CollectButtons, Data);
}

void NotePainted(GdkFrameClock *, bool *Painted) { *Painted = true; }

} // namespace

// A message dialog has no buttons but those of its button row.
std::vector<GtkWidget *> DialogButtons(GtkWidget *Dialog) {
    std::vector<GtkWidget *> Buttons;
    gtk_container_forall(GTK_CONTAINER(Dialog), CollectButtons, &Buttons);
    return Buttons;
}

std::string ButtonLabel(GtkWidget *Widget) {
    std::string Label = gtk_button_get_label(GTK_BUTTON(Widget));
    if (gtk_button_get_use_underline(GTK_BUTTON(Widget)))
        std::erase(Label, '_');
    return Label;
}

// GTK 3 paints at the next frame of the window's frame clock: wait until that frame is painted.
void RepaintNow(GtkWidget *Widget) {
    GdkFrameClock *Clock = gtk_widget_get_frame_clock(Widget);
    if (!Clock)
        return; // not shown: nothing to paint
    bool Painted = false;
    const gulong Handler = g_signal_connect(Clock, "after-paint", G_CALLBACK(NotePainted), &Painted);
    gtk_widget_queue_draw(Widget);
    PumpUntil([&] { return Painted; });
    g_signal_handler_disconnect(Clock, Handler);
    Pump();
}

GdkPixbuf *WindowPixels(GdkWindow *Window, int Width, int Height) {
    return gdk_pixbuf_get_from_window(Window, 0, 0, Width, Height);
}

GdkPixbuf *ScreenPixels(int X, int Y, int Width, int Height) {
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), X, Y, Width, Height);
}

std::string ThemeEngineDir() { return ""; }

bool PendingRepaint(GdkWindow *Window, GdkRectangle &Box) {
    cairo_region_t *Pending = gdk_window_get_update_area(Window);
    if (!Pending)
        return false;
    cairo_region_get_extents(Pending, &Box);
    cairo_region_destroy(Pending);
    return true;
}

// The entry has no window of its own: the press goes to the window it is drawn in.
GdkWindow *EditTextWindow(GtkWidget *Entry, int &X, int &Y) {
    GtkAllocation Area{};
    gtk_widget_get_allocation(Entry, &Area);
    GdkRectangle Text{};
    gtk_entry_get_text_area(GTK_ENTRY(Entry), &Text);
    X += Area.x + Text.x;
    Y += Area.y + Text.y;
    return gtk_widget_get_window(Entry);
}

bool TakePendingRepaint(GdkWindow *Window, const std::vector<GdkRectangle> &Expected) {
    cairo_region_t *Pending = gdk_window_get_update_area(Window); // takes the area away from the window
    if (!Pending)
        Pending = cairo_region_create();
    cairo_region_t *Wanted = cairo_region_create();
    for (const GdkRectangle &R : Expected)
        cairo_region_union_rectangle(Wanted, &R);
    const bool Equal = cairo_region_equal(Pending, Wanted);
    cairo_region_destroy(Wanted);
    cairo_region_destroy(Pending);
    return Equal;
}

GdkDevice *PointerDevice() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

void SetCrossingDevice(GdkEvent *Crossing) { gdk_event_set_device(Crossing, PointerDevice()); }

// GTK 3 reads the pointer and the keyboard through the X input extension, which events sent to a
// window with XSendEvent bypass: the helpers go through XTest, as a user's hand would.
namespace {

Display *XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void PointTo(GdkWindow *Window, gint X, gint Y) {
    gint OX = 0, OY = 0;
    gdk_window_get_origin(Window, &OX, &OY);
    const gint Scale = gdk_window_get_scale_factor(Window);
    XTestFakeMotionEvent(XDisplay(), -1, (OX + X) * Scale, (OY + Y) * Scale, CurrentTime);
}

} // namespace

void SimulateKey(GdkWindow *Window, gint X, gint Y, guint Key, GdkModifierType Modifiers, GdkEventType Type) {
    if (X >= 0 && Y >= 0)
        PointTo(Window, X, Y);
    Display *D = XDisplay();
    // Shift+Tab is Tab with Shift held.
    const KeyCode Code = XKeysymToKeycode(D, Key == GDK_KEY_ISO_Left_Tab ? GDK_KEY_Tab : Key);
    const KeyCode Shift = XKeysymToKeycode(D, GDK_KEY_Shift_L);
    const bool Press = Type == GDK_KEY_PRESS;
    if (Press && (Modifiers & GDK_SHIFT_MASK))
        XTestFakeKeyEvent(D, Shift, True, CurrentTime);
    XTestFakeKeyEvent(D, Code, Press, CurrentTime);
    if (!Press && (Modifiers & GDK_SHIFT_MASK))
        XTestFakeKeyEvent(D, Shift, False, CurrentTime);
    XSync(D, False);
}

void SimulateButton(GdkWindow *Window, gint X, gint Y, guint Button, GdkModifierType, GdkEventType Type) {
    PointTo(Window, X, Y);
    XTestFakeButtonEvent(XDisplay(), Button, Type == GDK_BUTTON_PRESS, CurrentTime);
    XSync(XDisplay(), False);
}

GdkRectangle MonitorAt(int X, int Y) {
    GdkRectangle Monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_point(gdk_display_get_default(), X, Y), &Monitor);
    return Monitor;
}
