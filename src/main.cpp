// roomlayout: sketches how the workstations of a computer room are arranged.
#include "application.h"
#include "unit1.h"

#include <cstdio>

#include "roomlayout_icon.h"

int main(int argc, char **argv) {
    TApplication App(argc, argv);
    if (!App.Initialize()) {
        std::fprintf(stderr, "%s: cannot open the display; set DISPLAY to an X11 display\n",
                     App.Title().c_str());
        return 1;
    }
    App.SetIcon(roomlayout_icon_rgba, roomlayout_icon_width, roomlayout_icon_height);
    App.CreateForm<TForm1>();
    App.Run();
    return 0;
}
