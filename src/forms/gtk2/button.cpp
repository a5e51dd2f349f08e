// The push button of a form on GTK 2: GTK's own. Its size request replaces what it asks for, and
// GTK 2's accessibility module clicks in an idle callback of its own.
#include "toolkit.h"

GtkWidget *Toolkit::NewButton() { return gtk_button_new_with_label(""); }
