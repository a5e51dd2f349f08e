#include "toolkit.h"

GOptionGroup *Toolkit::OptionGroup() { return gtk_get_option_group(FALSE); }

// The window's geometry, the work area and the window manager's frame are X11's: GDK speaks X11
// only, through XWayland on a Wayland desktop.
bool Toolkit::OpenDisplay(int &Argc, char **&Argv) {
    gdk_set_allowed_backends("x11");
    return gtk_init_check(&Argc, &Argv);
}

// GTK 3 has no stock buttons: its own dialogs label OK with their translation of "_OK".
const char *Toolkit::OkLabel() { return g_dgettext("gtk30", "_OK"); }
