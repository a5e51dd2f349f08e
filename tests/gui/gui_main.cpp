// The main function of the in-process GUI tests: opens the display and makes the application that
// the controls dispatch their events through. With --desktop=NAME, a user's desktop settings of
// desktops.cpp (a theme, a larger font) are set up first; where the machine lacks what that desktop
// needs, every test is skipped, saying what is missing.
#include "desktops.h"
#include "gui_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

class SkipEverything : public testing::Environment {
public:
    explicit SkipEverything(std::string Why) : FWhy(std::move(Why)) {}
    void SetUp() override { GTEST_SKIP() << "this desktop needs " << FWhy; }

private:
    std::string FWhy;
};

// Takes --desktop=NAME out of the arguments (the toolkit's option parser would refuse it); empty
// without one.
std::string TakeDesktopOption(int &argc, char **argv) {
    constexpr const char *Option = "--desktop=";
    std::string Name;
    int Kept = 1;
    for (int I = 1; I < argc; ++I) {
        if (std::strncmp(argv[I], Option, std::strlen(Option)) == 0)
            Name = argv[I] + std::strlen(Option);
        else
            argv[Kept++] = argv[I];
    }
    argc = Kept;
    argv[argc] = nullptr;
    return Name;
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string Desktop = TakeDesktopOption(argc, argv);
    std::string Missing;
    if (!Desktop.empty() && !SetUpDesktop(Desktop, Missing)) {
        std::fprintf(stderr, "no desktop %s on this toolkit; there are: %s\n", Desktop.c_str(), DesktopNames().c_str());
        return 2;
    }
    TApplication App(argc, argv);
    if (!OpenTestDisplay(App)) {
        std::fprintf(stderr, "these tests need an X display; run them through tests/xvfb-run.sh\n");
        return 1;
    }
    if (!Missing.empty())
        testing::AddGlobalTestEnvironment(new SkipEverything(Missing));
    return RUN_ALL_TESTS();
}
