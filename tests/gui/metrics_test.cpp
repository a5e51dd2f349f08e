// The display metrics report against what X11 itself reports, with and without a window manager.
#include "gui_util.h"
#include "probe.h"
#include "dialogs.h"
#include "sysmetrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a command prints.
std::string Output(const std::string &Command) {
    std::string Out;
    // A command that cannot be started gives the empty string, and the exit status from pclose is
    // dropped, so callers judge a failure only by what was printed.
    if (FILE *Pipe = popen(Command.c_str(), "r")) {
        char Buffer[4096];
        size_t Got;
        // A read may return fewer bytes than the buffer holds, so only the bytes received are
        // appended; 0 means the end of the output or an error.
        while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
            Out.append(Buffer, Got);
        pclose(Pipe);
    }
    return Out;
}

// The numbers after the "=" of an xprop line.
std::vector<long> PropertyNumbers(const std::string &XpropOutput) {
    std::vector<long> Numbers;
    auto Equals = XpropOutput.find('=');
    // For a property that is not set, xprop prints a line without "=", so the empty result tells
    // callers that there is no value.
    if (Equals == std::string::npos)
        return Numbers;
    std::istringstream In(XpropOutput.substr(Equals + 1));
    std::string Item;
    while (std::getline(In, Item, ','))
        Numbers.push_back(std::stol(Item));
    return Numbers;
}

bool WindowManagerRuns() {
    return Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
}

class MetricsTest : public FormTest {
protected:
    // Presses Button1 and returns the six lines the message box shows.
    std::vector<std::string> Report(SeenDialog &Seen) {
        {
            // The answer has to exist before the click, because gtk_button_clicked returns only
            // after the button's handlers have run. The block ends its life before Seen is read.
            DialogAnswer Answer(GTK_RESPONSE_OK, &Seen);
            gtk_button_clicked(GTK_BUTTON(Form->Button1.Handle()));
        }
        std::vector<std::string> Lines;
        std::istringstream In(Seen.Text);
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line);
        return Lines;
    }

    // In "SM_CYCAPTION= 23" the "= " is found at 12, so the number is read from 14 on. Text
    // without a number there makes stoi throw, which fails the test.
    static int32_t Number(const std::string &Line) { return std::stoi(Line.substr(Line.find("= ") + 2)); }

};

TEST_F(MetricsTest, TheReportShowsSixLinesInAMessageBox) {
    SeenDialog Seen;
    auto Lines = Report(Seen);
    ASSERT_EQ(Lines.size(), 6u) << Seen.Text;
    const char *Labels[] = {"SM_CYCAPTION= ", "SM_CYBORDER= ",  "SM_CYFULLSCREEN= ",
                            "SM_CYMAXIMIZED= ", "SM_CYSCREEN= ", "SM_CYMENU= "};
    // rfind with position 0 tries only the start of the line, so this checks a prefix and leaves
    // the number free.
    for (size_t I = 0; I < 6; ++I)
        EXPECT_EQ(Lines[I].rfind(Labels[I], 0), 0u) << Lines[I];
    EXPECT_EQ(Seen.Title, "");
    EXPECT_EQ(Seen.Type, GTK_MESSAGE_INFO);
    EXPECT_EQ(Seen.Buttons, std::vector<std::string>{TranslatedOk()});
    EXPECT_EQ(Seen.DefaultButton, TranslatedOk());
    EXPECT_TRUE(Seen.Modal);
    EXPECT_EQ(Seen.Position, GTK_WIN_POS_CENTER);
    // Rows 3 and 5: the screen's height; row 4: the work area's height, or the screen's without one.
    auto Screen = Output("xdpyinfo | sed -n 's/.*dimensions: *[0-9]*x\\([0-9]*\\).*/\\1/p'");
    EXPECT_EQ(Number(Lines[2]), std::stoi(Screen));
    EXPECT_EQ(Number(Lines[4]), std::stoi(Screen));
    auto WorkArea = PropertyNumbers(Output("xprop -root _NET_WORKAREA 2>/dev/null"));
    // _NET_WORKAREA holds x, y, width and height for each desktop in turn, so index 3 is the first
    // desktop's height, and several desktops give more than four numbers.
    EXPECT_EQ(Number(Lines[3]), WorkArea.size() >= 4 ? WorkArea[3] : std::stoi(Screen));
    // Row 6: a menu bar with one menu is at least as high as a menu item's text.
    EXPECT_GT(Number(Lines[5]), 10);
}

TEST_F(MetricsTest, TitleBarAndBorderMatchTheFrameTheWindowManagerDraws) {
    if (!WindowManagerRuns())
        GTEST_SKIP() << "no window manager on this display (the run without one checks the other case)";
    SeenDialog Seen;
    auto Lines = Report(Seen);
    ASSERT_EQ(Lines.size(), 6u);
    char Id[32];
    std::snprintf(Id, sizeof Id, "0x%lx", XidOf(gtk_widget_get_window(Form->Handle())));
    auto Extents = PropertyNumbers(Output(std::string("xprop -id ") + Id + " _NET_FRAME_EXTENTS"));
    ASSERT_EQ(Extents.size(), 4u); // left, right, top, bottom
    // With extents {4, 4, 24, 4} the title bar row must be 24 + 4 - 1 = 27 and the border row (4 +
    // 4) / 2 = 4; an odd sum of left and right is rounded down.
    EXPECT_EQ(Number(Lines[0]), Extents[2] + Extents[3] - 1);
    EXPECT_EQ(Number(Lines[1]), (Extents[0] + Extents[1]) / 2);
    EXPECT_GT(Number(Lines[0]), 0);
}

TEST_F(MetricsTest, WithoutAWindowManagerTheTitleBarIsNeverPositive) {
    if (WindowManagerRuns())
        GTEST_SKIP() << "a window manager runs on this display (the run with one checks the other case)";
    for (int Press = 0; Press < 3; ++Press) {
        SeenDialog Seen;
        auto Lines = Report(Seen);
        ASSERT_EQ(Lines.size(), 6u);
        // Extents of zero put through the sums of the test above would give -1 here and 0 for the
        // border.
        EXPECT_LE(Number(Lines[0]), 0);
        EXPECT_EQ(Number(Lines[1]), 0);
        EXPECT_EQ(Number(Lines[3]), Number(Lines[4])); // no work area: the screen's height
    }
}

TEST(ShowMessage, ShowsTheTextLiterally) {
    SeenDialog Seen;
    {
        DialogAnswer Answer(GTK_RESPONSE_DELETE_EVENT, &Seen);
        ShowMessage("<b>bold?</b> & more\r\nsecond\rthird");
    }
    // The tags and "&" must come back unchanged, so text parsed as markup would fail here. "\r\n"
    // becomes one line break, not two, and a lone "\r" becomes one as well.
    EXPECT_EQ(Seen.Text, "<b>bold?</b> & more\nsecond\nthird");
    EXPECT_EQ(Seen.Title, "");
    EXPECT_EQ(Seen.Buttons, std::vector<std::string>{TranslatedOk()});
}

} // namespace
