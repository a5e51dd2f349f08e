// Controls: the visual components of a form. Windowed controls (TWinControl) wrap a GTK widget of
// their own; graphic controls (TGraphicControl) have no window: the custom control that is their
// parent paints them and routes the pointer events over them.
#pragma once

#include "classes.h"
#include "cursors.h"
#include "gtkptr.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TWinControl;
class TCustomControl;
class TControlAccessible;

class TControl : public TComponent {
public:
    ~TControl() override;

    TWinControl *Parent() const noexcept { return FParent; }
    virtual void SetParent(TWinControl *NewParent) = 0;

    int32_t Left() const noexcept { return FLeft; }
    int32_t Top() const noexcept { return FTop; }
    int32_t Width() const noexcept { return FWidth; }
    int32_t Height() const noexcept { return FHeight; }
    void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Inline: a drag sets the position of a tile axis by axis, twice for each move of the pointer.
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
        if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
            return;
        if (FMoveRecorded) {
            Place(ALeft, ATop, AWidth, AHeight);
            return;
        }
        const TRect Old = BoundsRect();
        Place(ALeft, ATop, AWidth, AHeight);
        BoundsChanged(Old);
    }
    // The control's area in its parent's client coordinates.
    TRect BoundsRect() const noexcept {
        return {FLeft, FTop, int64_t{FLeft} + FWidth, int64_t{FTop} + FHeight};
    }

    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool Value);

    TCursor Cursor() const noexcept { return FCursor; }
    void SetCursor(TCursor Value);

    // What assistive technologies read for the control: a name, set before the control is placed,
    // and a description asked for each time it is read, so that it may follow the control's state.
    // A graphic control may also have its name asked for each time it is read (OnAccessibleName
    // then takes the place of the fixed name). Nothing visible changes.
    const std::string &AccessibleName() const noexcept { return FAccessibleName; }
    void SetAccessibleName(std::string Value) {
        FAccessibleName = std::move(Value);
        AccessibleNameChanged();
    }
    std::function<std::string()> OnAccessibleName;
    std::function<std::string()> OnAccessibleDescription;

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    TControl() = default;

    virtual void BoundsChanged(const TRect &Old) = 0;
    virtual void VisibleChanged() = 0;
    virtual void CursorChanged() = 0;
    // Controls whose accessible asks for the name each time need not be told.
    virtual void AccessibleNameChanged() {}

    TWinControl *FParent = nullptr;
    // Set while a change of the bounds is recorded, with the bounds before it, to be acted on later
    // as one: further changes until then need no notice.
    bool FMoveRecorded = false;

private:
    void Place(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) noexcept {
        FLeft = ALeft;
        FTop = ATop;
        FWidth = AWidth;
        FHeight = AHeight;
    }

    int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    TCursor FCursor = crDefault;
    std::string FAccessibleName;
};

// A control with a GTK widget of its own, placed in its parent's client area at its Left and Top.
class TWinControl : public TControl {
public:
    ~TWinControl() override;

    GtkWidget *Handle() const noexcept { return FWidget.get(); }
    void SetParent(TWinControl *NewParent) override;

    bool Focused() const;
    void SetFocus();

protected:
    explicit TWinControl(GtkWidget *Widget);

    void BoundsChanged(const TRect &Old) override;
    void VisibleChanged() override;
    void CursorChanged() override;
    void AccessibleNameChanged() override;

    // Placing windowed children; a control that cannot hold them raises EInvalidCast.
    virtual void InsertWinControl(TWinControl *Child);
    virtual void RemoveWinControl(TWinControl *Child);
    virtual void MoveWinControl(TWinControl *Child);

private:
    void ApplySize();
    static void OnRealize(GtkWidget *Widget, TWinControl *Self);

    WidgetPtr FWidget;
};

// A control without a window of its own, drawn by its parent.
class TGraphicControl : public TControl {
public:
    ~TGraphicControl() override;

    // The parent must be a custom control; anything else raises EInvalidCast.
    void SetParent(TWinControl *NewParent) override;
    void Invalidate();

    // Paints the part of the control that lies in `Visible` (parent client coordinates, already
    // clipped to the parent); `Cairo` draws in the parent's client coordinates.
    virtual void Paint(cairo_t *Cairo, const TRect &Visible) = 0;

protected:
    TGraphicControl() = default;

    void BoundsChanged(const TRect &Old) override;
    void VisibleChanged() override;
    void CursorChanged() override;

private:
    friend class TCustomControl;
    void Orphan() noexcept;
    TCustomControl *CustomParent() const;
};

// A windowed control that paints itself and its graphic children and routes the pointer events over
// its area: to the holder of the mouse capture if there is one, else to the topmost visible child
// whose rectangle contains the pointer, else to itself. A left press gives the receiver the capture;
// the next release of any button ends it.
class TCustomControl : public TWinControl {
public:
    ~TCustomControl() override;

    int32_t ControlCount() const noexcept { return static_cast<int32_t>(FControls.size()); }
    TGraphicControl *Controls(int32_t Index) const { return FControls.at(static_cast<size_t>(Index)); }
    // The topmost visible child whose rectangle contains the point (client coordinates), or null.
    TGraphicControl *ControlAtPos(int64_t X, int64_t Y) const;

    // Marks a rectangle of the client area for repainting; the part outside the client area is
    // dropped, so any 64-bit rectangle is safe.
    void InvalidateRect(const TRect &Rect);
    // Marks for repainting where moved children were last shown and where they are now. This runs by
    // itself before the next repaint; a child moved several times in between marks only the first
    // and the last of its rectangles.
    void InvalidateMovedControls();
    TRect ClientRect() const noexcept { return {0, 0, Width(), Height()}; }

    // Tells a listening screen reader of a change away from the focus, in one short sentence, once
    // per user action. Nothing shows, and nothing is made unless a screen reader reads the control.
    void Announce(const std::string &Text);

protected:
    TCustomControl();

    // Paints the control's own face under its children, within `Area` (client coordinates).
    virtual void PaintBackground(cairo_t *Cairo, const TRect &Area) = 0;
    void CursorChanged() override;
    // Its accessible reads the name whenever asked: made no earlier than a reader needs it.
    void AccessibleNameChanged() override {}

private:
    friend class TGraphicControl;
    friend class TControlAccessible;
    void InsertControl(TGraphicControl *Child);
    void RemoveControl(TGraphicControl *Child);
    void ChildMoved(TGraphicControl *Child, const TRect &Old);
    void ChildCursorChanged(TGraphicControl *Child);
    static gboolean OnIdleInvalidate(gpointer Self);

    // A pointer event on its way to a control: the receiver and the position in its coordinates.
    struct TRouted {
        TControl *Target = nullptr;
        int32_t X = 0, Y = 0;
        TShiftState Shift = 0;
    };
    // Who receives a pointer event at (X, Y), or null when nobody does.
    TControl *Receiver(int64_t X, int64_t Y) const;
    // Finds the receiver of an event at a position of the window; false when nobody receives it.
    bool Route(gdouble EventX, gdouble EventY, guint State, TRouted &Event) const;
    // Delivers a pointer move at a position of the window to its receiver.
    void PointerMoved(gdouble EventX, gdouble EventY, guint State);
    bool UnderPointer(const TControl *Control) const;
    void ShowCursor(TCursor Cursor);
    // The widget's window: kept from the end of its realization to the start of its unrealization,
    // asked of GTK otherwise (null while the widget has none).
    GdkWindow *AreaWindow() const noexcept { return FWindow ? FWindow : gtk_widget_get_window(Handle()); }

    static void Paint(cairo_t *Cairo, const TRect &Area, gpointer Self);
    static void OnRealizeArea(GtkWidget *Widget, TCustomControl *Self);
    static void OnUnrealizeArea(GtkWidget *Widget, TCustomControl *Self);
    static gboolean OnButtonPress(GtkWidget *Widget, GdkEventButton *Event, TCustomControl *Self);
    static gboolean OnButtonRelease(GtkWidget *Widget, GdkEventButton *Event, TCustomControl *Self);
    static gboolean OnMotion(GtkWidget *Widget, GdkEventMotion *Event, TCustomControl *Self);
    static gboolean OnCrossing(GtkWidget *Widget, GdkEventCrossing *Event, TCustomControl *Self);

    struct Moved {
        TGraphicControl *Control;
        TRect Shown; // where it was before its first move since the last repaint
    };

    std::vector<TGraphicControl *> FControls; // in creation order: painted first to last
    std::vector<Moved> FMoved;
    guint FIdleInvalidate = 0;
    GdkWindow *FWindow = nullptr; // the widget's window while it is realized
    gulong FUnrealizeHandler = 0;
    TControlAccessible *FAccessible = nullptr; // set while an assistive technology reads the control
    // Where the pointer crossed the control's edge during a capture, delivered as a move, until the
    // next pointer event: a move the toolkit reports there as well is the same move.
    struct TCrossing {
        bool Pending = false;
        int64_t X = 0, Y = 0;
    } FCrossing;
};

// The mouse capture: while a control holds it, every pointer event of the program goes to it,
// wherever the pointer is.
TControl *GetCaptureControl() noexcept;
void SetCaptureControl(TControl *Control);
void ReleaseCapture() noexcept;
