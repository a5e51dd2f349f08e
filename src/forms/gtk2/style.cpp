#include "toolkit.h"

#include "gtkptr.h"

namespace {

// Buttons of a form have a fixed size; the theme's padding inside them is kept small, so that a
// caption that fits the button is not cut short.
void InstallButtonStyle() {
    static bool Installed = false;
    if (Installed)
        return;
    Installed = true;
    gtk_rc_parse_string("style \"roomlayout-form-button\" {\n"
                        "  GtkButton::inner-border = { 0, 0, 0, 0 }\n"
                        "  GtkWidget::focus-padding = 0\n"
                        "  xthickness = 1\n"
                        "}\n"
                        "widget \"*.TButton\" style \"roomlayout-form-button\"\n");
}

Toolkit::TShade FromColor(const GdkColor &Color) {
    return {Color.red / 65535.0, Color.green / 65535.0, Color.blue / 65535.0};
}

// The path of a button beside `Widget`, by widget names or by class names: the parent's path with a
// GtkButton at its end.
Forms::GCharPtr ButtonPathBeside(GtkWidget *Widget, bool ByClass) {
    gchar *Parent = nullptr;
    if (GtkWidget *Container = gtk_widget_get_parent(Widget))
        (ByClass ? gtk_widget_class_path : gtk_widget_path)(Container, nullptr, &Parent, nullptr);
    const Forms::GCharPtr Owned(Parent);
    return Forms::GCharPtr(Parent ? g_strconcat(Parent, ".GtkButton", nullptr) : g_strdup("GtkButton"));
}

} // namespace

void Toolkit::StyleFormButton(GtkWidget *Button) {
    InstallButtonStyle();
    gtk_widget_set_name(Button, "TButton");
}

// A GTK 2 entry takes whatever width it is given.
void Toolkit::StyleFormEdit(GtkWidget *) {}

int32_t Toolkit::RequestedHeight(GtkWidget *Widget) {
    GtkRequisition Requisition{};
    gtk_widget_size_request(Widget, &Requisition);
    return Requisition.height;
}

GtkWidget *Toolkit::NewVerticalBox() { return gtk_vbox_new(FALSE, 0); }

void Toolkit::SetFocusOrder(GtkWidget *Container, const std::vector<GtkWidget *> &Order) {
    GList *Chain = nullptr;
    for (GtkWidget *Widget : Order)
        Chain = g_list_append(Chain, Widget);
    gtk_container_set_focus_chain(GTK_CONTAINER(Container), Chain);
    g_list_free(Chain);
}

// The colours of the style that the theme gives a button beside `Widget`, attached to the window of
// `Widget` while they are read. A style computes its light and dark colours from its background as
// it is attached; until then, the styles of some engines (Adwaita's, the pixmap engine) hold black
// there.
Toolkit::TBevel Toolkit::ButtonBevel(GtkWidget *Widget) {
    GtkStyle *Theme = gtk_rc_get_style_by_paths(gtk_widget_get_settings(Widget), ButtonPathBeside(Widget, false).get(),
                                                ButtonPathBeside(Widget, true).get(), GTK_TYPE_BUTTON);
    GdkWindow *Window = gtk_widget_get_window(Widget);
    if (!Theme || !Window) {
        GtkStyle *Own = gtk_widget_get_style(Widget); // the widget's own, attached as it is realized
        return {FromColor(Own->light[GTK_STATE_NORMAL]), FromColor(Own->dark[GTK_STATE_NORMAL])};
    }
    // Attaching takes a reference of ours and hands the attached style back with it: the same style,
    // or a copy of it for this window's colormap.
    GtkStyle *Attached = gtk_style_attach(GTK_STYLE(g_object_ref(Theme)), Window);
    const TBevel Bevel{FromColor(Attached->light[GTK_STATE_NORMAL]), FromColor(Attached->dark[GTK_STATE_NORMAL])};
    gtk_style_detach(Attached);
    g_object_unref(Attached);
    return Bevel;
}

// GTK 2 gives a widget a style from its theme; a widget without one cannot be measured.
bool Toolkit::HasMenuStyle(GtkWidget *Menu) { return gtk_widget_get_style(Menu) != nullptr; }
