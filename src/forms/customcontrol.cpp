#include "customcontrol.h"

#include "customwidget.h"
#include "dispatch.h"
#include "toolkit.h"

#include <algorithm>
#include <cmath>

// The layer's classes are global; what they are built of is in Forms.
using namespace Forms;

namespace {

TShiftState ShiftState(guint State) {
    TShiftState Shift = 0;
    if (State & GDK_SHIFT_MASK) Shift |= ssShift;
    if (State & GDK_CONTROL_MASK) Shift |= ssCtrl;
    if (State & GDK_MOD1_MASK) Shift |= ssAlt;
    if (State & GDK_BUTTON1_MASK) Shift |= ssLeft;
    if (State & GDK_BUTTON2_MASK) Shift |= ssMiddle;
    if (State & GDK_BUTTON3_MASK) Shift |= ssRight;
    return Shift;
}

bool MouseButton(guint Number, TMouseButton &Button) {
    switch (Number) {
    case 1: Button = TMouseButton::mbLeft; return true;
    case 2: Button = TMouseButton::mbMiddle; return true;
    case 3: Button = TMouseButton::mbRight; return true;
    case 8: Button = TMouseButton::mbExtra1; return true;
    case 9: Button = TMouseButton::mbExtra2; return true;
    default: return false;
    }
}

// A drag follows the pointer to the last pixel: no move may be merged into a later one, also not in
// the top-level window through which the events come.
void OnRealizeArea(GtkWidget *Widget, gpointer) {
    GdkWindow *Window = gtk_widget_get_window(Widget);
    Toolkit::DeliverEveryMotion(Window);
    Toolkit::DeliverEveryMotion(gdk_window_get_toplevel(Window));
}

} // namespace

// ---- TGraphicControl ----------------------------------------------------------------------------

TGraphicControl::~TGraphicControl() {
    TCustomControl *Parent = CustomParent();
    if (Parent)
        Parent->RemoveControl(this);
    CaptureControlDestroyed(this, Parent);
}

void TGraphicControl::Orphan() noexcept { FParent = nullptr; }

TCustomControl *TGraphicControl::CustomParent() const { return static_cast<TCustomControl *>(FParent); }

void TGraphicControl::SetParent(TWinControl *NewParent) {
    if (NewParent == FParent)
        return;
    auto *Custom = dynamic_cast<TCustomControl *>(NewParent);
    if (NewParent && !Custom)
        throw EInvalidCast("Invalid type cast");
    if (TCustomControl *Old = CustomParent())
        Old->RemoveControl(this);
    FParent = Custom;
    if (Custom)
        Custom->InsertControl(this);
}

void TGraphicControl::Invalidate() {
    // Repainted where the control is at the next repaint, which may be elsewhere by then.
    if (TCustomControl *Parent = CustomParent(); Parent && Visible())
        Parent->ChildMoved(this, TRect{});
}

void TGraphicControl::BoundsChanged(const TRect &Old) {
    if (TCustomControl *Parent = CustomParent(); Parent && Visible())
        Parent->ChildMoved(this, Old);
}

void TGraphicControl::VisibleChanged() {
    if (TCustomControl *Parent = CustomParent())
        Parent->InvalidateRect(BoundsRect());
}

void TGraphicControl::CursorChanged() {
    if (TCustomControl *Parent = CustomParent())
        Parent->ChildCursorChanged(this);
}

// ---- TCustomControl -----------------------------------------------------------------------------

TCustomControl::TCustomControl() : TWinControl(NewCustomControlWidget(this)) {
    GtkWidget *Widget = Handle();
    gtk_widget_add_events(Widget, GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    Toolkit::ConnectPainting(Widget, Paint, this);
    g_signal_connect_after(Widget, "realize", G_CALLBACK(OnRealizeArea), nullptr);
    g_signal_connect(Widget, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(Widget, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(Widget, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(Widget, "enter-notify-event", G_CALLBACK(OnCrossing), this);
    g_signal_connect(Widget, "leave-notify-event", G_CALLBACK(OnCrossing), this);
}

TCustomControl::~TCustomControl() {
    if (FIdleInvalidate)
        g_source_remove(FIdleInvalidate);
    if (FReader) {
        FReader->ControlDestroyed();
        FReader = nullptr;
    }
    // Children that outlive their parent (their owner destroys them later) must not reach back.
    for (TGraphicControl *Child : FControls)
        Child->Orphan();
}

TGraphicControl *TCustomControl::ControlAtPos(int64_t X, int64_t Y) const {
    for (auto It = FControls.rbegin(); It != FControls.rend(); ++It)
        if ((*It)->Visible() && (*It)->BoundsRect().Contains(X, Y))
            return *It;
    return nullptr;
}

void TCustomControl::InvalidateRect(const TRect &Rect) {
    GdkWindow *Window = gtk_widget_get_window(Handle());
    const TRect Area = Rect.Intersect(ClientRect());
    if (!Window || Area.IsEmpty())
        return;
    GdkRectangle R{static_cast<int>(Area.Left), static_cast<int>(Area.Top), static_cast<int>(Area.Right - Area.Left),
                   static_cast<int>(Area.Bottom - Area.Top)};
    gdk_window_invalidate_rect(Window, &R, FALSE);
}

void TCustomControl::InsertControl(TGraphicControl *Child) {
    FControls.push_back(Child);
    if (FReader)
        FReader->ChildInserted(Child);
    Child->Invalidate();
}

void TCustomControl::RemoveControl(TGraphicControl *Child) {
    auto Found = std::find(FControls.begin(), FControls.end(), Child);
    if (Found == FControls.end())
        return;
    if (FReader)
        FReader->ChildRemoved(Child);
    FControls.erase(Found);
    if (auto Move = FindMoved(Child); Move != FMoved.end()) {
        InvalidateRect(Move->Shown);
        FMoved.erase(Move);
    }
    if (Child->Visible())
        InvalidateRect(Child->BoundsRect());
}

std::vector<TCustomControl::Moved>::iterator TCustomControl::FindMoved(const TGraphicControl *Child) {
    return std::find_if(FMoved.begin(), FMoved.end(), [Child](const Moved &M) { return M.Control == Child; });
}

void TCustomControl::ChildMoved(TGraphicControl *Child, const TRect &Old) {
    // A control in the list keeps the rectangle it was shown at, and its invalidation is due already.
    if (FindMoved(Child) != FMoved.end())
        return;
    FMoved.push_back({Child, Old});
    // Before GDK repaints, which runs at a lower priority.
    if (!FIdleInvalidate)
        FIdleInvalidate = g_idle_add_full(GDK_PRIORITY_REDRAW - 10, OnIdleInvalidate, this, nullptr);
}

void TCustomControl::InvalidateMovedControls() noexcept {
    if (FMoved.empty())
        return;
    // The list is taken before anything is invalidated: what runs meanwhile may record new moves.
    std::vector<Moved> Pending;
    Pending.swap(FMoved);
    for (const Moved &M : Pending) {
        InvalidateRect(M.Shown);
        if (M.Control->Visible())
            InvalidateRect(M.Control->BoundsRect());
        if (FReader)
            FReader->ChildMoved(M.Control);
    }
    // Its room serves the next moves, unless some were recorded meanwhile: a drag allocates nothing.
    Pending.clear();
    if (FMoved.empty())
        FMoved.swap(Pending);
}

gboolean TCustomControl::OnIdleInvalidate(gpointer Data) {
    auto *Self = static_cast<TCustomControl *>(Data);
    Self->FIdleInvalidate = 0;
    Self->InvalidateMovedControls();
    return FALSE;
}

void TCustomControl::Announce(const std::string &Text) {
    if (FReader)
        FReader->Announce(Text);
}

// ---- The cursor ---------------------------------------------------------------------------------

bool TCustomControl::UnderPointer(const TControl *Control) const {
    GdkWindow *Window = gtk_widget_get_window(Handle());
    if (!Window)
        return false;
    int X = 0, Y = 0;
    Toolkit::PointerPosition(Window, X, Y);
    if (!ClientRect().Contains(X, Y))
        return false;
    const TControl *Hit = ControlAtPos(X, Y);
    return (Hit ? Hit : this) == Control;
}

void TCustomControl::ShowCursor(TCursor Cursor) {
    if (GdkWindow *Window = gtk_widget_get_window(Handle()))
        gdk_window_set_cursor(Window, CursorHandle(Cursor));
}

void TCustomControl::CursorChanged() {
    if (UnderPointer(this))
        ShowCursor(Cursor());
}

void TCustomControl::ChildCursorChanged(TGraphicControl *Child) {
    if (UnderPointer(Child))
        ShowCursor(Child->Cursor());
}

// ---- Painting -----------------------------------------------------------------------------------

void TCustomControl::Paint(cairo_t *Cairo, const TRect &Area, gpointer Data) noexcept {
    auto *Self = static_cast<TCustomControl *>(Data);
    const TRect Dirty = Area.Intersect(Self->ClientRect());
    Self->PaintBackground(Cairo, Dirty);
    for (TGraphicControl *Child : Self->FControls) {
        if (!Child->Visible())
            continue;
        TRect Visible = Child->BoundsRect().Intersect(Dirty);
        if (!Visible.IsEmpty()) {
            cairo_save(Cairo);
            Child->Paint(Cairo, Visible);
            cairo_restore(Cairo);
        }
    }
}

// ---- Pointer events -----------------------------------------------------------------------------

TControl *TCustomControl::Receiver(int64_t X, int64_t Y) const {
    if (TControl *Capture = GetCaptureControl())
        return Capture == this || Capture->Parent() == this ? Capture : nullptr;
    if (!ClientRect().Contains(X, Y))
        return nullptr;
    if (TGraphicControl *Child = ControlAtPos(X, Y))
        return Child;
    return const_cast<TCustomControl *>(this);
}

bool TCustomControl::Route(gdouble EventX, gdouble EventY, guint State, TRouted &Event) const {
    const auto X = static_cast<int64_t>(std::floor(EventX));
    const auto Y = static_cast<int64_t>(std::floor(EventY));
    Event.Target = Receiver(X, Y);
    if (!Event.Target)
        return false;
    const bool Child = Event.Target != this;
    Event.X = Narrow(X - (Child ? Event.Target->Left() : 0));
    Event.Y = Narrow(Y - (Child ? Event.Target->Top() : 0));
    Event.Shift = ShiftState(State);
    return true;
}

gboolean TCustomControl::OnButtonPress(GtkWidget *, GdkEventButton *Event, TCustomControl *Self) {
    Self->FCrossing.Pending = false;
    TMouseButton Button;
    TRouted E;
    // GDK follows the second press of a double click with an extra event; the press itself counts.
    if (Event->type != GDK_BUTTON_PRESS || !MouseButton(Event->button, Button) ||
        !Self->Route(Event->x, Event->y, Event->state, E))
        return TRUE;
    if (Button == TMouseButton::mbLeft && !GetCaptureControl())
        SetCaptureControl(E.Target);
    DispatchEvent(E.Target->OnMouseDown, E.Target, Button, E.Shift, E.X, E.Y);
    return TRUE;
}

gboolean TCustomControl::OnButtonRelease(GtkWidget *, GdkEventButton *Event, TCustomControl *Self) {
    Self->FCrossing.Pending = false;
    TMouseButton Button;
    TRouted E;
    if (!MouseButton(Event->button, Button) || !Self->Route(Event->x, Event->y, Event->state, E))
        return TRUE;
    if (GetCaptureControl() == E.Target)
        EndCaptureForRelease();
    DispatchEvent(E.Target->OnMouseUp, E.Target, Button, E.Shift, E.X, E.Y);
    return TRUE;
}

void TCustomControl::PointerMoved(gdouble EventX, gdouble EventY, guint State) {
    TRouted E;
    if (!Route(EventX, EventY, State, E))
        return;
    ShowCursor(E.Target->Cursor());
    DispatchEvent(E.Target->OnMouseMove, E.Target, E.Shift, E.X, E.Y);
}

gboolean TCustomControl::OnMotion(GtkWidget *, GdkEventMotion *Event, TCustomControl *Self) {
    const bool Delivered = Self->FCrossing.Pending && Self->FCrossing.X == std::floor(Event->x) &&
                           Self->FCrossing.Y == std::floor(Event->y);
    Self->FCrossing.Pending = false;
    if (!Delivered)
        Self->PointerMoved(Event->x, Event->y, Event->state);
    return TRUE;
}

// During a capture the pointer crossing the control's edge is a move of its own: GDK 2 reports a
// move that takes the pointer from one of the window's inner windows to another (off the control
// onto a button, or back) by the crossing alone, without the move. Where the move is reported as
// well, at the same point (GTK 3 does so, and GDK 2 where the pointer leaves or enters the whole
// window), the two are one move. The crossings that start and end a grab are no moves.
// Without a capture, the pointer coming over the control is a move like any other for the cursor:
// X shows the cursor the window had when the pointer left it, which may be one a finished drag set.
gboolean TCustomControl::OnCrossing(GtkWidget *, GdkEventCrossing *Event, TCustomControl *Self) {
    Self->FCrossing.Pending = false;
    if (GetCaptureControl() && Event->mode == GDK_CROSSING_NORMAL) {
        Self->FCrossing = {true, static_cast<int64_t>(std::floor(Event->x)),
                           static_cast<int64_t>(std::floor(Event->y))};
        Self->PointerMoved(Event->x, Event->y, Event->state);
        return FALSE;
    }
    TRouted E;
    if (Event->type == GDK_ENTER_NOTIFY && Self->Route(Event->x, Event->y, Event->state, E))
        Self->ShowCursor(E.Target->Cursor());
    return FALSE;
}

