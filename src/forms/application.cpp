#include "application.h"

#include "accessible.h"
#include "bytes.h"
#include "dialogs.h"
#include "dispatch.h"
#include "gtkptr.h"
#include "stacktrace.h"
#include "toolkit.h"

#include <cstdio>
#include <cstdlib>

// The layer's classes are global; what they are built of is in Forms.
using namespace Forms;

TApplication *Application = nullptr;

namespace {

std::string TitleFromPath(const char *Path) {
    std::string Name(Base::FileNameOf(Path ? Path : ""));
    if (auto Dot = Name.rfind('.'); Dot != std::string::npos && Dot > 0)
        Name.erase(Dot);
    return Name;
}

void WriteLine(const std::string &Line) {
    std::fwrite(Line.data(), 1, Line.size(), stdout);
    std::fputc('\n', stdout);
}

// _Exit runs no destructors or atexit handlers and need not flush stdio, so the log is flushed
// first.
[[noreturn]] void EndAtOnce() {
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

TApplication::TApplication(int &Argc, char **&Argv)
    : FArgc(Argc), FArgv(Argv), FTitle(TitleFromPath(Argc > 0 ? Argv[0] : nullptr)) {
    Application = this;
    SetErrorReporter([this](const std::string &Message, const std::vector<void *> &Frames) {
        HandleException(Message, Frames);
    });
}

TApplication::~TApplication() {
    // Forms go one at a time from the back, while Application and the error reporter are still in
    // place.
    while (!FForms.empty())
        FForms.pop_back();
    FMainForm = nullptr;
    if (Application == this) {
        Application = nullptr;
        // The reporter captures this object and must not outlive it.
        SetErrorReporter(nullptr);
    }
}

bool TApplication::ParseCommandLine(const GOptionEntry *Options, const char *Usage, const char *Description,
                                    std::string &Error) {
    OptionContextPtr Context(g_option_context_new(Usage));
    g_option_context_set_description(Context.get(), Description);
    // The toolkit's options; the display is opened later, by Initialize.
    g_option_context_add_group(Context.get(), Toolkit::OptionGroup());
    if (Options)
        g_option_context_add_main_entries(Context.get(), Options, nullptr);
    GError *Raw = nullptr;
    if (g_option_context_parse(Context.get(), &FArgc, &FArgv, &Raw))
        return true;
    ErrorPtr Failure(Raw);
    Error = Failure ? Failure->message : "the command line cannot be read";
    return false;
}

bool TApplication::Initialize() {
    if (!Toolkit::OpenDisplay(FArgc, FArgv))
        return false;
    ReadCustomControlsAloud();
    return true;
}

void TApplication::BecomeMainForm(TForm *Form) {
    FMainForm = Form;
    Form->SetCloseAction([this] { Terminate(); });
    SetDialogParent(Form->Window());
}

void TApplication::SetIcon(const std::vector<TIconImage> &Images) {
    std::vector<GObjectPtr<GdkPixbuf>> Icons;
    GList *List = nullptr;
    for (const TIconImage &Image : Images) {
        // The pixbuf uses the Rgba bytes without copying them, so they must stay valid as long as
        // GTK keeps the icons. Rows are Size * 4 bytes, 64 for a 16-pixel image.
        Icons.emplace_back(gdk_pixbuf_new_from_data(Image.Rgba, GDK_COLORSPACE_RGB, TRUE, 8, Image.Size, Image.Size,
                                                    Image.Size * 4, nullptr, nullptr));
        List = g_list_append(List, Icons.back().get());
    }
    gtk_window_set_default_icon_list(List); // takes references of its own
    g_list_free(List);
}

void TApplication::Run() {
    if (FMainForm)
        FMainForm->Show();
    // Terminate may already have been called while the form was being shown; entering the loop
    // then would miss that request.
    if (!FTerminated)
        gtk_main();
}

void TApplication::Terminate() {
    FTerminated = true;
    // gtk_main_quit needs a running loop; before one starts, the flag alone carries the request.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

std::string Forms::ErrorDialogText(const std::string &Message) {
    // A message can quote a whole line of a file, megabytes long, and GTK takes seconds and hundreds
    // of megabytes a megabyte to lay it out: beyond what an edit can hold, with a message's words
    // around it, the dialog leaves out the middle (the log keeps it whole). Characters are counted
    // by the bytes that begin them, so that none is cut in two.
    std::string Text = Message;
    const auto Begins = [&Text](size_t At) { return (static_cast<unsigned char>(Text[At]) & 0xC0) != 0x80; };
    size_t Chars = 0;
    for (size_t At = 0; At < Text.size(); ++At)
        Chars += Begins(At);
    if (Chars > DialogMessageChars) {
        constexpr size_t Tail = 200, Head = DialogMessageChars - Tail - 1; // and the "…"
        size_t HeadEnd = 0, TailStart = Text.size();
        for (size_t Seen = 0; HeadEnd < Text.size() && !(Begins(HeadEnd) && Seen++ == Head);)
            ++HeadEnd;
        for (size_t Seen = 0; Seen < Tail; Seen += Begins(TailStart))
            --TailStart;
        Text = Text.substr(0, HeadEnd) + "\xE2\x80\xA6" + Text.substr(TailStart); // "…"
    }
    if (!Text.empty() && Text.back() != '.')
        Text += '.';
    return Text + "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
}

void TApplication::HandleException(const std::string &Message, const std::vector<void *> &Frames) noexcept {
    try {
        WriteLine("TApplication.HandleException " + Message);
        WriteLine("  Stack trace:");
        for (const std::string &Frame : Base::DescribeFrames(Frames))
            WriteLine("  " + Frame);
        std::fflush(stdout);
    } catch (...) {
        // The log is best effort; the dialog still comes.
    }
    ReleaseCapture();
    if (FInErrorDialog)
        EndAtOnce();
    FInErrorDialog = true;
    int Response = GTK_RESPONSE_OK;
    try {
        Response = RunMessageDialog(GTK_MESSAGE_ERROR, FTitle, ErrorDialogText(Message),
                                    {{"Abort", ResponseAbort}, {Toolkit::OkLabel(), GTK_RESPONSE_OK}},
                                    GTK_RESPONSE_OK);
    } catch (...) {
        EndAtOnce();
    }
    FInErrorDialog = false;
    if (Response == ResponseAbort)
        EndAtOnce();
}
