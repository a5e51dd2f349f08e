#include "controls.h"

#include "cursors.h"
#include "toolkit.h"

#include <algorithm>

namespace {

TControl *GCapture = nullptr;
bool GGrabbed = false; // whether the capture holds a pointer grab that must be released

// X11 sizes are 16-bit: the size a widget asks for is kept within them, 0 included.
int ClampWidgetSize(int32_t Value) { return std::clamp<int32_t>(Value, 0, 32767); }

GdkWindow *WindowOf(TControl *Control) {
    auto *Windowed = dynamic_cast<TWinControl *>(Control);
    if (!Windowed)
        Windowed = Control->Parent();
    return Windowed && Windowed->Handle() ? gtk_widget_get_window(Windowed->Handle()) : nullptr;
}

// The grab shows the holder's cursor wherever the pointer is: a window's own cursor would show only
// once the toolkit has seen the pointer over it, which a quick move right after the press outruns.
void CaptureCursorChanged(TControl *Control) {
    if (Control == GCapture && GGrabbed)
        Toolkit::GrabPointer(WindowOf(Control), CursorHandle(Control->Cursor()));
}

} // namespace

// ---- TControl -----------------------------------------------------------------------------------

TControl::~TControl() {
    if (GCapture == this)
        ReleaseCapture();
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const TRect Old = BoundsRect();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    BoundsChanged(Old);
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible)
        return;
    FVisible = Value;
    VisibleChanged();
}

void TControl::SetCursor(TCursor Value) {
    FCursor = Value;
    CursorChanged();
    CaptureCursorChanged(this);
}

// ---- TWinControl --------------------------------------------------------------------------------

TWinControl::TWinControl(GtkWidget *Widget) : FWidget(Widget) {
    g_signal_connect_after(Widget, "realize", G_CALLBACK(OnRealize), this);
    // Controls are visible from the start; a window waits until it is shown.
    if (!GTK_IS_WINDOW(Widget))
        gtk_widget_show(Widget);
}

TWinControl::~TWinControl() {
    if (FParent)
        FParent->RemoveWinControl(this);
}

void TWinControl::SetParent(TWinControl *NewParent) {
    if (NewParent == FParent)
        return;
    if (FParent)
        FParent->RemoveWinControl(this);
    FParent = nullptr;
    if (NewParent) {
        NewParent->InsertWinControl(this);
        FParent = NewParent;
        ApplySize();
    }
}

bool TWinControl::Focused() const { return gtk_widget_has_focus(Handle()); }

void TWinControl::SetFocus() { gtk_widget_grab_focus(Handle()); }

void TWinControl::BoundsChanged(const TRect &) {
    if (FParent)
        FParent->MoveWinControl(this);
    ApplySize();
}

void TWinControl::ApplySize() {
    gtk_widget_set_size_request(Handle(), ClampWidgetSize(Width()), ClampWidgetSize(Height()));
}

void TWinControl::VisibleChanged() {
    if (Visible())
        gtk_widget_show(Handle());
    else
        gtk_widget_hide(Handle());
}

// Without an accessibility module nothing is made.
void TWinControl::AccessibleNameChanged() {
    if (Toolkit::MakesAccessibles(G_OBJECT_TYPE(Handle())))
        atk_object_set_name(gtk_widget_get_accessible(Handle()), AccessibleName().c_str());
}

void TWinControl::CursorChanged() {
    if (GdkWindow *Window = gtk_widget_get_window(Handle()))
        gdk_window_set_cursor(Window, Cursor() == crDefault ? nullptr : CursorHandle(Cursor()));
}

void TWinControl::OnRealize(GtkWidget *, TWinControl *Self) { Self->CursorChanged(); }

void TWinControl::InsertWinControl(TWinControl *) { throw EInvalidCast("Invalid type cast"); }

void TWinControl::RemoveWinControl(TWinControl *) {}

void TWinControl::MoveWinControl(TWinControl *) {}

// ---- Mouse capture ------------------------------------------------------------------------------

TControl *GetCaptureControl() noexcept { return GCapture; }

void SetCaptureControl(TControl *Control) {
    ReleaseCapture();
    if (!Control)
        return;
    GCapture = Control;
    // Grab the pointer, so that moves and the release reach the holder also outside the window.
    if (GdkWindow *Window = WindowOf(Control))
        GGrabbed = Toolkit::GrabPointer(Window, CursorHandle(Control->Cursor()));
}


void ReleaseCapture() noexcept {
    if (!GCapture)
        return;
    GCapture = nullptr;
    if (GGrabbed) {
        GGrabbed = false;
        Toolkit::UngrabPointer();
    }
}
