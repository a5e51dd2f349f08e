// What differs between the two toolkits the component layer stands on, GTK 2 and GTK 3. Each
// concept has one file per toolkit (gtk2/ and gtk3/, the build takes one directory); everything
// else in the layer is written once, against what both have in common.
#pragma once

#include "classes.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Toolkit {

// ---- Application start (start.cpp) --------------------------------------------------------------

// The toolkit's own command-line options, for parsing before the display is opened.
GOptionGroup *OptionGroup();
// Opens the toolkit on an X11 display; false when there is none to open.
bool OpenDisplay(int &Argc, char **&Argv);
// The label of the OK button of message dialogs, as the toolkit's own dialogs show it in the user's
// language.
const char *OkLabel();

// ---- Drawing (drawing.cpp) ----------------------------------------------------------------------

// Called to repaint part of a widget: `Dirty` is in the widget's coordinates, and `Cairo` is
// already clipped to what needs painting. It runs from the toolkit's C code, and raises nothing.
using TPaintCallback = void (*)(cairo_t *Cairo, const TRect &Dirty, gpointer Data) noexcept;
void ConnectPainting(GtkWidget *Widget, TPaintCallback Paint, gpointer Data);

// ---- Pointer (pointer.cpp) ----------------------------------------------------------------------

// Every pointer move reaches the window as an event of its own, none merged into a later one.
void DeliverEveryMotion(GdkWindow *Window);
// Grabs the pointer for `Window`: moves and releases come to it wherever the pointer is, and the
// pointer shows `Cursor`. Called again during the grab, it changes the cursor.
bool GrabPointer(GdkWindow *Window, GdkCursor *Cursor);
// Lets go of the pointer if the grab is still the one for `Window`: another grab of the program's
// (a menu's) may have taken its place.
void UngrabPointer(GdkWindow *Window);
// The pointer's position relative to `Window`.
void PointerPosition(GdkWindow *Window, int &X, int &Y);

// ---- Cursors (cursor.cpp) -----------------------------------------------------------------------

GdkCursor *NewArrowCursor();
// A two-colour cursor from X bitmaps (LSB first, rows padded to bytes): black where `Bits` is set,
// white elsewhere, shown where `Mask` is set.
GdkCursor *NewBitmapCursor(const unsigned char *Bits, const unsigned char *Mask, int Width, int Height, int HotX,
                           int HotY);
void ReleaseCursor(GdkCursor *Cursor);

// ---- Styling and sizes (style.cpp) --------------------------------------------------------------

// A button of a form: sized by the form alone, whatever the theme's padding.
void StyleFormButton(GtkWidget *Button);
// An edit of a form: its width is the form's, however narrow.
void StyleFormEdit(GtkWidget *Entry);
// The height a widget asks for in the current theme and font, its size request included.
int32_t RequestedHeight(GtkWidget *Widget);
// The height a widget needs in the current theme and font, whatever size it was asked to have
// (toolkit.cpp: written once, on RequestedHeight).
int32_t NaturalHeight(GtkWidget *Widget);
// A vertical box without spacing.
GtkWidget *NewVerticalBox();
// Whether the toolkit offers a style for menus.
bool HasMenuStyle(GtkWidget *Menu);
// The order in which Tab visits the children of `Container`; it wraps around at the end.
void SetFocusOrder(GtkWidget *Container, const std::vector<GtkWidget *> &Order);

// The light and dark shades of the theme's buttons, for a raised bevel.
struct TShade {
    double Red, Green, Blue; // 0 to 1
};
struct TBevel {
    TShade Light, Dark;
};
TBevel ButtonBevel(GtkWidget *Widget);

// ---- Buttons (button.cpp) -----------------------------------------------------------------------

// A push button whose size is its size request alone, whatever its caption, the theme and the font
// (a caption that does not fit is clipped inside it), and whose "click" action, as a screen reader
// invokes it, returns before the click runs: a click that opens a modal dialog would otherwise hold
// the reader's call until the dialog closes.
GtkWidget *NewButton();

// ---- Accessibility (accessibility.cpp) ----------------------------------------------------------

// The type of accessible the toolkit gives a plain widget such as a drawing area, to derive the
// accessibles of custom controls from; G_TYPE_INVALID where the toolkit makes no accessibles.
GType WidgetAccessibleType();
// An accessible of `Type` (derived from WidgetAccessibleType) for `Widget`, initialised.
AtkObject *NewWidgetAccessible(GType Type, GtkWidget *Widget);
// Whether the toolkit makes real accessibles for widgets of this type.
bool MakesAccessibles(GType WidgetType);
// An edit whose whole text is selected when it gets the focus other than by a click, reported to a
// screen reader as focused before its selection changes.
void SelectOnKeyboardFocus(GtkWidget *Entry);

// ---- Screen and window manager (screen.cpp) -----------------------------------------------------

// X errors are ignored between these two calls (a window may vanish while it is looked at).
void TrapXErrors();
void UntrapXErrors();
// The first monitor's height, in the pixels that the program's coordinates use.
int32_t MonitorHeight();
// How many device pixels one of the program's pixels is (GDK_SCALE).
int32_t ScaleFactor();
// A widget's own window size in the program's pixels.
void WindowSize(GdkWindow *Window, int32_t &Width, int32_t &Height);
// The geometry of the monitor that the pointer is on, where a centred window is placed.
GdkRectangle PointerMonitor();

// ---- Message dialogs (messagebox.cpp) -----------------------------------------------------------

// The height a shown widget asks for when it is given `Width`.
int32_t HeightForWidth(GtkWidget *Widget, int32_t Width);
// `Child` in a new scrolled window that scrolls it vertically only.
GtkWidget *NewVerticalScroller(GtkWidget *Child);

} // namespace Toolkit
