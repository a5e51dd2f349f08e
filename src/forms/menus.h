// The main menu of a form: a menu bar whose items open drop-down menus.
#pragma once

#include "classes.h"
#include "gtkptr.h"

#include <optional>
#include <string>

class TMenuItem : public TComponent {
public:
    TMenuItem();

    void SetCaption(const std::string &Value);
    // Appends `Item` to the drop-down menu that this item opens.
    void Add(TMenuItem &Item);

    GtkWidget *Handle() const noexcept { return FWidget.get(); }

    TNotifyEvent OnClick;

private:
    static void OnActivate(GtkMenuItem *Widget, TMenuItem *Self);

    Forms::WidgetPtr FWidget;
    GtkWidget *FSubmenu = nullptr; // owned by the item once attached
};

class TMainMenu : public TComponent {
public:
    TMainMenu();

    // Appends `Item` to the menu bar.
    void Add(TMenuItem &Item);

    GtkWidget *Handle() const noexcept { return FWidget.get(); }

private:
    Forms::WidgetPtr FWidget;
};
