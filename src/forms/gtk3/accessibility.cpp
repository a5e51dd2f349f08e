#include "toolkit.h"

#include <gtk/gtk-a11y.h>

// GTK 3 makes the accessibles itself, with or without a screen reader listening.
GType Toolkit::WidgetAccessibleType() { return GTK_TYPE_WIDGET_ACCESSIBLE; }

namespace {

// The accessible may outlive its widget in a reader's hands; it then has no widget to read.
void ForgetWidget(GtkWidget *, GtkAccessible *Accessible) { gtk_accessible_set_widget(Accessible, nullptr); }

} // namespace

AtkObject *Toolkit::NewWidgetAccessible(GType Type, GtkWidget *Widget) {
    auto *Object = ATK_OBJECT(g_object_new(Type, "widget", Widget, nullptr));
    atk_object_initialize(Object, Widget);
    g_signal_connect_object(Widget, "destroy", G_CALLBACK(ForgetWidget), Object, GConnectFlags(0));
    return Object;
}

bool Toolkit::MakesAccessibles(GType) { return true; }

// ---- Edits --------------------------------------------------------------------------------------
// GTK 3 reports an entry's focus twice: once as it arrives, once more from idle callbacks (two in a
// row, at the default idle priority). Its own select-on-focus selects between the two, and a reader
// (Orca) that drops the first report as a duplicate of the second follows the selection instead: it
// reads the selected text without the edit's name and role. Selected after GTK's second report, at a
// lower priority than GTK's idle callbacks, the text is read as part of the focus.

namespace {

gboolean SelectAll(gpointer Entry) {
    if (gtk_widget_has_focus(GTK_WIDGET(Entry)))
        gtk_editable_select_region(GTK_EDITABLE(Entry), 0, -1);
    return G_SOURCE_REMOVE;
}

// Runs once the focus has moved in.
void FocusGrabbed(GtkWidget *Entry, gpointer) {
    GdkEvent *Event = gtk_get_current_event();
    const bool Click = Event && (Event->type == GDK_BUTTON_PRESS || Event->type == GDK_2BUTTON_PRESS ||
                                 Event->type == GDK_3BUTTON_PRESS);
    if (Event)
        gdk_event_free(Event);
    if (!Click)
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE + 10, SelectAll, g_object_ref(Entry), g_object_unref);
}

} // namespace

void Toolkit::SelectOnKeyboardFocus(GtkWidget *Entry) {
    g_object_set(gtk_widget_get_settings(Entry), "gtk-entry-select-on-focus", FALSE, nullptr);
    g_signal_connect_after(Entry, "grab-focus", G_CALLBACK(FocusGrabbed), nullptr);
}
