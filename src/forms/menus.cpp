/*
 * Builds menus by appending item widgets to a bar or a drop-down, and passes an item's activation
 * on to its OnClick.
 */
#include "menus.h"

#include "dispatch.h"

TMenuItem::TMenuItem() : FWidget(gtk_menu_item_new_with_label("")) {
    gtk_widget_show(FWidget.get());
    // The handler keeps a bare pointer to this item; it goes away with the widget, which FWidget
    // destroys.
    g_signal_connect(FWidget.get(), "activate", G_CALLBACK(OnActivate), this);
}

void TMenuItem::SetCaption(const std::string &Value) {
    gtk_label_set_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(FWidget.get()))), Value.c_str());
}

void TMenuItem::Add(TMenuItem &Item) {
    // Made with the first child only, because OnActivate takes a non-null FSubmenu to mean no
    // click.
    if (!FSubmenu) {
        FSubmenu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(FWidget.get()), FSubmenu);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(FSubmenu), Item.Handle());
}

void TMenuItem::OnActivate(GtkMenuItem *, TMenuItem *Self) {
    // An item that opens a drop-down menu only opens it.
    if (Self->FSubmenu)
        return;
    Forms::DispatchEvent(Self->OnClick, Self);
}

TMainMenu::TMainMenu() : FWidget(gtk_menu_bar_new()) { gtk_widget_show(FWidget.get()); }

void TMainMenu::Add(TMenuItem &Item) { gtk_menu_shell_append(GTK_MENU_SHELL(FWidget.get()), Item.Handle()); }
