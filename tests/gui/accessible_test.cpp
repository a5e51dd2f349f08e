// What a screen reader reads of the tiles, asked in-process through ATK.
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class AccessibleTest : public FormTest {
protected:
    // The accessible of tile `Slot` as the panel's accessible lists it, or null where the toolkit
    // makes no accessibles (GTK 2 without its accessibility module).
    Forms::GObjectPtr<AtkObject> TileAccessible(int Slot) {
        AtkObject *Panel = gtk_widget_get_accessible(Form->Panel1.Handle());
        if (atk_object_get_n_accessible_children(Panel) < Slot)
            return nullptr;
        return Forms::GObjectPtr<AtkObject>(atk_object_ref_accessible_child(Panel, Slot - 1));
    }
};

// The name and description handlers run inside ATK's calls, from C. What they raise is reported as
// any handler's error is, in the log and the error dialog, instead of unwinding through ATK's frames,
// and the reader gets the text it gets without a handler: the fixed name, no description.
TEST_F(AccessibleTest, AnErrorOfANameOrDescriptionHandlerIsReportedAndTheReadingGoesOn) {
    Form->Ed_Anz.SetText("2");
    Form->BT_CreateClick(&Form->BT_Create);
    Forms::GObjectPtr<AtkObject> Tile = TileAccessible(1);
    if (!Tile)
        GTEST_SKIP() << "the toolkit makes no accessibles here (GTK 2 without gail); "
                        "gui_test_accessible runs this test with gail";
    TImage *Image = TForm1Probe::Tile(*Form, 1);
    ASSERT_EQ(std::string(atk_object_get_name(Tile.get())), "Client 1 at 10, 10");
    ASSERT_EQ(std::string(atk_object_get_description(Tile.get())), "PC at 10, 10");

    struct Case {
        const char *What;
        std::function<std::string()> TControl::*Handler;
        const gchar *(*Read)(AtkObject *);
        const char *Message;
        const char *Gets; // what the reader gets then, or null for nothing
    };
    const Case Cases[] = {
        {"name", &TControl::OnAccessibleName, atk_object_get_name, "no name", "Client 1"},
        {"description", &TControl::OnAccessibleDescription, atk_object_get_description, "no description",
         nullptr},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        Image->*C.Handler = [Message = C.Message]() -> std::string { throw EConvertError(Message); };
        SeenDialog Seen;
        int Dialogs = 0;
        const gchar *Read = nullptr;
        {
            DialogAnswer Answer(GTK_RESPONSE_OK, &Seen, &Dialogs);
            testing::internal::CaptureStdout();
            EXPECT_NO_THROW(Read = C.Read(Tile.get()));
            const std::string Out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(Out.rfind("TApplication.HandleException " + std::string(C.Message) + "\n", 0), 0u) << Out;
        }
        EXPECT_EQ(Dialogs, 1);
        EXPECT_EQ(Seen.Text.rfind(std::string(C.Message) + ".\n\n", 0), 0u) << Seen.Text;
        if (C.Gets)
            EXPECT_STREQ(Read, C.Gets);
        else
            EXPECT_TRUE(!Read || !*Read) << Read;
    }
}

} // namespace
