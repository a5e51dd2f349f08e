#include "dialogs.h"

#include "toolkit.h"

namespace Forms {

std::string NormalizeLineBreaks(const std::string &Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        char Byte = Text[I];
        if (Byte == '\r' || Byte == '\n') {
            char Partner = Byte == '\r' ? '\n' : '\r';
            if (I + 1 < Text.size() && Text[I + 1] == Partner)
                ++I;
            Result += '\n';
        } else {
            Result += Byte;
        }
    }
    return Result;
}

namespace {

GtkWindow *GParent = nullptr; // set to null by GLib when the window is finalized

// Message texts are byte strings; GTK shows UTF-8. Bytes that are not UTF-8, and NUL bytes, are shown
// as the replacement character instead of cutting the text short.
std::string DisplayText(const std::string &Text) {
    std::string Result;
    const char *At = Text.data();
    const char *End = At + Text.size();
    while (At < End) {
        const gchar *ValidEnd = nullptr;
        g_utf8_validate(At, End - At, &ValidEnd);
        Result.append(At, ValidEnd);
        if (ValidEnd == End)
            break;
        Result += "\xef\xbf\xbd";
        At = ValidEnd + 1;
    }
    return Result;
}

} // namespace

void SetDialogParent(GtkWindow *Window) {
    if (GParent)
        g_object_remove_weak_pointer(G_OBJECT(GParent), reinterpret_cast<gpointer *>(&GParent));
    GParent = Window;
    if (GParent)
        g_object_add_weak_pointer(G_OBJECT(GParent), reinterpret_cast<gpointer *>(&GParent));
}

int RunMessageDialog(GtkMessageType Type, const std::string &Title, const std::string &Text,
                     const std::vector<TDialogButton> &Buttons, int Default) {
    GtkWidget *Dialog = gtk_message_dialog_new(GParent, GTK_DIALOG_MODAL, Type, GTK_BUTTONS_NONE, "%s",
                                               DisplayText(Text).c_str());
    gtk_window_set_title(GTK_WINDOW(Dialog), DisplayText(Title).c_str());
    gtk_window_set_position(GTK_WINDOW(Dialog), GTK_WIN_POS_CENTER);
    GtkWidget *DefaultButton = nullptr;
    for (const TDialogButton &Button : Buttons) {
        GtkWidget *Widget = gtk_dialog_add_button(GTK_DIALOG(Dialog), Button.Label.c_str(), Button.Response);
        if (Button.Response == Default)
            DefaultButton = Widget;
    }
    if (DefaultButton) {
        gtk_dialog_set_default_response(GTK_DIALOG(Dialog), Default);
        gtk_widget_grab_focus(DefaultButton);
    }
    int Response = gtk_dialog_run(GTK_DIALOG(Dialog));
    gtk_widget_destroy(Dialog);
    return Response;
}

} // namespace Forms

void ShowMessage(const std::string &Text) {
    Forms::RunMessageDialog(GTK_MESSAGE_INFO, "", Forms::NormalizeLineBreaks(Text),
                            {{Toolkit::OkLabel(), GTK_RESPONSE_OK}}, GTK_RESPONSE_OK);
}
