// The helpers of gui_util.h that differ between the toolkits: GTK 2.
#include "gui_util.h"

namespace {

// Callback for gtk_container_foreach: Data is the caller's vector, and the widgets put into it
// stay owned by the dialog. It does not descend into other containers.
void CollectButtons(GtkWidget *Widget, gpointer Data) {
    if (GTK_IS_BUTTON(Widget))
        static_cast<std::vector<GtkWidget *> *>(Data)->push_back(Widget);
}

} // namespace

std::vector<GtkWidget *> DialogButtons(GtkWidget *Dialog) {
    std::vector<GtkWidget *> Buttons;
    gtk_container_foreach(GTK_CONTAINER(GTK_DIALOG(Dialog)->action_area), CollectButtons, &Buttons);
    return Buttons;
}

// A stock button's label property holds the stock id, so "gtk-ok" is looked up and its label "_OK"
// becomes "OK". Other labels are returned as they are.
std::string ButtonLabel(GtkWidget *Widget) {
    std::string Label = gtk_button_get_label(GTK_BUTTON(Widget));
    GtkStockItem Item;
    if (gtk_button_get_use_stock(GTK_BUTTON(Widget)) && gtk_stock_lookup(Label.c_str(), &Item)) {
        Label.clear();
        for (const char *C = Item.label; *C; ++C)
            if (*C != '_')
                Label += *C;
    }
    return Label;
}

void RepaintNow(GtkWidget *Widget) {
    // The null rectangle means the whole window, and TRUE takes in its child windows. Invalidating
    // only marks the area; the next call delivers the expose events before it returns, without the
    // main loop.
    gdk_window_invalidate_rect(Widget->window, nullptr, TRUE);
    gdk_window_process_updates(Widget->window, TRUE);
}

GdkPixbuf *WindowPixels(GdkWindow *Window, int Width, int Height) {
    // With a null destination GDK makes a new pixbuf, which the caller owns.
    return gdk_pixbuf_get_from_drawable(nullptr, Window, nullptr, 0, 0, 0, 0, Width, Height);
}

GdkPixbuf *ScreenPixels(int X, int Y, int Width, int Height) {
    return gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), gdk_colormap_get_system(), X, Y, 0, 0,
                                        Width, Height);
}

std::string ThemeEngineDir() {
    // GTK hands out a newly allocated string; the pointer holds it until the return value has been
    // copied from it.
    const Forms::GCharPtr Dir(gtk_rc_get_module_dir());
    return Dir.get();
}

bool PendingRepaint(GdkWindow *Window, GdkRectangle &Box) {
    // Asking takes the area away from the window, so a second call returns false until something
    // is marked again. Box is left alone when nothing was marked.
    GdkRegion *Pending = gdk_window_get_update_area(Window);
    if (!Pending)
        return false;
    gdk_region_get_clipbox(Pending, &Box);
    gdk_region_destroy(Pending);
    return true;
}

// A GTK 2 entry has a separate window for its text, so the position needs no shift.
GdkWindow *EditTextWindow(GtkWidget *Entry, int &, int &) { return GTK_ENTRY(Entry)->text_area; }

bool TakePendingRepaint(GdkWindow *Window, const std::vector<GdkRectangle> &Expected) {
    GdkRegion *Pending = gdk_window_get_update_area(Window); // takes the area away from the window
    // An empty region stands for "nothing marked", so that an empty Expected compares equal.
    if (!Pending)
        Pending = gdk_region_new();
    // Regions compare by the area covered, not by their rectangles: (0,0) 10x10 and (10,0) 10x10
    // equal one 20x10.
    GdkRegion *Wanted = gdk_region_new();
    for (const GdkRectangle &R : Expected)
        gdk_region_union_with_rect(Wanted, &R);
    const bool Equal = gdk_region_equal(Pending, Wanted);
    gdk_region_destroy(Wanted);
    gdk_region_destroy(Pending);
    return Equal;
}

GdkDevice *PointerDevice() { return gdk_display_get_core_pointer(gdk_display_get_default()); }

// GTK 2's crossing events name no device.
void SetCrossingDevice(GdkEvent *) {}

void SimulateKey(GdkWindow *Window, gint X, gint Y, guint Key, GdkModifierType Modifiers, GdkEventType Type) {
    gdk_test_simulate_key(Window, X, Y, Key, Modifiers, Type);
}

void SimulateButton(GdkWindow *Window, gint X, gint Y, guint Button, GdkModifierType Modifiers, GdkEventType Type) {
    gdk_test_simulate_button(Window, X, Y, Button, Modifiers, Type);
}

GdkRectangle MonitorAt(int X, int Y) {
    GdkScreen *Screen = gdk_screen_get_default();
    GdkRectangle Monitor{};
    gdk_screen_get_monitor_geometry(Screen, gdk_screen_get_monitor_at_point(Screen, X, Y), &Monitor);
    return Monitor;
}
