#include "stdctrls.h"

#include "application.h"

#include <cstdint>

// ---- TButton ------------------------------------------------------------------------------------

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

} // namespace

TButton::TButton() : TWinControl(gtk_button_new_with_label("")) {
    InstallButtonStyle();
    gtk_widget_set_name(Handle(), "TButton");
    g_signal_connect(Handle(), "clicked", G_CALLBACK(OnClicked), this);
}

std::string TButton::Caption() const { return gtk_button_get_label(GTK_BUTTON(Handle())); }

void TButton::SetCaption(const std::string &Value) {
    gtk_button_set_label(GTK_BUTTON(Handle()), Value.c_str());
}

void TButton::OnClicked(GtkButton *, TButton *Self) {
    Application->Dispatch([Self] {
        if (Self->OnClick)
            Self->OnClick(Self);
    });
}

// ---- TEdit --------------------------------------------------------------------------------------

TEdit::TEdit() : TWinControl(gtk_entry_new()) {
    // GTK selects an entry's text when it gets the focus from the keyboard, not from a click in it.
    g_object_set(gtk_widget_get_settings(Handle()), "gtk-entry-select-on-focus", TRUE, nullptr);
    SetBounds(Left(), Top(), Width(), NaturalHeight());
}

std::string TEdit::Text() const { return gtk_entry_get_text(GTK_ENTRY(Handle())); }

void TEdit::SetText(const std::string &Value) { gtk_entry_set_text(GTK_ENTRY(Handle()), Value.c_str()); }

int32_t TEdit::NaturalHeight() const {
    GtkRequisition Natural{};
    // The natural size, without the size that was requested for the control.
    gint W = -1, H = -1;
    gtk_widget_get_size_request(Handle(), &W, &H);
    gtk_widget_set_size_request(Handle(), -1, -1);
    gtk_widget_size_request(Handle(), &Natural);
    gtk_widget_set_size_request(Handle(), W, H);
    return Natural.height;
}
