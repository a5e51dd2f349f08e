/*
 * Measures how tall a widget gets at a given width, and wraps a child in a window that scrolls
 * vertically only.
 */
#include "toolkit.h"

int32_t Toolkit::HeightForWidth(GtkWidget *Widget, int32_t Width) {
    gint W = -1, H = -1;
    // The request is borrowed to force the width, then restored; -1 means unset, so an unset size
    // stays unset.
    gtk_widget_get_size_request(Widget, &W, &H);
    gtk_widget_set_size_request(Widget, Width, H);
    GtkRequisition Request{};
    gtk_widget_size_request(Widget, &Request);
    gtk_widget_set_size_request(Widget, W, H);
    return Request.height;
}

GtkWidget *Toolkit::NewVerticalScroller(GtkWidget *Child) {
    GtkWidget *Scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(Scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(Scroller), Child);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(Scroller))), GTK_SHADOW_NONE);
    return Scroller;
}
