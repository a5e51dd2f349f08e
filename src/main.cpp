// roomlayout: sketches how the workstations of a computer room are arranged.
#include "application.h"
#include "unit1.h"

#include <cstdio>
#include <vector>

#include "roomlayout_icon.h"

int main(int argc, char **argv) {
    TApplication App(argc, argv);
    if (!App.Initialize()) {
        std::fprintf(stderr, "%s: cannot open the display; set DISPLAY to an X11 display\n",
                     App.Title().c_str());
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
