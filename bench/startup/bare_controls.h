/* The controls of the room editor's window in a bare window's client area, where window_facts.h
 * puts them: the room, which the caller makes and paints, an entry made by `entry` for each edit,
 * keeping its natural height as the window's edits do, and a button for each other control. For
 * bare_window.c and bare_window_gtk3.c. */
#ifndef ROOMLAYOUT_BARE_CONTROLS_H
#define ROOMLAYOUT_BARE_CONTROLS_H

#include <gtk/gtk.h>

#include "window_facts.h"

#include <string.h>

static void put_controls(GtkWidget *layout, GtkWidget *room, GtkWidget *(*entry)(const char *text)) {
    for (size_t i = 0; i < sizeof Form1Controls / sizeof Form1Controls[0]; ++i) {
        const struct Form1Control *c = &Form1Controls[i];
        GtkWidget *control;
        if (strcmp(c->Name, "Panel1") == 0)
            control = room;
        else if (strncmp(c->Name, "Ed_", 3) == 0)
            control = entry(c->Text);
        else
            control = gtk_button_new_with_label(c->Text);
        gtk_widget_set_size_request(control, c->Width, c->Height == NaturalHeight ? -1 : c->Height);
        gtk_layout_put(GTK_LAYOUT(layout), control, c->Left, c->Top);
    }
}

#endif
