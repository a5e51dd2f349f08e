// Message boxes.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// Shows `Text` in a modal information dialog with an empty title and one button, OK, and returns when
// the dialog is closed. Every line ending (CR, LF, CR LF or LF CR) becomes one line break; the text is
// shown literally.
void ShowMessage(const std::string &Text);

namespace Forms {

struct TDialogButton {
    std::string Label; // a stock id such as GTK_STOCK_OK, or a plain label
    int Response;
};

// The window that message dialogs are kept above (the application's main form), or null. The
// dialogs forget it when it is destroyed.
void SetDialogParent(GtkWindow *Window);

// Runs a modal message dialog, centred on the screen and kept above the dialog parent, and returns
// the response: that of the button chosen, or GTK_RESPONSE_DELETE_EVENT when the dialog
// was closed otherwise (Escape, the window manager). `Default` is the response of the button that
// has the focus and that Enter chooses.
int RunMessageDialog(GtkMessageType Type, const std::string &Title, const std::string &Text,
                     const std::vector<TDialogButton> &Buttons, int Default);

// `Text` with each CR, LF, CR LF and LF CR turned into one LF.
std::string NormalizeLineBreaks(const std::string &Text);

} // namespace Forms
