// Helpers for tests that drive the program's window in-process.
#pragma once

#include "application.h"
#include "extctrls.h"
#include "gtkptr.h"
#include "window_facts.h"

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Opens the display for a program that drives the window in-process (the window tests, the save
// helper of the fault tests). Two things that GTK 3 loads as a display opens are left out, since
// these programs read the window through its own objects and use neither:
// - the accessibility bridge, which looks for a screen reader's bus: a test display has none, and
//   the bridge's search starts dbus-launch (tests/e2e runs the program with the bridge and a bus);
// - the probe of the display's GL visuals, which loads Mesa: the program draws with cairo only.
// Both leak inside their libraries on some releases (tests/lsan.supp says which).
inline bool OpenTestDisplay(TApplication &App) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GDK_GL", "disable", TRUE);
    return App.Initialize();
}

// Runs the event loop until nothing is pending, also what X still has to send.
void Pump();
// How long a wait for something to happen may last: a guard against a hang only, since the machine
// may be slow and busy.
constexpr double HangSeconds = 60;
// Runs the event loop until `Done` holds or `Seconds` have passed; returns whether it held.
bool PumpUntil(const std::function<bool()> &Done, double Seconds = HangSeconds);
// Whether a window manager manages the display (one that hands out the focus).
bool WindowManagerRuns();
// Whether the program (or any client) holds the pointer grabbed, as the X server says.
bool PointerGrabbed();

// The top-level GTK dialogs that are open now.
std::vector<GtkWidget *> OpenDialogs();

// What a message dialog showed and how it was answered.
struct SeenDialog {
    std::string Title;
    std::string Text;
    std::vector<std::string> Buttons; // labels, in order
    std::string DefaultButton;        // the label of the button that has the focus and is the default
    GtkMessageType Type = GTK_MESSAGE_OTHER;
    bool Modal = false;
    GtkWindowPosition Position = GTK_WIN_POS_NONE;
    GtkWindow *TransientFor = nullptr;
    // Where it was on the screen, in root coordinates: its window manager's frame, the monitor that
    // frame's middle is on, and its buttons, in the order of Buttons.
    GdkRectangle Frame{}, Monitor{};
    std::vector<GdkRectangle> ButtonAreas;
    // What its message label held and where the label lay on the screen; how many lines it showed,
    // the widest line's width and the height of them all; whether it lay in a scrolled window.
    std::string Shown;
    GdkRectangle LabelArea{};
    int Lines = 0, WidestLine = 0, LinesHeight = 0;
    bool Scrolled = false;
};

// While it lives, the next message dialog that is shown is read into `Seen` and answered with
// `Response`; `Count` counts the dialogs answered.
class DialogAnswer {
public:
    DialogAnswer(int Response, SeenDialog *Seen = nullptr, int *Count = nullptr);
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer &) = delete;
    DialogAnswer &operator=(const DialogAnswer &) = delete;

private:
    static gboolean Poll(gpointer Self);
    static constexpr int PollMs = 10;
    static constexpr int HangPolls = static_cast<int>(HangSeconds * 1000 / PollMs);
    int FResponse;
    SeenDialog *FSeen;
    int *FCount;
    int FWaited = 0;
    guint FSource = 0;
};

// While it lives, the current directory is a fresh directory of its own, removed afterwards with all
// it holds.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    const std::string &Path() const noexcept { return FPath; }

private:
    std::string FHome, FPath;
};

// Shows a form and waits until X has mapped it, the window manager has given it the focus, and it
// has painted itself.
void ShowAndWait(TForm &Form);

// The X window id of a GDK window. (X11's headers define names such as Button1 as macros, so tests
// that use the window's controls by name do not include them.)
unsigned long XidOf(GdkWindow *Window);

// Where GTK placed a widget in its window.
GtkAllocation AllocationOf(GtkWidget *Widget);

// Paints a widget's window now, synchronously, and waits until X has the pixels.
void PaintNow(GtkWidget *Widget);

// The label of a dialog's OK button in the user's language, read from the toolkit's catalogue:
// GTK 2's stock label or GTK 3's "_OK" (2 or 3), without mnemonic marks.
std::string TranslatedOk(int Major = GTK_MAJOR_VERSION);

// ---- What differs between GTK 2 and GTK 3 (gtk2_util.cpp, gtk3_util.cpp) ----

// The geometry of the monitor that a point of the screen is on.
GdkRectangle MonitorAt(int X, int Y);

// The buttons of a dialog's button row, in any order.
std::vector<GtkWidget *> DialogButtons(GtkWidget *Dialog);
// A button's label as shown, without mnemonic marks.
std::string ButtonLabel(GtkWidget *Button);
// Paints a widget's window now, synchronously.
void RepaintNow(GtkWidget *Widget);
// The pixels of a window's area at (0, 0), `Width` x `Height` of the program's pixels, as shown.
GdkPixbuf *WindowPixels(GdkWindow *Window, int Width, int Height);
// The bounding box of what a window has marked for repainting; false when nothing is marked.
bool PendingRepaint(GdkWindow *Window, GdkRectangle &Box);
// Takes away what a window has marked for repainting: true if it is exactly the union of `Expected`
// (nothing, when `Expected` is empty).
bool TakePendingRepaint(GdkWindow *Window, const std::vector<GdkRectangle> &Expected);
// A key or a button pressed or released at (X, Y) of a window, as X delivers it.
void SimulateKey(GdkWindow *Window, gint X, gint Y, guint Key, GdkModifierType Modifiers, GdkEventType Type);
void SimulateButton(GdkWindow *Window, gint X, gint Y, guint Button, GdkModifierType Modifiers, GdkEventType Type);
// The pointer device, for synthetic events.
GdkDevice *PointerDevice();
// Gives a synthetic crossing event the pointer device, where the toolkit's crossings carry one.
void SetCrossingDevice(GdkEvent *Crossing);
// Where a press into an edit's text goes: the window and the position of the text's (X, Y) in it.
GdkWindow *EditTextWindow(GtkWidget *Entry, int &X, int &Y);
// The pixels of the screen's area at (X, Y), `Width` x `Height`, as the X server shows it.
GdkPixbuf *ScreenPixels(int X, int Y, int Width, int Height);
// Where GTK 2 loads theme engines from; empty on GTK 3, which has none.
std::string ThemeEngineDir();

// The colours of the room panel and of a tile, as pixels show them: 0xRRGGBB.
constexpr uint32_t Green = uint32_t{Panel1Red} << 16 | uint32_t{Panel1Green} << 8 | uint32_t{Panel1Blue};
constexpr uint32_t Black = 0x000000;

// What the panel shows now, painted first: pixels as 0xRRGGBB.
class PanelPixels {
public:
    explicit PanelPixels(TPanel &Panel);
    // What the screen shows where the panel lies, with whatever is drawn over it.
    static PanelPixels OnScreen(TPanel &Panel);
    // Other pixels, read the same way: the pixbuf is taken over.
    explicit PanelPixels(GdkPixbuf *Pixbuf) : FPixbuf(Pixbuf) {}
    uint32_t At(int X, int Y) const;
    // How many pixels of a rectangle have the colour.
    int Count(int X0, int Y0, int X1, int Y1, uint32_t Rgb) const;

private:
    Forms::GObjectPtr<GdkPixbuf> FPixbuf;
};
