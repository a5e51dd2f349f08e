// Message dialogs with any text a user can cause: inside the monitor, the whole text wrapped and
// scrolled, both buttons on the screen; and OK in the user's language.
#include "dialogs.h"
#include "dispatch.h"
#include "gui_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

std::string Repeated(const std::string &Unit, size_t Times) {
    std::string Text;
    for (size_t I = 0; I < Times; ++I)
        Text += Unit;
    return Text;
}

bool Inside(const GdkRectangle &Inner, const GdkRectangle &Outer) {
    return Inner.x >= Outer.x && Inner.y >= Outer.y && Inner.x + Inner.width <= Outer.x + Outer.width &&
           Inner.y + Inner.height <= Outer.y + Outer.height;
}

std::string Describe(const GdkRectangle &R) {
    return std::to_string(R.width) + "x" + std::to_string(R.height) + "+" + std::to_string(R.x) + "+" +
           std::to_string(R.y);
}

// The dialog lay inside its monitor with all of its buttons, and showed `Text` whole: wrapped
// within its label, with room for all its lines, in a scrolled window where it is higher than the
// dialog leaves room for; `Scrolls`: on any monitor.
void ExpectFitsAndShowsWhole(const SeenDialog &Seen, const std::string &Text, bool Scrolls) {
    EXPECT_TRUE(Inside(Seen.Frame, Seen.Monitor))
        << "the dialog " << Describe(Seen.Frame) << " on the monitor " << Describe(Seen.Monitor);
    ASSERT_EQ(Seen.ButtonAreas.size(), Seen.Buttons.size());
    for (size_t I = 0; I < Seen.ButtonAreas.size(); ++I) {
        EXPECT_GT(Seen.ButtonAreas[I].width, 0) << Seen.Buttons[I];
        EXPECT_TRUE(Inside(Seen.ButtonAreas[I], Seen.Frame) && Inside(Seen.ButtonAreas[I], Seen.Monitor))
            << Seen.Buttons[I] << " at " << Describe(Seen.ButtonAreas[I]) << ", the dialog at " << Describe(Seen.Frame);
    }
    EXPECT_TRUE(Seen.Shown == Text) << Seen.Shown.size() << " bytes shown of " << Text.size();
    EXPECT_GT(Seen.Lines, 1);
    EXPECT_LE(Seen.WidestLine, Seen.LabelArea.width);
    EXPECT_LE(Seen.LinesHeight, Seen.LabelArea.height);
    EXPECT_TRUE(Seen.Scrolled || !Scrolls);
    EXPECT_TRUE(Seen.Scrolled || Inside(Seen.LabelArea, Seen.Frame)) << "the text at " << Describe(Seen.LabelArea);
}

// A message of one long word, as a count pasted into the lower edit makes it, `Length` characters
// in all; the largest is as long as the most the edit takes, and higher than any monitor.
struct LongCase {
    size_t Length;
    std::string Letter;
    bool Scrolls;
};
const LongCase LongCases[] = {
    {150, "9", false},
    {1000, "\xC3\xA4", false}, // "ä": two bytes a character
    {65534, "9", true},
};

std::string LongMessage(const LongCase &C) {
    const std::string Words = "\" is an invalid integer";
    return "\"" + Repeated(C.Letter, C.Length - 1 - Words.size()) + Words;
}

TEST(LongMessageTest, TheErrorDialogShowsTheWholeMessageInsideTheMonitor) {
    for (const LongCase &C : LongCases) {
        SCOPED_TRACE(std::to_string(C.Length) + " characters");
        const std::string Message = LongMessage(C);
        SeenDialog Seen;
        {
            DialogAnswer Answer(GTK_RESPONSE_OK, &Seen);
            testing::internal::CaptureStdout();
            Forms::Dispatch([&] { throw EConvertError(Message); });
            testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(Seen.Buttons, (std::vector<std::string>{"Abort", TranslatedOk()}));
        EXPECT_EQ(Seen.DefaultButton, TranslatedOk());
        EXPECT_EQ(Seen.Type, GTK_MESSAGE_ERROR);
        ExpectFitsAndShowsWhole(Seen, Forms::ErrorDialogText(Message), C.Scrolls);
        EXPECT_EQ(Forms::ErrorDialogText(Message).rfind(Message + ".\n\n", 0), 0u);
    }
}

TEST(LongMessageTest, ShowMessageShowsTheWholeTextInsideTheMonitor) {
    const std::string Line = Repeated("x", 999);
    SeenDialog Seen;
    {
        DialogAnswer Answer(GTK_RESPONSE_OK, &Seen);
        ShowMessage(Line + "\r" + Repeated(Line + "\r\n", 64));
    }
    EXPECT_EQ(Seen.Buttons, std::vector<std::string>{TranslatedOk()});
    ExpectFitsAndShowsWhole(Seen, Line + "\n" + Repeated(Line + "\n", 64), true);
}

// The tests run once in each language that tests/gui/CMakeLists.txt names, in ROOMLAYOUT_TEST_LOCALE.
TEST(DialogLanguageTest, OkIsTheToolkitsOwnTranslationOnBothToolkits) {
    const char *Asked = g_getenv("ROOMLAYOUT_TEST_LOCALE");
    const std::string Running = std::setlocale(LC_MESSAGES, nullptr);
    if (Asked && Running != Asked)
        GTEST_SKIP() << "needs the locale " << Asked << ", which is not generated here (scripts/deps.sh test "
                     << "generates it)";
    // What the catalogues of a few languages say, so that a missing catalogue does not pass as English.
    const std::pair<std::string, std::string> Known[] = {
        {"tr_TR.UTF-8", "Tamam"}, {"ja_JP.UTF-8", "OK(O)"}, {"de_DE.UTF-8", "OK"}, {"C", "OK"}};
    const std::string Ok = TranslatedOk();
    for (const auto &[Locale, Label] : Known) {
        if (Running == Locale) {
            EXPECT_EQ(Ok, Label) << "GTK " << GTK_MAJOR_VERSION << "'s catalogue of " << Locale
                                 << " (in libgtk" << (GTK_MAJOR_VERSION == 2 ? "2.0" : "-3") << "-common)";
        }
    }
    // The other toolkit says the same, where its catalogue is installed.
    const std::string Other = TranslatedOk(GTK_MAJOR_VERSION == 2 ? 3 : 2);
    if (Other != "OK" || Ok == "OK") {
        EXPECT_EQ(Ok, Other) << "GTK 2's and GTK 3's catalogues differ in " << Running;
    }

    SeenDialog Error, Message;
    {
        DialogAnswer Answer(GTK_RESPONSE_OK, &Error);
        testing::internal::CaptureStdout();
        Forms::Dispatch([] { throw EDivByZero("Division by zero"); });
        testing::internal::GetCapturedStdout();
    }
    {
        DialogAnswer Answer(GTK_RESPONSE_OK, &Message);
        ShowMessage("x");
    }
    EXPECT_EQ(Error.Buttons, (std::vector<std::string>{"Abort", Ok}));
    EXPECT_EQ(Error.DefaultButton, Ok);
    EXPECT_EQ(Message.Buttons, std::vector<std::string>{Ok});
}

} // namespace
