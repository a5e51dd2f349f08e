#include "toolkit.h"

int32_t Toolkit::HeightForWidth(GtkWidget *Widget, int32_t Width) {
    gint Minimum = 0, Natural = 0;
    gtk_widget_get_preferred_height_for_width(Widget, Width, &Minimum, &Natural);
    return Natural;
}

// The viewport that GTK puts between the two draws no frame. The scroll bar shows all the time, not
// only under the pointer, so that the text is seen to go on.
GtkWidget *Toolkit::NewVerticalScroller(GtkWidget *Child) {
    GtkWidget *Scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(Scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(Scroller), FALSE);
    gtk_container_add(GTK_CONTAINER(Scroller), Child);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(Scroller))), GTK_SHADOW_NONE);
    return Scroller;
}
