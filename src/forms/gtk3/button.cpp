// The push button of a form on GTK 3: its size is the form's alone, and a screen reader's click
// runs from the event loop.
#include "toolkit.h"

#include <gtk/gtk-a11y.h>

namespace {

// ---- Its accessible
// GTK 3's button accessible clicks inside the reader's call; this one clicks from the event loop.

// Clicks at once: activating the button, as its keys do, would show it pressed for a quarter of a
// second before the click, and hold every reader's action up for as long.
gboolean ClickLater(gpointer Widget) {
    if (gtk_widget_get_realized(GTK_WIDGET(Widget)) && gtk_widget_is_sensitive(GTK_WIDGET(Widget)))
        gtk_button_clicked(GTK_BUTTON(Widget));
    return G_SOURCE_REMOVE;
}

gboolean DoActionLater(AtkAction *Action, gint Index) {
    GtkWidget *Widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(Action));
    if (Index != 0 || !Widget || !gtk_widget_is_sensitive(Widget) || !gtk_widget_get_visible(Widget))
        return FALSE;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, ClickLater, g_object_ref(Widget), g_object_unref);
    return TRUE;
}

// Takes over the button accessible's other actions (their names, keys, descriptions).
void ButtonActionInit(AtkActionIface *Iface) { Iface->do_action = DoActionLater; }

struct TButtonAccessible {
    GtkButtonAccessible Parent;
};

struct TButtonAccessibleClass {
    GtkButtonAccessibleClass Parent;
};

G_DEFINE_TYPE_WITH_CODE(TButtonAccessible, t_button_accessible, GTK_TYPE_BUTTON_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ButtonActionInit))

void t_button_accessible_class_init(TButtonAccessibleClass *) {}

void t_button_accessible_init(TButtonAccessible *) {}

// ---- The widget

struct TButtonWidget {
    GtkButton Parent;
};

struct TButtonWidgetClass {
    GtkButtonClass Parent;
};

G_DEFINE_TYPE(TButtonWidget, t_button_widget, GTK_TYPE_BUTTON)

// ---- Its size

// The button asks for no room of its own: its size request, which the form sets, is its size. GTK 3
// never allocates a widget less than its minimum, and a button's minimum grows with its caption and
// the font (a 20-point font or a 192-dpi screen makes BT_Create 140 x 34), so the form's fixed sizes
// would not hold. This is GTK 2's rule, where a size request replaces what a widget asks for. The
// form's client area places the button as any other child; nothing else is allocated differently.
void NoPreferredSize(GtkWidget *, gint *Minimum, gint *Natural) { *Minimum = *Natural = 0; }

void NoPreferredSizeFor(GtkWidget *, gint, gint *Minimum, gint *Natural) { *Minimum = *Natural = 0; }

void NoPreferredHeightAndBaseline(GtkWidget *, gint, gint *Minimum, gint *Natural, gint *MinimumBaseline,
                                  gint *NaturalBaseline) {
    *Minimum = *Natural = 0;
    *MinimumBaseline = *NaturalBaseline = -1;
}

// A caption that does not fit is clipped to the button's inside: GTK 3 lets a label draw past its
// allocation, over whatever lies beside the button. The button's own drawing, the theme's shadow
// around it included, stays as the theme has it.
void AllocateClippingCaption(GtkWidget *Widget, GtkAllocation *Allocation) {
    GTK_WIDGET_CLASS(t_button_widget_parent_class)->size_allocate(Widget, Allocation);
    if (GtkWidget *Caption = gtk_bin_get_child(GTK_BIN(Widget))) {
        GtkAllocation Inside{};
        gtk_widget_get_allocation(Caption, &Inside);
        gtk_widget_set_clip(Caption, &Inside);
    }
}

void t_button_widget_class_init(TButtonWidgetClass *Class) {
    GtkWidgetClass *Widget = GTK_WIDGET_CLASS(Class);
    Widget->get_preferred_width = NoPreferredSize;
    Widget->get_preferred_height = NoPreferredSize;
    Widget->get_preferred_width_for_height = NoPreferredSizeFor;
    Widget->get_preferred_height_for_width = NoPreferredSizeFor;
    Widget->get_preferred_height_and_baseline_for_width = NoPreferredHeightAndBaseline;
    Widget->size_allocate = AllocateClippingCaption;
    gtk_widget_class_set_accessible_type(Widget, t_button_accessible_get_type());
}

void t_button_widget_init(TButtonWidget *) {}

} // namespace

GtkWidget *Toolkit::NewButton() { return GTK_WIDGET(g_object_new(t_button_widget_get_type(), "label", "", nullptr)); }

