// Forms: top-level windows with an optional menu bar and a client area below it, in which windowed
// controls sit at fixed pixel positions. Nothing in the client area moves or scales when the window
// is resized, and no scroll bars appear: what lies outside a smaller window is hidden.
#pragma once

#include "controls.h"
#include "menus.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TForm : public TWinControl {
public:
    TForm();

    GtkWindow *Window() const noexcept { return GTK_WINDOW(Handle()); }

    void SetCaption(const std::string &Value);

    // Puts the menu bar of `Menu` above the client area.
    void SetMenu(TMainMenu &Menu);

    // The order in which Tab visits the controls of the client area; it wraps around at the end.
    void SetTabOrder(std::initializer_list<TWinControl *> Order);
    // The control that has the focus when the form is shown.
    void SetActiveControl(TWinControl *Control);

    void Show();
    // Hides the form, or does what its close action says instead.
    void Close();
    // What closing the form does instead of hiding it (for the main form the application ends its
    // event loop).
    void SetCloseAction(std::function<void()> Action) { FCloseAction = std::move(Action); }

    // Runs OnCreate through the dispatcher; the application calls it once the form and all its
    // controls exist.
    void DoCreate();

    TNotifyEvent OnCreate;

protected:
    // Left and Top place the window, frame included; Width and Height size it without the frame,
    // menu bar included.
    void BoundsChanged(const TRect &Old) override;
    void InsertWinControl(TWinControl *Child) override;
    void RemoveWinControl(TWinControl *Child) override;
    void MoveWinControl(TWinControl *Child) override;

private:
    static gboolean OnDeleteEvent(GtkWidget *Widget, GdkEvent *Event, TForm *Self);

    GtkWidget *FBox;    // owned by the window
    GtkWidget *FClient; // owned by the box
    TWinControl *FActiveControl = nullptr;
    std::function<void()> FCloseAction;
};
