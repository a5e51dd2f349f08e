/* The reference for the start-up benchmark of the GTK 3 build: the room editor's window built with
 * plain GTK 3 calls and nothing else, control for control as bare_window.c builds it on GTK 2. A
 * top-level window "Form1" of the window's size and place with a menu bar (MenuItem1 opening
 * MenuItem2) above a GtkLayout client area that holds the room (a drawing area filled with its
 * colour in its draw handler), four buttons and two entries at the window's positions
 * (window_facts.h), and the program's 48 x 48 window icon from ready pixels. GDK's X11 backend
 * only, as the program asks for. One style, which GTK 3 needs for the controls to take the window's
 * sizes (it never makes a widget smaller than the theme's minimum, such as Adwaita's 34-px buttons);
 * no cursor, no focus handling. Closing the window ends the program. */
#include <gtk/gtk.h>

#include "bare_controls.h"
#include "roomlayout_icon.h"
#include "window_facts.h"

static gboolean on_draw(GtkWidget *widget, cairo_t *cr, gpointer data) {
    (void)widget;
    (void)data;
    cairo_set_source_rgb(cr, Panel1Red / 255.0, Panel1Green / 255.0, Panel1Blue / 255.0);
    cairo_paint(cr);
    return TRUE;
}

/* Lets buttons and entries be as small as the window places them. */
static const char *const style = "button { min-height: 0; min-width: 0; padding: 0 2px; }\n"
                                 "entry { min-height: 25px; min-width: 0; }\n";

static GtkWidget *entry(const char *text) {
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(e), text);
    gtk_entry_set_width_chars(GTK_ENTRY(e), 1);
    return e;
}

int main(int argc, char **argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv))
        return 1;

    const struct roomlayout_icon *icon = &roomlayout_icons[sizeof roomlayout_icons / sizeof roomlayout_icons[0] - 1];
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon->size, icon->size,
                                                 icon->size * 4, NULL, NULL);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);

    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, style, -1, NULL);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), FORM1_CAPTION);
    gtk_window_move(GTK_WINDOW(window), Form1Left, Form1Top);
    gtk_window_resize(GTK_WINDOW(window), Form1Width, Form1Height);
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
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
    g_signal_connect(room, "draw", G_CALLBACK(on_draw), NULL);
    put_controls(layout, room, entry);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
