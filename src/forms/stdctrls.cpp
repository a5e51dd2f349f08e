/*
 * Wraps a GTK button and a GTK entry as form controls: the constructors apply the toolkit's
 * styling, and a button's "clicked" signal ends in its OnClick.
 */
#include "stdctrls.h"

#include "dispatch.h"
#include "toolkit.h"

#include <cstdint>

// ---- TButton ------------------------------------------------------------------------------------

TButton::TButton() : TWinControl(Toolkit::NewButton()) {
    Toolkit::StyleFormButton(Handle());
    g_signal_connect(Handle(), "clicked", G_CALLBACK(OnClicked), this);
}

void TButton::SetCaption(const std::string &Value) {
    gtk_button_set_label(GTK_BUTTON(Handle()), Value.c_str());
}

void TButton::OnClicked(GtkButton *, TButton *Self) { Forms::DispatchEvent(Self->OnClick, Self); }

// ---- TEdit --------------------------------------------------------------------------------------

TEdit::TEdit() : TWinControl(gtk_entry_new()) {
    Toolkit::SelectOnKeyboardFocus(Handle());
    Toolkit::StyleFormEdit(Handle());
    // Comes after StyleFormEdit, since on GTK 3 that style sets the entry's minimum height.
    // Position and width are passed back as they stand.
    SetBounds(Left(), Top(), Width(), NaturalHeight());
}

// Copies the text, as the entry owns the buffer GTK returns.
std::string TEdit::Text() const { return gtk_entry_get_text(GTK_ENTRY(Handle())); }

void TEdit::SetText(const std::string &Value) { gtk_entry_set_text(GTK_ENTRY(Handle()), Value.c_str()); }

int32_t TEdit::NaturalHeight() const { return Toolkit::NaturalHeight(Handle()); }
