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
