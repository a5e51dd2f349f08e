#include "dialogs.h"

#include "gtkptr.h"
#include "toolkit.h"

#include <algorithm>

namespace Forms {

std::string NormalizeLineBreaks(const std::string &Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        char Byte = Text[I];
        if (Byte == '\r' || Byte == '\n') {
            // Only the opposite character completes a pair, so CR LF CR gives two breaks and LF LF
            // stays two.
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
        // With an explicit length, a NUL counts as invalid too, so ValidEnd stops at either kind
        // of bad byte.
        g_utf8_validate(At, End - At, &ValidEnd);
        Result.append(At, ValidEnd);
        if (ValidEnd == End)
            break;
        Result += "\xef\xbf\xbd";
        // Skips one byte and validates again: for 'a', 0xFF, 'b' this yields 'a', the replacement
        // character, then 'b'.
        At = ValidEnd + 1;
    }
    return Result;
}

// Pango tries the break positions of a line again for the whole run of text that the line ends in:
// a run of tens of thousands of letters without a space took it minutes to wrap. Runs of a few
// hundred bytes, which neighbouring attributes of different values make, wrap at once: every other
// run is spaced out by 1/1024 of a point a letter, which shows nowhere. A word broken at the end of
// a line gets no hyphen: the text is shown as it is.
PangoAttrList *ShortRuns(const std::string &Text) {
    constexpr size_t RunBytes = 256;
    PangoAttrList *Attributes = pango_attr_list_new();
    pango_attr_list_insert(Attributes, pango_attr_insert_hyphens_new(FALSE));
    const char *Start = Text.c_str();
    const char *End = Start + Text.size();
    bool Odd = false;
    for (const char *At = Start; At < End; Odd = !Odd) {
        const char *RunEnd = At + std::min(RunBytes, static_cast<size_t>(End - At));
        while (RunEnd < End && (static_cast<unsigned char>(*RunEnd) & 0xC0) == 0x80) // whole characters
            ++RunEnd;
        PangoAttribute *Spacing = pango_attr_letter_spacing_new(Odd ? 1 : 0);
        Spacing->start_index = static_cast<guint>(At - Start);
        Spacing->end_index = static_cast<guint>(RunEnd - Start);
        pango_attr_list_insert(Attributes, Spacing);
        At = RunEnd;
    }
    return Attributes;
}

GtkWidget *MessageLabel(GtkWidget *Dialog) {
    GtkWidget *Found = nullptr;
    GList *Children = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(Dialog))));
    for (GList *Child = Children; Child && !Found; Child = Child->next)
        if (GTK_IS_LABEL(Child->data))
            Found = GTK_WIDGET(Child->data);
    g_list_free(Children);
    return Found;
}

// Keeps a message dialog inside the monitor it is centred on, whatever the text: the text wraps,
// inside a word too, at most half the monitor wide, and scrolls where it is more than half the
// monitor high. The rest of the dialog (its icon, buttons and frame) fits in the other half.
void FitToMonitor(GtkWidget *Dialog, const std::string &Text) {
    GtkWidget *Label = MessageLabel(Dialog);
    if (!Label)
        return;
    const GdkRectangle Monitor = Toolkit::PointerMonitor();
    gtk_label_set_line_wrap(GTK_LABEL(Label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(Label), PANGO_WRAP_WORD_CHAR);
    PangoAttrList *Attributes = ShortRuns(Text);
    gtk_label_set_attributes(GTK_LABEL(Label), Attributes);
    pango_attr_list_unref(Attributes);

    // As wide as its longest line, up to the bound; GTK's own guess of a width tries many.
    GObjectPtr<PangoLayout> Unwrapped(gtk_widget_create_pango_layout(Label, Text.c_str()));
    int TextWidth = 0, TextHeight = 0;
    pango_layout_get_pixel_size(Unwrapped.get(), &TextWidth, &TextHeight);
    const int32_t Width = std::max(1, std::min(TextWidth, Monitor.width / 2));
    gtk_widget_set_size_request(Label, Width, -1);

    const int32_t MaxHeight = std::max(1, Monitor.height / 2);
    if (Toolkit::HeightForWidth(Label, Width) <= MaxHeight)
        return;
    GtkWidget *Box = gtk_widget_get_parent(Label);
    GtkWidget *Scroller = nullptr;
    {
        const GObjectPtr<GtkWidget> Kept = Referenced(Label); // through its move into the scroller
        gtk_container_remove(GTK_CONTAINER(Box), Label);
        Scroller = Toolkit::NewVerticalScroller(Label);
    }
    gtk_widget_set_size_request(Scroller, -1, MaxHeight);
    gtk_box_pack_start(GTK_BOX(Box), Scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(Box), Scroller, 0);
    gtk_widget_show_all(Scroller);
}

} // namespace

void SetDialogParent(GtkWindow *Window) {
    // The weak pointer of the old window goes first; otherwise its finalization would later null
    // the variable while it holds the new window.
    if (GParent)
        g_object_remove_weak_pointer(G_OBJECT(GParent), reinterpret_cast<gpointer *>(&GParent));
    GParent = Window;
    if (GParent)
        g_object_add_weak_pointer(G_OBJECT(GParent), reinterpret_cast<gpointer *>(&GParent));
}

int RunMessageDialog(GtkMessageType Type, const std::string &Title, const std::string &Text,
                     const std::vector<TDialogButton> &Buttons, int Default) {
    const std::string Shown = DisplayText(Text);
    GtkWidget *Dialog = gtk_message_dialog_new(GParent, GTK_DIALOG_MODAL, Type, GTK_BUTTONS_NONE, "%s", Shown.c_str());
    FitToMonitor(Dialog, Shown);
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
