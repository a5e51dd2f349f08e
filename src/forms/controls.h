// Controls: the visual components of a form. Windowed controls (TWinControl) wrap a GTK widget of
// their own; graphic controls have no window: the custom control that is their parent paints them
// and routes the pointer events over them (customcontrol.h). One control at a time may hold the
// mouse capture.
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
    void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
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

private:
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

// The mouse capture: while a control holds it, every pointer event of the program goes to it,
// wherever the pointer is.
TControl *GetCaptureControl() noexcept;
void SetCaptureControl(TControl *Control);
void ReleaseCapture() noexcept;
