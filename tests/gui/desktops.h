// A user's own desktop settings for a run of the window tests: the toolkit's theme, and a larger font
// as the toolkit's settings, the display's resources, the user's style sheet or GDK_DPI_SCALE make it.
// A run sets one up before it opens the display, in a home directory of its own, so that nothing of
// the user's (~/.gtkrc-2.0, ~/.config, ~/.themes) reaches it.
#pragma once

#include <string>

// Sets up the desktop named `Name` in the table of desktops.cpp for this process, on the display
// that DISPLAY names. False when the table has no such desktop for this toolkit. `Missing` is what
// the machine lacks for it (a theme or a theme's engine, with the Debian packages that install
// them), or empty.
bool SetUpDesktop(const std::string &Name, std::string &Missing);
// The names of the table's desktops for this toolkit, for a message.
std::string DesktopNames();
