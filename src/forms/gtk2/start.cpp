#include "toolkit.h"

GOptionGroup *Toolkit::OptionGroup() { return gtk_get_option_group(FALSE); }

bool Toolkit::OpenDisplay(int &Argc, char **&Argv) { return gtk_init_check(&Argc, &Argv); }

// The stock button, which GTK 2 labels in the user's language.
const char *Toolkit::OkLabel() { return GTK_STOCK_OK; }
