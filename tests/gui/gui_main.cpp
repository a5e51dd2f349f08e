// The main function of the in-process GUI tests: opens the display and makes the application that
// the controls dispatch their events through.
#include "gui_util.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    TApplication App(argc, argv);
    if (!OpenTestDisplay(App)) {
        std::fprintf(stderr, "these tests need an X display; run them through tests/xvfb-run.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
