// Test helper: the room editor window, created in-process on the display of $DISPLAY (never shown),
// saving rooms through BT_Create and BT_Save over and over in the current directory.
//   save_loop SAVES FIRST ROOMS
// Saves i = FIRST, FIRST + 1, ...: save i makes 1 + (7 i) mod 40 tiles and stores them as the room
// "room<i mod ROOMS>" ("Büro 4" where i mod ROOMS is 4). After each save it writes "saved <i>\n" to
// standard output; a save that raises ends the loop with "error <message>\n". With SAVES of -1 it
// saves until it is killed.
#include "gui_util.h"
#include "unit1.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "save_loop.h"

int main(int argc, char **argv) {
    TApplication App(argc, argv);
    if (!OpenTestDisplay(App)) {
        std::fprintf(stderr, "save_loop: no display\n");
        return 2;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_loop SAVES FIRST ROOMS\n");
        return 2;
    }
    const long Saves = std::atol(argv[1]), First = std::atol(argv[2]), Rooms = std::atol(argv[3]);
    TForm1 *Form = App.CreateForm<TForm1>();
    for (long I = First; Saves < 0 || I < First + Saves; ++I) {
        try {
            Form->Ed_Anz.SetText(std::to_string(CountOf(I)));
            Form->BT_CreateClick(&Form->BT_Create);
            Form->Ed_Raum.SetText(RoomOf(I, Rooms));
            Form->BT_SaveClick(&Form->BT_Save);
        } catch (const Exception &E) {
            std::printf("error %s\n", E.Message().c_str());
            std::fflush(stdout);
            return 0;
        }
        std::printf("saved %ld\n", I);
        std::fflush(stdout);
    }
    return 0;
}
