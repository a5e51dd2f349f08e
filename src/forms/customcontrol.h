// The custom control and the graphic controls it holds. A graphic control has no window of its own:
// the custom control that is its parent paints it and routes the pointer events over it.
#pragma once

#include "controls.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

class TCustomControl;
class TGraphicControl;

namespace Forms {

// What an assistive technology reads of a custom control's graphic children. While it is the
// control's reader, the control tells it of every change of its children and hands it the
// announcements.
class TControlReader {
public:
    // The control has just added `Child` after its other children.
    virtual void ChildInserted(TGraphicControl *Child) = 0;
    // `Child` is leaving the control (it is still in the control's list).
    virtual void ChildRemoved(TGraphicControl *Child) = 0;
    // The control repaints where `Child` was and is: the notices of its move since the last repaint.
    virtual void ChildMoved(TGraphicControl *Child) = 0;
    // The control is going away; it has no reader from now on.
    virtual void ControlDestroyed() = 0;
    // Speaks `Text`, one short sentence about a change away from the focus.
    virtual void Announce(const std::string &Text) = 0;

protected:
    ~TControlReader() = default;
};

} // namespace Forms

// A control without a window of its own, drawn by its parent.
class TGraphicControl : public TControl {
public:
    ~TGraphicControl() override;

    // The parent must be a custom control; anything else raises EInvalidCast.
    void SetParent(TWinControl *NewParent) override;
    void Invalidate();

    // Paints the part of the control that lies in `Visible` (parent client coordinates, already
    // clipped to the parent); `Cairo` draws in the parent's client coordinates. The repaint runs
    // outside the dispatcher, from the toolkit: it raises nothing.
    virtual void Paint(cairo_t *Cairo, const TRect &Visible) noexcept = 0;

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
    void InvalidateMovedControls() noexcept;
    TRect ClientRect() const noexcept { return {0, 0, Width(), Height()}; }

    // Tells a listening screen reader of a change away from the focus, in one short sentence, once
    // per user action. Nothing shows, and nothing is made unless a screen reader reads the control.
    void Announce(const std::string &Text);

    // The reader of the children, while an assistive technology reads the control; null otherwise.
    void SetReader(Forms::TControlReader *Reader) noexcept { FReader = Reader; }

protected:
    TCustomControl();

    // Paints the control's own face under its children, within `Area` (client coordinates); raises
    // nothing, as Paint.
    virtual void PaintBackground(cairo_t *Cairo, const TRect &Area) noexcept = 0;
    void CursorChanged() override;
    // Its accessible reads the name whenever asked: made no earlier than a reader needs it.
    void AccessibleNameChanged() override {}

private:
    friend class TGraphicControl;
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

    static void Paint(cairo_t *Cairo, const TRect &Area, gpointer Self) noexcept;
    static gboolean OnButtonPress(GtkWidget *Widget, GdkEventButton *Event, TCustomControl *Self);
    static gboolean OnButtonRelease(GtkWidget *Widget, GdkEventButton *Event, TCustomControl *Self);
    static gboolean OnMotion(GtkWidget *Widget, GdkEventMotion *Event, TCustomControl *Self);
    static gboolean OnCrossing(GtkWidget *Widget, GdkEventCrossing *Event, TCustomControl *Self);

    // A child moved since the last repaint, once however often it moved.
    struct Moved {
        TGraphicControl *Control;
        TRect Shown; // where it was before its first move since the last repaint
    };
    std::vector<Moved>::iterator FindMoved(const TGraphicControl *Child);

    std::vector<TGraphicControl *> FControls; // in creation order: painted first to last
    std::vector<Moved> FMoved;
    guint FIdleInvalidate = 0;
    Forms::TControlReader *FReader = nullptr;
    // Where the pointer crossed the control's edge during a capture, delivered as a move, until the
    // next pointer event: a move the toolkit reports there as well is the same move.
    struct TCrossing {
        bool Pending = false;
        int64_t X = 0, Y = 0;
    } FCrossing;
};

