#include "sysmetrics.h"

#include "gtkptr.h"
#include "toolkit.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct TFrameMetrics {
    bool CaptionKnown = false; // a positive title bar height was measured and is kept
    int32_t Caption = 30;
    int32_t Border = 4;
};

TFrameMetrics &Frame() {
    static TFrameMetrics Metrics;
    return Metrics;
}

Display *XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The child of the root window that holds `Window`: the window manager's frame, or the window.
::Window TopAncestor(::Window Window) {
    Display *D = XDisplay();
    for (;;) {
        ::Window Root = 0, Parent = 0, *Children = nullptr;
        unsigned Count = 0;
        if (!XQueryTree(D, Window, &Root, &Parent, &Children, &Count))
            return Window;
        if (Children)
            XFree(Children);
        if (Parent == Root || Parent == 0)
            return Window;
        Window = Parent;
    }
}

// The program's visible decorated top-level windows, frontmost first.
std::vector<GtkWindow *> FramedWindowsFrontToBack() {
    std::vector<std::pair<int, GtkWindow *>> Ranked;
    Display *D = XDisplay();
    ::Window Root = 0, Parent = 0, *Stack = nullptr;
    unsigned Count = 0;
    if (!XQueryTree(D, DefaultRootWindow(D), &Root, &Parent, &Stack, &Count))
        return {};
    GList *Toplevels = gtk_window_list_toplevels();
    for (GList *Item = Toplevels; Item; Item = Item->next) {
        GtkWindow *Window = GTK_WINDOW(Item->data);
        GtkWidget *Widget = GTK_WIDGET(Window);
        GdkWindow *Own = gtk_widget_get_window(Widget);
        if (!gtk_widget_get_visible(Widget) || !Own || !gdk_window_is_viewable(Own) ||
            !gtk_window_get_decorated(Window) || gtk_window_get_window_type(Window) != GTK_WINDOW_TOPLEVEL)
            continue;
        ::Window Top = TopAncestor(GDK_WINDOW_XID(Own));
        // XQueryTree lists the root's children bottom to top.
        auto At = std::find(Stack, Stack + Count, Top);
        Ranked.emplace_back(static_cast<int>(At - Stack), Window);
    }
    g_list_free(Toplevels);
    if (Stack)
        XFree(Stack);
    std::sort(Ranked.begin(), Ranked.end(), [](const auto &A, const auto &B) { return A.first > B.first; });
    std::vector<GtkWindow *> Windows;
    for (const auto &Entry : Ranked)
        Windows.push_back(Entry.second);
    return Windows;
}

int32_t CaptionHeight() {
    TFrameMetrics &M = Frame();
    if (M.CaptionKnown)
        return M.Caption;
    // A window can vanish while its tree is walked; such an X error is no reason to stop.
    Toolkit::TrapXErrors();
    auto Windows = FramedWindowsFrontToBack();
    Toolkit::UntrapXErrors();
    if (Windows.empty())
        return 30;
    GdkWindow *Window = gtk_widget_get_window(GTK_WIDGET(Windows.front()));
    GdkRectangle Outer{};
    gdk_window_get_frame_extents(Window, &Outer);
    int32_t Width = 0, Height = 0;
    Toolkit::WindowSize(Window, Width, Height);
    const int32_t Caption = Outer.height - Height - 1;
    M.Border = std::max(0, (Outer.width - Width) / 2);
    if (Caption > 0) {
        M.Caption = Caption;
        M.CaptionKnown = true;
    }
    return Caption;
}

int32_t MonitorHeight() { return Toolkit::MonitorHeight(); }

int32_t WorkAreaHeight() {
    Display *D = XDisplay();
    // Without a window manager the atom may not even exist; asking with None would be an X error.
    const Atom WorkArea = XInternAtom(D, "_NET_WORKAREA", True);
    if (WorkArea == None)
        return MonitorHeight();
    Atom Type = None;
    int Format = 0;
    unsigned long Items = 0, After = 0;
    unsigned char *Data = nullptr;
    int32_t Height = MonitorHeight();
    Toolkit::TrapXErrors();
    if (XGetWindowProperty(D, DefaultRootWindow(D), WorkArea, 0, 4, False, XA_CARDINAL, &Type, &Format, &Items,
                           &After, &Data) == Success &&
        Type == XA_CARDINAL && Format == 32 && Items >= 4)
        // 32-bit items come as longs, in device pixels.
        Height = static_cast<int32_t>(reinterpret_cast<unsigned long *>(Data)[3] / Toolkit::ScaleFactor());
    Toolkit::UntrapXErrors();
    if (Data)
        XFree(Data);
    return Height;
}

// A menu holding one item over an empty menu bar, as the theme asks for them, plus the border.
int32_t MenuHeight() {
    Forms::WidgetPtr Menu(gtk_menu_new());
    GtkWidget *Item = gtk_menu_item_new_with_label("X");
    gtk_menu_shell_append(GTK_MENU_SHELL(Menu.get()), Item);
    gtk_widget_show(Item);
    Forms::WidgetPtr Bar(gtk_menu_bar_new());
    if (!Toolkit::HasMenuStyle(Menu.get()))
        return 24 + Frame().Border;
    return Toolkit::NaturalHeight(Menu.get()) + Toolkit::NaturalHeight(Bar.get()) + Frame().Border;
}

} // namespace

int32_t GetSystemMetrics(int32_t Index) {
    switch (Index) {
    case SM_CYCAPTION: return CaptionHeight();
    case SM_CYBORDER: return Frame().Border;
    case SM_CYFULLSCREEN:
    case SM_CYSCREEN: return MonitorHeight();
    case SM_CYMAXIMIZED: return WorkAreaHeight();
    case SM_CYMENU: return MenuHeight();
    default: return 0;
    }
}
