// roomlayout: sketches how the workstations of a computer room are arranged.
#include "application.h"
#include "unit1.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "roomlayout_icon.h"

namespace {

gboolean ShowVersion = FALSE;

// GLib sets ShowVersion when --version is given; the all-null entry marks the end of the table and
// must stay last.
const GOptionEntry Options[] = {
    {"version", 0, 0, G_OPTION_ARG_NONE, &ShowVersion, "Show the version and exit", nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

// Where --help says the rooms are kept.
const char *const FilesHelp = "The rooms are saved in the file screens.lay in the current directory; started\n"
                              "from a desktop's menu, that is usually the home directory.\n";

// "roomlayout 1.0.0" on standard output; false, with the reason on standard error, when it cannot
// be written there.
bool PrintVersion(const char *Title) {
    std::fputs(ROOMLAYOUT_NAME " " ROOMLAYOUT_VERSION "\n", stdout);
    // Output to stdout may sit in a buffer, so a full disk or closed pipe can show up only at the
    // flush; ferror also catches a write that failed earlier.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: cannot write the version: %s\n", Title, std::strerror(errno));
    return false;
}

} // namespace

int main(int argc, char **argv) {
    TApplication App(argc, argv);
    const char *Title = App.Title().c_str();
    std::string Error;
    if (!App.ParseCommandLine(Options, "- sketch how the workstations of a computer room are arranged", FilesHelp,
                              Error)) {
        std::fprintf(stderr, "%s: %s\nRun '%s --help' to see the options.\n", Title, Error.c_str(), Title);
        return 2;
    }
    if (ShowVersion)
        return PrintVersion(Title) ? 0 : 1;
    if (!App.Initialize()) {
        std::fprintf(stderr, "%s: cannot open the display; set DISPLAY to an X11 display\n", Title);
        return 1;
    }
    std::vector<TApplication::TIconImage> Icons;
    for (const roomlayout_icon &Icon : roomlayout_icons)
        Icons.push_back({Icon.size, Icon.rgba});
    App.SetIcon(Icons);
    App.CreateForm<TForm1>();
    App.Run();
    return 0;
}
