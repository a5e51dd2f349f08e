#include "controls.h"

#include "cursors.h"
#include "dispatch.h"
#include "gtkptr.h"
#include "toolkit.h"

#include <algorithm>

// The layer's classes are global; what they are built of is in Forms.
using namespace Forms;

namespace {

// X11 sizes are 16-bit: the size a widget asks for is kept within them, 0 included.
int ClampWidgetSize(int32_t Value) { return std::clamp<int32_t>(Value, 0, 32767); }

// ---- The mouse capture's state (its functions follow the controls)

TControl *GCapture = nullptr;
// The widget whose window carries the grab, watched while the capture lasts; null without a capture.
GObjectPtr<GtkWidget> GWatched;
bool GGrabbed = false; // whether the capture holds a pointer grab of its own

// The windowed control whose window carries the capture of `Control`: the control itself, or the
// custom control that a graphic control lies on.
TWinControl *WindowedOf(TControl *Control) {
    auto *Windowed = dynamic_cast<TWinControl *>(Control);
    return Windowed ? Windowed : Control->Parent();
}

GdkWindow *WindowOf(TControl *Control) {
    TWinControl *Windowed = WindowedOf(Control);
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

TControl::~TControl() = default;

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
    CaptureControlDestroyed(this, nullptr);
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

namespace {

// How GTK tells that the pointer is taken away from the widget of the grab, on both toolkits:
// - the grab is broken: another grab of the program's (a menu's) took its place, or X ended it because
//   the window stopped being viewable (minimized, moved to another workspace, or the widget hidden);
// - the widget is shadowed by a grab of GTK's own: a modal dialog, a menu, or a button that the
//   keyboard presses now gets the pointer's events;
// - its window is unmapped, minimized or with its workspace: X ends the grab then, but GDK does not
//   always tell it as a broken grab (GTK 3 under xfwm4, at a workspace switch right after a move).
gboolean OnGrabBroken(GtkWidget *, GdkEventGrabBroken *Event, gpointer) {
    if (!Event->keyboard)
        ReleaseCapture();
    return FALSE;
}

void OnGrabNotify(GtkWidget *, gboolean WasGrabbed, gpointer) {
    if (!WasGrabbed)
        ReleaseCapture();
}

gboolean OnUnmapped(GtkWidget *, GdkEvent *, gpointer) {
    ReleaseCapture();
    return FALSE;
}

// The watch's handlers are connected with the address of this tag as their data, and disconnected by it.
int GWatchTag;
GObjectPtr<GtkWidget> GWatchedWindow; // the top-level window of GWatched

void Watch(GtkWidget *Widget) {
    GWatched = Referenced(Widget);
    GWatchedWindow = Referenced(gtk_widget_get_toplevel(Widget));
    g_signal_connect(Widget, "grab-broken-event", G_CALLBACK(OnGrabBroken), &GWatchTag);
    g_signal_connect(Widget, "grab-notify", G_CALLBACK(OnGrabNotify), &GWatchTag);
    g_signal_connect(GWatchedWindow.get(), "unmap-event", G_CALLBACK(OnUnmapped), &GWatchTag);
}

void Unwatch() {
    if (!GWatched)
        return;
    g_signal_handlers_disconnect_by_data(GWatched.get(), &GWatchTag);
    g_signal_handlers_disconnect_by_data(GWatchedWindow.get(), &GWatchTag);
    GWatchedWindow.reset();
    GWatched.reset();
}

// Ends the capture without a word to anyone; returns who held it.
TControl *EndCapture() noexcept {
    TControl *Holder = GCapture;
    GdkWindow *Window = GWatched ? gtk_widget_get_window(GWatched.get()) : nullptr;
    GCapture = nullptr;
    Unwatch();
    if (GGrabbed) {
        GGrabbed = false;
        Toolkit::UngrabPointer(Window);
    }
    return Holder;
}

// Hands `Receiver` the left button's release at the pointer, in its own coordinates.
void DeliverRelease(TControl *Receiver) noexcept {
    int PX = 0, PY = 0;
    if (GdkWindow *Window = WindowOf(Receiver))
        Toolkit::PointerPosition(Window, PX, PY);
    // A graphic control's coordinates are its parent's less its position, done wide.
    const bool Windowed = dynamic_cast<TWinControl *>(Receiver);
    const int32_t X = Narrow(int64_t{PX} - (Windowed ? 0 : Receiver->Left()));
    const int32_t Y = Narrow(int64_t{PY} - (Windowed ? 0 : Receiver->Top()));
    DispatchEvent(Receiver->OnMouseUp, Receiver, TMouseButton::mbLeft, TShiftState{0}, X, Y);
}

} // namespace

TControl *GetCaptureControl() noexcept { return GCapture; }

void SetCaptureControl(TControl *Control) noexcept {
    ReleaseCapture();
    if (!Control)
        return;
    GCapture = Control;
    TWinControl *Windowed = WindowedOf(Control);
    if (!Windowed || !Windowed->Handle())
        return;
    Watch(Windowed->Handle());
    // Grab the pointer, so that moves and the release reach the holder also outside the window.
    if (GdkWindow *Window = gtk_widget_get_window(Windowed->Handle()))
        GGrabbed = Toolkit::GrabPointer(Window, CursorHandle(Control->Cursor()));
}

void ReleaseCapture() noexcept {
    if (TControl *Holder = EndCapture())
        DeliverRelease(Holder);
}

void Forms::EndCaptureForRelease() noexcept { EndCapture(); }

void Forms::CaptureControlDestroyed(TControl *Control, TControl *Heir) noexcept {
    auto *Windowed = dynamic_cast<TWinControl *>(Control);
    if (Control == GCapture) {
        EndCapture();
        if (Heir)
            DeliverRelease(Heir);
    } else if (Windowed && GWatched && GWatched.get() == Windowed->Handle()) {
        EndCapture();
    }
}
