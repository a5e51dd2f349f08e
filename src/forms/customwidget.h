// The widget of a custom control: a drawing area that knows its control. When an assistive
// technology first asks for its accessible, the accessible maker makes one (accessibility sets it,
// see accessible.h); without a maker, or where it makes none, the widget has the toolkit's own.
#pragma once

#include <gtk/gtk.h>

class TCustomControl;

namespace Forms {

GtkWidget *NewCustomControlWidget(TCustomControl *Control);
// The control whose widget `Widget` is.
TCustomControl *CustomControlOf(GtkWidget *Widget);

// Makes the accessible of a custom control's widget, or returns null to leave it to the toolkit.
using TAccessibleMaker = AtkObject *(*)(GtkWidget *Widget);
void SetAccessibleMaker(TAccessibleMaker Maker);

} // namespace Forms
