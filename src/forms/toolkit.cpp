// What the two toolkits do alike on top of what differs between them (toolkit.h).
#include "toolkit.h"

// The widget is measured with no size request of its own, which it gets back afterwards.
int32_t Toolkit::NaturalHeight(GtkWidget *Widget) {
    gint Width = -1, Height = -1;
    gtk_widget_get_size_request(Widget, &Width, &Height);
    gtk_widget_set_size_request(Widget, -1, -1);
    const int32_t Natural = RequestedHeight(Widget);
    gtk_widget_set_size_request(Widget, Width, Height);
    return Natural;
}
