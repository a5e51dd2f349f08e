/*
 * Lets test code run the GTK event loop, wait for conditions, paint and read windows, and answer
 * dialogs from within the tested process. Waiting rests on PumpUntil, which turns the loop through
 * Pump; painting rests on PaintNow, which the pixel readers call before they copy anything.
 * DialogAnswer works from a GLib timeout instead, so it can act while a modal dialog runs its own
 * loop. The default display must be open before any of the window helpers is used.
 */
#include "gui_util.h"

#include <gdk/gdkx.h>
#include <libintl.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

void Pump() {
    gdk_display_flush(gdk_display_get_default());
    // Waits until the server has carried out the requests sent so far, so that the events they
    // cause have arrived before the loop looks for pending ones.
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Asks the X server itself: GDK counts a grab as over only once it has read an event sent after the
// ungrab, which may never come in a test. A second client's grab fails while any client holds the
// pointer; the program's requests are all carried out before it asks.
bool PointerGrabbed() {
    GdkDisplay *Display = gdk_display_get_default();
    gdk_display_sync(Display);
    ::Display *Other = XOpenDisplay(gdk_display_get_name(Display));
    if (!Other)
        return false;
    const int Result = XGrabPointer(Other, DefaultRootWindow(Other), False, 0, GrabModeAsync, GrabModeAsync, None,
                                    None, CurrentTime);
    // Success means that this probe now holds the pointer itself, so it lets go at once.
    if (Result == GrabSuccess)
        XUngrabPointer(Other, CurrentTime);
    XCloseDisplay(Other);
    return Result == AlreadyGrabbed;
}

bool WindowManagerRuns() {
    // Asks for a hint that a running window manager announces on the root window; with no manager
    // the answer is false.
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

bool PumpUntil(const std::function<bool()> &Done, double Seconds) {
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    // Done is tested before the deadline and before the first turn of the loop: a condition that
    // already holds returns true at once, even with Seconds at 0.
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        Pump();
        g_usleep(2000);
    }
    return true;
}

std::vector<GtkWidget *> OpenDialogs() {
    std::vector<GtkWidget *> Dialogs;
    GList *Toplevels = gtk_window_list_toplevels();
    for (GList *Item = Toplevels; Item; Item = Item->next)
        if (GTK_IS_DIALOG(Item->data) && gtk_widget_get_visible(GTK_WIDGET(Item->data)))
            Dialogs.push_back(GTK_WIDGET(Item->data));
    // Only the list is freed: GTK keeps the windows, and the returned pointers hold no reference.
    g_list_free(Toplevels);
    return Dialogs;
}

std::string TranslatedOk(int Major) {
    const char *Domain = Major == 2 ? "gtk20" : "gtk30";
    bind_textdomain_codeset(Domain, "UTF-8");
    // GTK 2 files the text under the context "Stock label", GTK 3 under none. Without a
    // translation gettext gives back "_OK", which ends as "OK".
    std::string Label = Major == 2 ? g_dpgettext2(Domain, "Stock label", "_OK") : g_dgettext(Domain, "_OK");
    std::erase(Label, '_');
    return Label;
}

namespace {

// A widget at (20, 30) of a toplevel whose window starts at (100, 200) of the screen gives (120,
// 230). The toplevel must be realized, since its GDK window is asked.
GdkRectangle ScreenArea(GtkWidget *Widget, GtkWidget *Toplevel) {
    GtkAllocation Area = AllocationOf(Widget);
    gint X = 0, Y = 0, RootX = 0, RootY = 0;
    gtk_widget_translate_coordinates(Widget, Toplevel, 0, 0, &X, &Y);
    gdk_window_get_origin(gtk_widget_get_window(Toplevel), &RootX, &RootY);
    return {RootX + X, RootY + Y, Area.width, Area.height};
}

void FindMessageLabel(GtkWidget *Widget, gpointer Data) {
    auto **Found = static_cast<GtkWidget **>(Data);
    // A walk with gtk_container_forall cannot be stopped early, so once a label is found the
    // remaining calls return here. Button captions are labels too and must not be taken for the
    // message.
    if (*Found || GTK_IS_BUTTON(Widget) || !gtk_widget_get_visible(Widget))
        return;
    if (GTK_IS_LABEL(Widget) && *gtk_label_get_text(GTK_LABEL(Widget)))
        *Found = Widget;
    else if (GTK_IS_CONTAINER(Widget))
        gtk_container_forall(GTK_CONTAINER(Widget), FindMessageLabel, Data);
}

void ReadPlace(GtkWidget *Dialog, const std::vector<GtkWidget *> &Buttons, SeenDialog &Seen) {
    gdk_window_get_frame_extents(gtk_widget_get_window(Dialog), &Seen.Frame);
    Seen.Monitor = MonitorAt(Seen.Frame.x + Seen.Frame.width / 2, Seen.Frame.y + Seen.Frame.height / 2);
    for (GtkWidget *Button : Buttons)
        Seen.ButtonAreas.push_back(ScreenArea(Button, Dialog));
    GtkWidget *Label = nullptr;
    gtk_container_forall(GTK_CONTAINER(Dialog), FindMessageLabel, &Label);
    if (!Label)
        return;
    Seen.Shown = gtk_label_get_text(GTK_LABEL(Label));
    Seen.LabelArea = ScreenArea(Label, Dialog);
    PangoLayout *Layout = gtk_label_get_layout(GTK_LABEL(Label));
    Seen.Lines = pango_layout_get_line_count(Layout);
    pango_layout_get_pixel_size(Layout, nullptr, &Seen.LinesHeight);
    for (int I = 0; I < Seen.Lines; ++I) {
        PangoRectangle Logical{};
        pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(Layout, I), nullptr, &Logical);
        Seen.WidestLine = std::max(Seen.WidestLine, Logical.width);
    }
    // Climbs from the label to the dialog; one scrolled window on the way is enough.
    for (GtkWidget *Up = gtk_widget_get_parent(Label); Up && Up != Dialog; Up = gtk_widget_get_parent(Up))
        Seen.Scrolled = Seen.Scrolled || GTK_IS_SCROLLED_WINDOW(Up);
}

void Read(GtkWidget *Dialog, SeenDialog &Seen) {
    // Clears what an earlier dialog left, since the lists below are only appended to.
    Seen = {};
    const gchar *Title = gtk_window_get_title(GTK_WINDOW(Dialog));
    Seen.Title = Title ? Title : "";
    gchar *Text = nullptr;
    // Both properties belong to GtkMessageDialog. The text comes as a copy, which is freed below.
    g_object_get(Dialog, "text", &Text, "message-type", &Seen.Type, nullptr);
    Seen.Text = Text ? Text : "";
    g_free(Text);
    Seen.Modal = gtk_window_get_modal(GTK_WINDOW(Dialog));
    g_object_get(Dialog, "window-position", &Seen.Position, nullptr);
    Seen.TransientFor = gtk_window_get_transient_for(GTK_WINDOW(Dialog));
    std::vector<GtkWidget *> Buttons = DialogButtons(Dialog);
    // In the order in which they appear, left to right.
    const auto LeftOf = [](GtkWidget *Button) {
        GtkAllocation Area{};
        gtk_widget_get_allocation(Button, &Area);
        return Area.x;
    };
    std::sort(Buttons.begin(), Buttons.end(), [&](GtkWidget *A, GtkWidget *B) { return LeftOf(A) < LeftOf(B); });
    for (GtkWidget *Button : Buttons) {
        Seen.Buttons.push_back(ButtonLabel(Button));
        if (gtk_widget_is_focus(Button) && gtk_widget_has_default(Button))
            Seen.DefaultButton = Seen.Buttons.back();
    }
    // Passes the sorted buttons, so that ButtonAreas[I] belongs to Buttons[I].
    ReadPlace(Dialog, Buttons, Seen);
}

} // namespace

// The timer starts here and keeps a pointer to this object, so the object must stay at its
// address; copying is deleted.
DialogAnswer::DialogAnswer(int Response, SeenDialog *Seen, int *Count)
    : FResponse(Response), FSeen(Seen), FCount(Count), FSource(g_timeout_add(PollMs, Poll, this)) {}

DialogAnswer::~DialogAnswer() {
    // Zero means that Poll has ended its own source, which must not be removed a second time.
    if (FSource)
        g_source_remove(FSource);
}

// TRUE keeps the timer going, FALSE ends it, so one object answers one dialog. It takes the last
// of the open dialogs, once that is mapped.
gboolean DialogAnswer::Poll(gpointer Data) {
    auto *Self = static_cast<DialogAnswer *>(Data);
    auto Dialogs = OpenDialogs();
    if (Dialogs.empty() || !gtk_widget_get_mapped(Dialogs.back()))
        return TRUE; // not yet
    GtkWidget *Dialog = Dialogs.back();
    // A window manager gives the dialog the focus; without one it never comes. A busy machine may
    // take long: only a hang ends the wait.
    if (!gtk_window_is_active(GTK_WINDOW(Dialog)) && WindowManagerRuns() && ++Self->FWaited < HangPolls)
        return TRUE;
    if (Self->FSeen)
        Read(Dialog, *Self->FSeen);
    if (Self->FCount)
        ++*Self->FCount;
    // Cleared before the response, whose handlers may run any code, even the destructor. Self is
    // not used after that call, and the dialog was read before it because the response may destroy
    // it.
    Self->FSource = 0;
    gtk_dialog_response(GTK_DIALOG(Dialog), Self->FResponse);
    return FALSE;
}

unsigned long XidOf(GdkWindow *Window) { return GDK_WINDOW_XID(Window); }

GtkAllocation AllocationOf(GtkWidget *Widget) {
    GtkAllocation Area{};
    gtk_widget_get_allocation(Widget, &Area);
    return Area;
}

void PaintNow(GtkWidget *Widget) {
    // Lets pending resizes and events settle first, so that the repaint shows the final layout.
    Pump();
    RepaintNow(Widget);
    gdk_display_flush(gdk_display_get_default());
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
}

void ShowAndWait(TForm &Form) {
    Form.Show();
    GtkWidget *Window = Form.Handle();
    gtk_window_present(GTK_WINDOW(Window));
    // The GDK window is null until the form is realized, hence the test of Own. The result is
    // dropped: after HangSeconds the function goes on.
    PumpUntil([Window] {
        GdkWindow *Own = gtk_widget_get_window(Window);
        return Own && !(gdk_window_get_state(Own) & GDK_WINDOW_STATE_WITHDRAWN) && gdk_window_is_viewable(Own);
    });
    // Without a window manager the form might never become active, and the wait would last its
    // full 60 seconds.
    if (WindowManagerRuns())
        PumpUntil([Window] { return gtk_window_is_active(GTK_WINDOW(Window)); });
    PaintNow(Window);
    Pump();
}

PanelPixels::PanelPixels(TPanel &Panel) {
    PaintNow(Panel.Handle());
    FPixbuf.reset(WindowPixels(gtk_widget_get_window(Panel.Handle()), Panel.Width(), Panel.Height()));
}

PanelPixels PanelPixels::OnScreen(TPanel &Panel) {
    // Paints the whole toplevel, not just the panel, then reads from the root window, so that
    // whatever covers the panel is in the picture.
    PaintNow(gtk_widget_get_toplevel(Panel.Handle()));
    gint X = 0, Y = 0;
    gdk_window_get_origin(gtk_widget_get_window(Panel.Handle()), &X, &Y);
    return PanelPixels(ScreenPixels(X, Y, Panel.Width(), Panel.Height()));
}

uint32_t PanelPixels::At(int X, int Y) const {
    // Rows may be padded, so the rowstride counts, not width times channels: with 3 channels and a
    // rowstride of 2232, pixel (2, 1) starts at byte 2238. X and Y must lie inside the pixbuf.
    const guchar *P = gdk_pixbuf_get_pixels(FPixbuf.get()) + Y * gdk_pixbuf_get_rowstride(FPixbuf.get()) +
                      X * gdk_pixbuf_get_n_channels(FPixbuf.get());
    return uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2];
}

// X1 and Y1 are excluded: (0, 0, 10, 10) looks at 100 pixels.
int PanelPixels::Count(int X0, int Y0, int X1, int Y1, uint32_t Rgb) const {
    int N = 0;
    for (int Y = Y0; Y < Y1; ++Y)
        for (int X = X0; X < X1; ++X)
            N += At(X, Y) == Rgb;
    return N;
}

ScratchDirectory::ScratchDirectory() : FHome(std::filesystem::current_path()) {
    // A writable array, since mkdtemp puts the name it chose in place of the X's.
    char Template[] = "/tmp/roomlayout-test-XXXXXX";
    if (!mkdtemp(Template))
        throw std::runtime_error("no scratch directory");
    FPath = Template;
    std::filesystem::current_path(FPath);
}

ScratchDirectory::~ScratchDirectory() {
    // Goes back first, so that the process does not stand in a directory being deleted.
    std::filesystem::current_path(FHome);
    std::filesystem::remove_all(FPath);
}
