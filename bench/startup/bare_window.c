/* The reference for the start-up benchmark: the room editor's window built with plain GTK 2 calls and
 * nothing else. A top-level window "Form1" of the window's size and place with a menu bar (MenuItem1
 * opening MenuItem2) above a GtkLayout client area that holds the room (a drawing area filled with
 * its colour in its expose handler), four buttons and two entries at the window's positions
 * (window_facts.h), and the program's 48 x 48 window icon from ready pixels. No cursor, no styles, no focus handling. Closing the window
 * ends the program. */
#include <gtk/gtk.h>

#include "bare_controls.h"
#include "roomlayout_icon.h"
#include "window_facts.h"

static gboolean on_expose(GtkWidget *widget, GdkEventExpose *event, gpointer data) {
    (void)data;
    cairo_t *cr = gdk_cairo_create(widget->window);
    gdk_cairo_region(cr, event->region);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, Panel1Red / 255.0, Panel1Green / 255.0, Panel1Blue / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return TRUE;
}

static GtkWidget *entry(const char *text) {
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(e), text);
    return e;
}

int main(int argc, char **argv) {
    if (!gtk_init_check(&argc, &argv))
        return 1;

    const struct roomlayout_icon *icon = &roomlayout_icons[sizeof roomlayout_icons / sizeof roomlayout_icons[0] - 1];
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon->size, icon->size,
                                                 icon->size * 4, NULL, NULL);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), FORM1_CAPTION);
    gtk_window_move(GTK_WINDOW(window), Form1Left, Form1Top);
    gtk_window_resize(GTK_WINDOW(window), Form1Width, Form1Height);
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkWidget *bar = gtk_menu_bar_new();
    GtkWidget *item1 = gtk_menu_item_new_with_label(MENUITEM1_CAPTION);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(MENUITEM2_CAPTION));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item1), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), item1);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

    GtkWidget *layout = gtk_layout_new(NULL, NULL);
    gtk_box_pack_end(GTK_BOX(box), layout, TRUE, TRUE, 0);

    GtkWidget *room = gtk_drawing_area_new();
    g_signal_connect(room, "expose-event", G_CALLBACK(on_expose), NULL);
    put_controls(layout, room, entry);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
