// The application: opens the toolkit, owns the forms, runs the event loop, and reports every error
// that an event handler raises (see dispatch.h) in its log and its error dialog.
#pragma once

#include "forms.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TApplication {
public:
    TApplication(int &Argc, char **&Argv);
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // Reads the command line without opening the display: the toolkit's options (such as
    // --display) and the program's own `Options`, a GOption table ending in an empty entry, or
    // nullptr. Both are taken out of the command line. --help (-h, -?), --help-all and --help-gtk
    // print the usage, `Usage` after the program's name and options and `Description` (or
    // nothing, for nullptr) after the options, and end the program with status 0. False, with the
    // toolkit's reason in `Error`, for an option it does not know or a value it cannot take.
    bool ParseCommandLine(const GOptionEntry *Options, const char *Usage, const char *Description, std::string &Error);

    // Opens the toolkit, with the options that ParseCommandLine read if it ran, and lets assistive
    // technologies read the custom controls; false when there is no display to open.
    bool Initialize();

    // One square size of the window icon: straight RGBA pixels, rows top to bottom.
    struct TIconImage {
        int Size;
        const unsigned char *Rgba;
    };
    // The window icon of every form: `Images`, whose pixels must live as long as the application.
    // No icon theme is read: looking through one costs an eighth of a start and a megabyte. Desktops
    // that show an application's themed icon find it through its menu entry instead.
    void SetIcon(const std::vector<TIconImage> &Images);

    // Creates a form owned by the application and runs its OnCreate. The first form created is the
    // main form: closing it ends the event loop, and message dialogs are kept above it.
    template <class T> T *CreateForm() {
        auto Form = std::make_unique<T>();
        T *Raw = Form.get();
        FForms.push_back(std::move(Form));
        if (!FMainForm)
            BecomeMainForm(Raw);
        Raw->DoCreate();
        return Raw;
    }

    // Shows the main form and runs the event loop until Terminate.
    void Run();
    void Terminate();

    // The executable's file name without directory and extension.
    const std::string &Title() const noexcept { return FTitle; }

    // Logs the error to standard output ("TApplication.HandleException " and the message, then
    // "  Stack trace:" and one line per frame), releases the mouse capture and shows the error dialog.
    // Abort in the dialog, or an error raised while the dialog is open, ends the program with status 0.
    void HandleException(const std::string &Message, const std::vector<void *> &Frames) noexcept;

private:
    void BecomeMainForm(TForm *Form);

    int &FArgc;
    char **&FArgv;
    std::string FTitle;
    std::vector<std::unique_ptr<TForm>> FForms;
    TForm *FMainForm = nullptr;
    bool FTerminated = false;
    bool FInErrorDialog = false;
};

// The one application of the program, while it exists.
extern TApplication *Application;

namespace Forms {

// The response of the error dialog's Abort button.
constexpr int ResponseAbort = 1;

// The most characters of an error's message that its dialog shows: more than an edit holds
// (65,535), with the words of a message around them.
constexpr size_t DialogMessageChars = 66 * 1024;

// The text of the error dialog for an error message. A longer message than DialogMessageChars
// shows its first characters and its last 200, with "…" between them, DialogMessageChars in all.
std::string ErrorDialogText(const std::string &Message);

} // namespace Forms
