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

    Forms::WidgetPtr FWidget;
};

// The mouse capture. While a control holds it, every pointer event of the program goes to that
// control, wherever the pointer is: the program holds the pointer grabbed.
//
// A capture lasts only while the program holds the pointer. It ends with the next release of a
// button that reaches its holder. However else it ends, the holder is handed the release of the left
// button at the pointer, as if the button had come up there, so that nothing is left half-way in a
// drag that no release will ever end:
// - the pointer is taken away: a menu or a modal dialog of the program, or another grab of the
//   program's, takes it, or the window is unmapped (minimized, or on another workspace);
// - ReleaseCapture, or a new capture, ends it;
// - the holder is destroyed: a graphic control hands the release to the custom control it lay on,
//   a windowed control to nobody.
TControl *GetCaptureControl() noexcept;
// Ends any capture (see above) and gives the capture to `Control`; null gives it to nobody.
void SetCaptureControl(TControl *Control) noexcept;
// Ends the capture, handing its holder the left button's release.
void ReleaseCapture() noexcept;

// ---- For the controls themselves ----

namespace Forms {

// A button's release is on its way to the holder: the capture ends, with no release of its own.
void EndCaptureForRelease() noexcept;
// `Control` is being destroyed: if it holds the capture, the capture ends and `Heir`, if any, gets
// the release; if its window carries the capture's grab, the capture ends with no release.
void CaptureControlDestroyed(TControl *Control, TControl *Heir) noexcept;

} // namespace Forms
