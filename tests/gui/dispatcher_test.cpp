// How an error raised in an event handler is trapped and reported.
#include "dispatch.h"
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// External linkage, so that the symbol table names it in a stack frame.
[[gnu::noinline]] void RaiseConvertError() { throw EConvertError("\"5 \" is an invalid integer"); }

namespace {

// Runs `Handler` through the dispatcher with the error dialog answered by `Response`; returns what
// went to standard output.
std::string Dispatched(const std::function<void()> &Handler, int Response, SeenDialog *Seen, int *Dialogs) {
    // Answer must exist before Dispatch runs and outlive it, since the dialog opens inside that
    // call. Seen and Dialogs may each be null when a test has no use for them.
    DialogAnswer Answer(Response, Seen, Dialogs);
    // GoogleTest allows one capture of standard output at a time, so each start needs its
    // GetCapturedStdout. An error that escaped Dispatch would skip the second call and leave the
    // capture on.
    testing::internal::CaptureStdout();
    Forms::Dispatch(Handler);
    return testing::internal::GetCapturedStdout();
}

TEST(Dispatcher, ReportsAnErrorInTheLogAndTheDialog) {
    SeenDialog Seen;
    int Dialogs = 0;
    std::string Out = Dispatched(RaiseConvertError, GTK_RESPONSE_OK, &Seen, &Dialogs);
    EXPECT_EQ(Dialogs, 1);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the stack
    // frames that follow vary from build to build.
    EXPECT_EQ(Out.rfind("TApplication.HandleException \"5 \" is an invalid integer\n  Stack trace:\n", 0), 0u) << Out;
    EXPECT_NE(Out.find("RaiseConvertError"), std::string::npos) << "the trace names the raising function:\n" << Out;
    EXPECT_EQ(Seen.Title, Application->Title());
    EXPECT_EQ(Seen.Text, "\"5 \" is an invalid integer.\n\nPress OK to ignore and risk data corruption.\n"
                         "Press Abort to kill the program.");
    EXPECT_EQ(Seen.Type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(Seen.Buttons, (std::vector<std::string>{"Abort", TranslatedOk()}));
    // As the default button, OK is what Enter presses, so a stray Enter continues instead of
    // killing the program.
    EXPECT_EQ(Seen.DefaultButton, TranslatedOk());
    EXPECT_TRUE(Seen.Modal);
    EXPECT_EQ(Seen.Position, GTK_WIN_POS_CENTER);
}

TEST(Dispatcher, DialogTextFollowsTheFullStopRule) {
    // A stop is added only to a message that is not empty and does not already end in one:
    // "Dots..." stays as it is, and "" leaves a text that begins with the two line breaks. Markup
    // characters must come through literally.
    const std::pair<std::string, std::string> Cases[] = {
        {"Division by zero", "Division by zero."},
        {"Stream write error", "Stream write error."},
        {"Ends with a stop.", "Ends with a stop."},
        {"", ""},
        {"Dots...", "Dots..."},
        {"<b>not markup</b> & more", "<b>not markup</b> & more."},
    };
    for (const auto &[Message, FirstLine] : Cases) {
        // Fresh for each case, so that a dialog that failed to open cannot pass with the text of
        // the case before.
        SeenDialog Seen;
        // Captured by name: clang before 16 cannot capture a structured binding.
        Dispatched([&Text = Message] { throw EInOutError(Text); }, GTK_RESPONSE_OK, &Seen, nullptr);
        EXPECT_EQ(Seen.Text, FirstLine + "\n\nPress OK to ignore and risk data corruption.\n"
                                         "Press Abort to kill the program.");
    }
}

// A record can hold a number of megabytes, and its error message quotes it whole. The log keeps it;
// the dialog shows as much as an edit holds, its beginning and its end, which GTK lays out at once.
TEST(Dispatcher, AHugeMessageIsShortenedInTheDialogOnly) {
    // One quote, 10 << 20 = 10485760 nines and 23 closing characters: 10485784 bytes, all ASCII,
    // so byte offsets in substr are character offsets too.
    const std::string Message = "\"" + std::string(10 << 20, '9') + "\" is an invalid integer";
    SeenDialog Seen;
    const std::string Out = Dispatched([&] { throw EConvertError(Message); }, GTK_RESPONSE_OK, &Seen, nullptr);
    EXPECT_EQ(Out.rfind("TApplication.HandleException " + Message + "\n", 0), 0u);
    // The first DialogMessageChars - 201 characters, one ellipsis and the last 200 make exactly
    // DialogMessageChars; the full stop comes on top. EXPECT_TRUE on a comparison keeps a failure
    // from printing both long strings.
    EXPECT_TRUE(Seen.Text == Message.substr(0, Forms::DialogMessageChars - 201) + "\u2026" +
                                 Message.substr(Message.size() - 200) +
                                 ".\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

TEST(Dispatcher, ShortenedMessagesKeepWholeCharacters) {
    const size_t Most = Forms::DialogMessageChars, Head = Most - 201;
    // Gives Count characters in 2 * Count bytes, so a limit counted in bytes would shorten
    // Umlauts(Most) too early.
    const auto Umlauts = [](size_t Count) {
        std::string Text;
        for (size_t I = 0; I < Count; ++I)
            Text += "\xC3\xA4"; // ä
        return Text;
    };
    struct Case {
        std::string Message, Shown;
    };
    // One character over the limit costs two, because the ellipsis takes a place: of Most + 1
    // characters, Head + 200 = Most - 1 remain. The "x" in front moves every umlaut to an odd byte
    // offset, where a cut at an even offset would split one.
    const Case Cases[] = {
        {std::string(Most, 'a'), std::string(Most, 'a') + "."},
        {std::string(Most + 1, 'a'), std::string(Head, 'a') + "\u2026" + std::string(200, 'a') + "."},
        // Characters, not bytes, are counted: as many umlauts as letters above.
        {Umlauts(Most), Umlauts(Most) + "."},
        {"x" + Umlauts(Most), "x" + Umlauts(Head - 1) + "\u2026" + Umlauts(200) + "."},
        {Umlauts(Most) + "x", Umlauts(Head) + "\u2026" + Umlauts(199) + "x."},
    };
    const std::string Instructions = "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
    // Builds the text directly, without opening a dialog; a failure prints only the message's
    // size.
    for (const Case &C : Cases)
        EXPECT_TRUE(Forms::ErrorDialogText(C.Message) == C.Shown + Instructions) << C.Message.size() << " bytes";
}

TEST(Dispatcher, OkEscapeAndClosingAllContinue) {
    // GTK answers a dialog with GTK_RESPONSE_DELETE_EVENT both for Escape and for closing its
    // window, so two responses cover the three ways.
    for (int Response : {GTK_RESPONSE_OK, GTK_RESPONSE_DELETE_EVENT}) {
        int Dialogs = 0;
        bool After = false;
        Dispatched([] { throw EDivByZero("Division by zero"); }, Response, nullptr, &Dialogs);
        // A second handler must still run after the error, which shows that the dispatcher is left
        // ready for more.
        Forms::Dispatch([&] { After = true; });
        EXPECT_EQ(Dialogs, 1);
        EXPECT_TRUE(After);
    }
}

TEST(Dispatcher, AbortIsDiscardedSilently) {
    int Dialogs = 0;
    // EAbort must skip both the log and the dialog. The response given here would matter only if a
    // dialog opened after all, and then Dialogs would not stay 0.
    std::string Out = Dispatched([] { throw EAbort("quiet"); }, GTK_RESPONSE_OK, nullptr, &Dialogs);
    EXPECT_EQ(Out, "");
    EXPECT_EQ(Dialogs, 0);
}

TEST(Dispatcher, ForeignErrorsAreReportedToo) {
    SeenDialog Seen;
    // A plain standard exception takes the same route: its what() text goes into the log's first
    // line, and the dialog adds the stop, "boom" becoming "boom.".
    std::string Out = Dispatched([] { throw std::runtime_error("boom"); }, GTK_RESPONSE_OK, &Seen, nullptr);
    EXPECT_EQ(Out.rfind("TApplication.HandleException boom\n  Stack trace:\n", 0), 0u) << Out;
    EXPECT_EQ(Seen.Text.rfind("boom.\n\n", 0), 0u);
}

TEST(Dispatcher, ErrorsEndTheHandlerAndKeepWhatItChanged) {
    int Steps = 0;
    Dispatched(
        [&] {
            ++Steps;
            throw EConvertError("x");
            ++Steps;
        },
        GTK_RESPONSE_OK, nullptr, nullptr);
    // The step before the throw stays counted, as nothing is rolled back. A result of 2 would mean
    // that the handler had gone on after the throw.
    EXPECT_EQ(Steps, 1);
}

TEST(Dispatcher, BadCountThroughTheButtonIsReportedAndTheWindowStaysUsable) {
    auto Form = std::make_unique<TForm1>();
    Form->DoCreate();
    ShowAndWait(*Form);
    Form->Ed_Anz.SetText("5 ");
    SeenDialog Seen;
    // Set up here instead of through Dispatched, because the click has to reach the dispatcher by
    // the button's own signal handler.
    DialogAnswer Answer(GTK_RESPONSE_OK, &Seen);
    testing::internal::CaptureStdout();
    // The signal is emitted synchronously: the handler, the log and the dialog are all finished
    // when this returns, so the captured output can be read at once.
    gtk_button_clicked(GTK_BUTTON(Form->BT_Create.Handle()));
    std::string Out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Out.rfind("TApplication.HandleException \"5 \" is an invalid integer\n", 0), 0u) << Out;
    EXPECT_NE(Out.find("TForm1::BT_CreateClick"), std::string::npos) << Out;
    EXPECT_EQ(Seen.Text.rfind("\"5 \" is an invalid integer.\n", 0), 0u);
    EXPECT_EQ(TForm1Probe::ANZ(*Form), 0);
    // The same form and button, now with valid text, show that the failed click left nothing
    // blocked.
    Form->Ed_Anz.SetText("2");
    gtk_button_clicked(GTK_BUTTON(Form->BT_Create.Handle()));
    EXPECT_EQ(TForm1Probe::ANZ(*Form), 2);
}

// The static creates the form once per process, so a repeated run of this test shows the same main
// form again instead of creating another.
TEST(Dispatcher, ErrorDialogIsKeptAboveTheMainForm) {
    // The first form the application creates is its main form; no other test creates one.
    static TForm1 *const Main = Application->CreateForm<TForm1>();
    ShowAndWait(*Main);
    SeenDialog Seen;
    Dispatched([] { throw EInOutError("x"); }, GTK_RESPONSE_OK, &Seen, nullptr);
    EXPECT_EQ(Seen.TransientFor, Main->Window());
    // Hidden, not destroyed: the pointer is kept for later runs, and the window should not stay on
    // the screen during other tests.
    gtk_widget_hide(Main->Handle());
}

TEST(Dispatcher, ReleasesTheMouseCapture) {
    auto Form = std::make_unique<TForm1>();
    ShowAndWait(*Form);
    SetCaptureControl(&Form->Panel1);
    // Without this check the test could pass with no capture ever set, since a null capture is
    // also what it expects at the end.
    ASSERT_EQ(GetCaptureControl(), &Form->Panel1);
    Dispatched([] { throw EInOutError("x"); }, GTK_RESPONSE_OK, nullptr, nullptr);
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_FALSE(PointerGrabbed());
}

// The two ways the error dialog ends the program, each in a child process of its own.

TEST(DispatcherDeathTest, AbortEndsTheProgramAtOnceWithStatusZero) {
    // The threadsafe style starts the test binary anew for the child, instead of going on in a
    // forked copy that shares the parent's display connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Status 3 would show that Dispatch returned although Abort was chosen. The empty pattern
    // accepts any error output.
    EXPECT_EXIT(
        {
            DialogAnswer Answer(Forms::ResponseAbort);
            Forms::Dispatch([] { throw EConvertError("\"x\" is an invalid integer"); });
            std::exit(3); // not reached
        },
        testing::ExitedWithCode(0), "");
}

TEST(DispatcherDeathTest, AnErrorWhileTheDialogIsOpenEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No DialogAnswer is set, so the first dialog stays open and its main loop runs the timer.
    // Once OpenDialogs lists it, the second error is raised inside the first Dispatch and must end
    // the program. Status 4 would mean that the inner Dispatch returned, status 3 the outer one.
    EXPECT_EXIT(
        {
            auto RaiseAgain = [](gpointer) -> gboolean {
                // Returning TRUE keeps the timer, so the check is made again about 10 ms later
                // until the dialog is there.
                if (OpenDialogs().empty())
                    return TRUE; // not yet shown
                Forms::Dispatch([] { throw EInOutError("second"); });
                std::exit(4); // not reached
            };
            g_timeout_add(10, RaiseAgain, nullptr);
            Forms::Dispatch([] { throw EConvertError("first"); });
            std::exit(3); // not reached
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
