// What assistive technologies read of custom controls. Windowed controls are read through the
// accessibles that the toolkit gives their widgets (GTK 2 through its accessibility module, GTK 3
// itself); the graphic children of a custom control have no widget, so its accessible lists them as
// objects of their own: images with the name and description their controls give, extents as
// drawn, and notices when they come, go and move.
//
// Nothing here runs unless an assistive technology asks for a custom control's accessible: without
// one (on GTK 2: without the accessibility modules loaded) the custom control is a plain drawing
// area.
#pragma once

namespace Forms {

// From now on, a custom control's widget asked for its accessible gets one that lists the control's
// graphic children.
void ReadCustomControlsAloud();

} // namespace Forms
