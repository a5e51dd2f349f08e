// The room editor window as built from its description: geometry, texts, colours, menu, focus.
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace {

using WindowTest = FormTest;

// Each control is checked twice, in its own properties and in the allocation GTK gave it, so a
// value that is stored but not passed on to the widget fails too.
TEST_F(WindowTest, ControlsSitWhereTheDescriptionPutsThem) {
    for (const Form1Control &G : Form1Controls) {
        TWinControl &Control = ControlNamed(*Form, G.Name);
        // NaturalHeight marks a height left to the widget. The cast is unchecked, so that marker
        // may stand only on rows whose control is a TEdit.
        int32_t Height = G.Height != NaturalHeight ? G.Height : static_cast<TEdit &>(Control).NaturalHeight();
        SCOPED_TRACE(G.Name);
        EXPECT_EQ(Control.Left(), G.Left);
        EXPECT_EQ(Control.Top(), G.Top);
        EXPECT_EQ(Control.Width(), G.Width);
        EXPECT_EQ(Control.Height(), Height);
        // What GTK made of it: the allocation inside the client area.
        GtkAllocation A = AllocationOf(Control.Handle());
        EXPECT_EQ(A.x, G.Left);
        EXPECT_EQ(A.y, G.Top);
        EXPECT_EQ(A.width, G.Width);
        EXPECT_EQ(A.height, Height);
    }
    // With a natural height the loop compares the edit with its own answer, which a collapsed edit
    // would also pass; this fixed bound catches that.
    EXPECT_GT(Form->Ed_Raum.Height(), 10);
}

TEST_F(WindowTest, WindowIsPlacedAndSizedWithItsMenuBar) {
    EXPECT_STREQ(gtk_window_get_title(Form->Window()), FORM1_CAPTION);
    GtkAllocation Window = AllocationOf(Form->Handle());
    EXPECT_EQ(Window.width, Form1Width);
    EXPECT_EQ(Window.height, Form1Height);
    GtkAllocation Bar = AllocationOf(Form->MainMenu1.Handle());
    EXPECT_GT(Bar.height, 0);
    EXPECT_EQ(Bar.y, 0);
    // The client area: the container that the controls sit in.
    GtkAllocation Client = AllocationOf(gtk_widget_get_parent(Form->BT_Create.Handle()));
    EXPECT_EQ(Client.width, Form1Width);
    // The form's height includes the menu bar, so the controls' container gets what the bar
    // leaves: a bar of 25 pixels would leave Form1Height - 25.
    EXPECT_EQ(Client.height, Form1Height - Bar.height);
    // The frame's corner is the window's (the frame's own position, when a window manager adds one).
    GdkRectangle Frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(Form->Handle()), &Frame);
    EXPECT_EQ(Frame.x, Form1Left);
    EXPECT_EQ(Frame.y, Form1Top);
}

TEST_F(WindowTest, TextsCaptionsAndMenu) {
    for (const Form1Control &C : Form1Controls) {
        SCOPED_TRACE(C.Name);
        TWinControl &Control = ControlNamed(*Form, C.Name);
        // The control's type decides which text is compared; one that is neither edit nor button,
        // such as a panel, passes through without a text check.
        if (auto *Edit = dynamic_cast<TEdit *>(&Control)) {
            EXPECT_EQ(Edit->Text(), C.Text);
        } else if (auto *Button = dynamic_cast<TButton *>(&Control)) {
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Button->Handle())), C.Text);
        }
    }
    EXPECT_TRUE(Form->Ed_Anz.NumbersOnly());
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(Form->MenuItem1.Handle())), MENUITEM1_CAPTION);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(Form->MenuItem2.Handle())), MENUITEM2_CAPTION);
    EXPECT_EQ(Form->Panel1.Color(), uint32_t{Panel1Color});
    // Showing the window generates no tiles: the number already standing in Ed_Anz takes effect
    // when BT_CreateClick runs.
    EXPECT_EQ(TForm1Probe::ANZ(*Form), 0);
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
    EXPECT_EQ(Form->Panel1.ControlCount(), 0);
}

TEST_F(WindowTest, EditsAcceptAnyText) {
    // The numbers-only mark is not enforced: letters, signs and blanks stay as typed.
    Form->Ed_Anz.SetFocus();
    Pump();
    for (guint Key : {GDK_KEY_a, GDK_KEY_minus, GDK_KEY_space, GDK_KEY_7})
        SimulateKey(gtk_widget_get_window(Form->Handle()), -1, -1, Key, GdkModifierType(0), GDK_KEY_PRESS),
            SimulateKey(gtk_widget_get_window(Form->Handle()), -1, -1, Key, GdkModifierType(0), GDK_KEY_RELEASE);
    // The expected text holds just the four typed keys, so the first must have replaced the start
    // text, which therefore has to be selected when the edit gets the focus.
    EXPECT_TRUE(PumpUntil([&] { return Form->Ed_Anz.Text() == "a- 7"; })) << Form->Ed_Anz.Text();
}

TEST_F(WindowTest, ChoosingMenuItem2ChangesNothing) {
    // Three differs from the start value 5, so a handler that reset the edit or regenerated the
    // default row would show.
    Form->Ed_Anz.SetText("3");
    Form->BT_CreateClick(&Form->BT_Create);
    gtk_menu_item_activate(GTK_MENU_ITEM(Form->MenuItem2.Handle()));
    Pump();
    EXPECT_EQ(TForm1Probe::ANZ(*Form), 3);
    EXPECT_EQ(Form->Ed_Raum.Text(), "r101");
    EXPECT_EQ(Form->Ed_Anz.Text(), "3");
}

TEST_F(WindowTest, ResizingMovesAndScalesNothing) {
    // The resize is a request to the window system, hence the wait for the new width. At 400
    // pixels the window is narrower than the panel, which must keep its full size and be cut off,
    // not shrunk.
    gtk_window_resize(Form->Window(), 400, 300);
    EXPECT_TRUE(PumpUntil([&] { return AllocationOf(Form->Handle()).width == 400; }));
    EXPECT_EQ(AllocationOf(Form->Handle()).height, 300);
    for (TWinControl *C : std::initializer_list<TWinControl *>{&Form->Panel1, &Form->BT_Create, &Form->Button1}) {
        EXPECT_EQ(AllocationOf(C->Handle()).x, C->Left());
        EXPECT_EQ(AllocationOf(C->Handle()).y, C->Top());
        EXPECT_EQ(AllocationOf(C->Handle()).width, C->Width());
        EXPECT_EQ(AllocationOf(C->Handle()).height, C->Height());
    }
    EXPECT_EQ(Form->Panel1.Width(), Panel1Width);
    EXPECT_EQ(Form->Panel1.Height(), Panel1Height);
    // Growing checks the opposite case: the extra space must neither stretch nor shift the panel.
    gtk_window_resize(Form->Window(), 1200, 900);
    EXPECT_TRUE(PumpUntil([&] { return AllocationOf(Form->Handle()).width == 1200; }));
    EXPECT_EQ(AllocationOf(Form->Panel1.Handle()).width, Panel1Width);
    EXPECT_EQ(AllocationOf(Form->Panel1.Handle()).x, Panel1Left);
}

// Which control has the keyboard focus, by name.
std::string FocusName(TForm1 &F) {
    // gtk_widget_is_focus asks for the focus widget within its window, so the answer does not
    // depend on the window itself being active.
    for (const Form1Control &C : Form1Controls)
        if (gtk_widget_is_focus(ControlNamed(F, C.Name).Handle()))
            return C.Name;
    return "(none)";
}

// The key goes to the form's window and GTK passes it on to the focused control. Callers wait with
// PumpUntil for the effect they need.
void PressKey(TForm1 &F, guint Key, GdkModifierType Modifiers = GdkModifierType(0)) {
    GdkWindow *W = gtk_widget_get_window(F.Handle());
    SimulateKey(W, -1, -1, Key, Modifiers, GDK_KEY_PRESS);
    SimulateKey(W, -1, -1, Key, Modifiers, GDK_KEY_RELEASE);
    Pump();
}

TEST_F(WindowTest, FocusStartsOnBT_CreateAndTabWrapsAround) {
    EXPECT_EQ(FocusName(*Form), "BT_Create");
    // Six controls take part, so the sixth Tab returns to BT_Create and the seventh shows that the
    // cycle goes on.
    const char *Forward[] = {"BT_Load", "BT_Save", "Ed_Raum", "Ed_Anz", "Button1", "BT_Create", "BT_Load"};
    for (const char *Expected : Forward) {
        PressKey(*Form, GDK_KEY_Tab);
        EXPECT_TRUE(PumpUntil([&] { return FocusName(*Form) == Expected; })) << "expected " << Expected
                                                                            << ", got " << FocusName(*Form);
    }
    const char *Backward[] = {"BT_Create", "Button1", "Ed_Anz", "Ed_Raum"};
    for (const char *Expected : Backward) {
        // Shift+Tab reaches GTK as the keysym ISO_Left_Tab. Starting from BT_Load, the second step
        // back crosses the wrap from BT_Create to Button1.
        PressKey(*Form, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
        EXPECT_TRUE(PumpUntil([&] { return FocusName(*Form) == Expected; })) << "expected " << Expected
                                                                            << ", got " << FocusName(*Form);
    }
    EXPECT_FALSE(gtk_widget_get_can_focus(Form->Panel1.Handle()));
}

TEST_F(WindowTest, EditSelectsAllWhenTabbedIntoButNotWhenClicked) {
    PressKey(*Form, GDK_KEY_Tab);
    PressKey(*Form, GDK_KEY_Tab);
    PressKey(*Form, GDK_KEY_Tab); // Ed_Raum
    // Unlike the check in FocusName, gtk_widget_has_focus also needs the window to hold the
    // keyboard focus.
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(Form->Ed_Raum.Handle()); }));
    gint Start = -1, End = -1;
    // The call returns true just for a non-empty selection; 0 to 4 spans all four characters of
    // "r101".
    ASSERT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(Form->Ed_Raum.Handle()), &Start, &End));
    EXPECT_EQ(Start, 0);
    EXPECT_EQ(End, 4);

    // A left press in Ed_Anz gives it the focus with the caret at the press, nothing selected.
    int X = 3, Y = 3;
    GdkWindow *EditWindow = EditTextWindow(Form->Ed_Anz.Handle(), X, Y);
    SimulateButton(EditWindow, X, Y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    SimulateButton(EditWindow, X, Y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(Form->Ed_Anz.Handle()); }));
    // The result alone matters here: false means nothing is selected, whatever the caret position.
    EXPECT_FALSE(gtk_editable_get_selection_bounds(GTK_EDITABLE(Form->Ed_Anz.Handle()), &Start, &End));
}

} // namespace
