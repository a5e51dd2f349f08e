#include "toolkit.h"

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

} // namespace

void Toolkit::StyleFormButton(GtkWidget *Button) {
    InstallButtonStyle();
    gtk_widget_set_name(Button, "TButton");
}

// A GTK 2 entry takes whatever width it is given.
void Toolkit::StyleFormEdit(GtkWidget *) {}

int32_t Toolkit::NaturalHeight(GtkWidget *Widget) {
    GtkRequisition Natural{};
    gint W = -1, H = -1;
    gtk_widget_get_size_request(Widget, &W, &H);
    gtk_widget_set_size_request(Widget, -1, -1);
    gtk_widget_size_request(Widget, &Natural);
    gtk_widget_set_size_request(Widget, W, H);
    return Natural.height;
}

GtkWidget *Toolkit::NewVerticalBox() { return gtk_vbox_new(FALSE, 0); }

void Toolkit::SetFocusOrder(GtkWidget *Container, const std::vector<GtkWidget *> &Order) {
    GList *Chain = nullptr;
    for (GtkWidget *Widget : Order)
        Chain = g_list_append(Chain, Widget);
    gtk_container_set_focus_chain(GTK_CONTAINER(Container), Chain);
    g_list_free(Chain);
}

Toolkit::TBevel Toolkit::ButtonBevel(GtkWidget *Widget) {
    GtkStyle *Style =
        gtk_rc_get_style_by_paths(gtk_widget_get_settings(Widget), nullptr, nullptr, GTK_TYPE_BUTTON);
    if (!Style)
        Style = gtk_widget_get_style(Widget);
    return {FromColor(Style->light[GTK_STATE_NORMAL]), FromColor(Style->dark[GTK_STATE_NORMAL])};
}

// GTK 2 gives a widget a style from its theme; a widget without one cannot be measured.
bool Toolkit::HasMenuStyle(GtkWidget *Menu) { return gtk_widget_get_style(Menu) != nullptr; }
