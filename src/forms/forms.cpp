#include "forms.h"

#include "dispatch.h"
#include "toolkit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// X11 positions and sizes are 16-bit; a top-level window is at least one pixel wide and high.
int ClampCoordinate(int32_t Value) { return std::clamp<int32_t>(Value, -32768, 32767); }
int ClampWindowSize(int32_t Value) { return std::clamp<int32_t>(Value, 1, 32767); }

} // namespace

TForm::TForm() : TWinControl(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    FBox = Toolkit::NewVerticalBox();
    gtk_container_add(GTK_CONTAINER(Handle()), FBox);
    // A layout has no size of its own to ask for, so the window can be made smaller than what it
    // holds; it clips its children to what is left.
    FClient = gtk_layout_new(nullptr, nullptr);
    gtk_box_pack_end(GTK_BOX(FBox), FClient, TRUE, TRUE, 0);
    gtk_widget_show(FClient);
    gtk_widget_show(FBox);
    g_signal_connect(Handle(), "delete-event", G_CALLBACK(OnDeleteEvent), this);
}

void TForm::SetCaption(const std::string &Value) { gtk_window_set_title(Window(), Value.c_str()); }

void TForm::SetMenu(TMainMenu &Menu) {
    gtk_box_pack_start(GTK_BOX(FBox), Menu.Handle(), FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(FBox), Menu.Handle(), 0);
}

void TForm::SetTabOrder(std::initializer_list<TWinControl *> Order) {
    std::vector<GtkWidget *> Widgets;
    for (TWinControl *Control : Order)
        Widgets.push_back(Control->Handle());
    Toolkit::SetFocusOrder(FClient, Widgets);
}

void TForm::SetActiveControl(TWinControl *Control) {
    FActiveControl = Control;
    if (Control && gtk_widget_get_visible(Handle()))
        Control->SetFocus();
}

void TForm::Show() {
    if (FActiveControl)
        FActiveControl->SetFocus();
    gtk_widget_show(Handle());
}

void TForm::Close() {
    if (FCloseAction)
        FCloseAction();
    else
        gtk_widget_hide(Handle());
}

void TForm::DoCreate() { Forms::DispatchEvent(OnCreate, this); }

void TForm::BoundsChanged(const TRect &) {
    gtk_window_move(Window(), Left(), Top());
    gtk_window_resize(Window(), ClampWindowSize(Width()), ClampWindowSize(Height()));
}

void TForm::InsertWinControl(TWinControl *Child) {
    gtk_layout_put(GTK_LAYOUT(FClient), Child->Handle(), ClampCoordinate(Child->Left()),
                   ClampCoordinate(Child->Top()));
}

void TForm::RemoveWinControl(TWinControl *Child) {
    gtk_container_remove(GTK_CONTAINER(FClient), Child->Handle());
}

void TForm::MoveWinControl(TWinControl *Child) {
    gtk_layout_move(GTK_LAYOUT(FClient), Child->Handle(), ClampCoordinate(Child->Left()),
                    ClampCoordinate(Child->Top()));
}

gboolean TForm::OnDeleteEvent(GtkWidget *, GdkEvent *, TForm *Self) {
    Self->Close();
    return TRUE; // the window lives on until its owner destroys it
}
