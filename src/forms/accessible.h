// What assistive technologies read of a custom control. Windowed controls are read through the
// accessibles that GTK gives their widgets (GTK 2 through its accessibility module, GTK 3 itself); the graphic children of a custom
// control have no widget, so its accessible lists them as objects of their own: images with the name
// and description their controls give, extents as drawn, and notices when they come, go and move.
//
// Nothing here runs unless an assistive technology asks for the control's accessible: without one
// (on GTK 2: without the accessibility modules loaded) the custom control is a plain drawing area.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

class TCustomControl;
class TGraphicControl;

// Gives the widget's accessible that name, where an accessibility module makes accessibles;
// without one, nothing is made.
void SetWidgetAccessibleName(GtkWidget *Widget, const std::string &Name);

// A drawing area whose accessible, when one is asked for, lists the graphic children of `Control`.
GtkWidget *NewCustomControlWidget(TCustomControl *Control);

// The accessible objects of a custom control's graphic children, in the control's painting order.
// It lives as long as the control's accessible; the control tells it of every change.
class TControlAccessible {
public:
    TControlAccessible(AtkObject *Object, TCustomControl *Control);
    ~TControlAccessible();
    TControlAccessible(const TControlAccessible &) = delete;
    TControlAccessible &operator=(const TControlAccessible &) = delete;

    int Count() const noexcept { return static_cast<int>(FChildren.size()); }
    AtkObject *Child(int Index) const;

    // The control has just added `Child` after its other children.
    void ChildInserted(TGraphicControl *Child);
    // `Child` is leaving the control (it is still in the control's list).
    void ChildRemoved(TGraphicControl *Child);
    // The control repaints where `Child` was and is: the notices of its move since the last repaint.
    void ChildMoved(TGraphicControl *Child);
    // The control is going away: its children are gone for the reader.
    void ControlDestroyed();
    // Speaks `Text` through a notification that comes to show (see Announcement in the source).
    void Announce(const std::string &Text);

    TCustomControl *Control() const noexcept { return FControl; }

private:
    void ReleaseChildren();

    AtkObject *FObject;                                       // the control's accessible: owns this
    TCustomControl *FControl;                                 // null once the control is gone
    std::vector<std::pair<TGraphicControl *, AtkObject *>> FChildren; // each object owned here
    AtkObject *FAnnouncement = nullptr; // made on the first announcement, owned here
};
