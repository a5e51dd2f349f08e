// Dragging tiles: how the panel routes pointer events, the mouse capture, and the three handlers.
#include "dialogs.h"
#include "dispatch.h"
#include "gui_util.h"
#include "probe.h"
#include "toolkit.h"

#include <gtest/gtest.h>

#include <X11/extensions/Xfixes.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The last Left and Top that a drag gives a tile: the bounds are strict, so a tile never touches the
// panel's right or bottom edge (643 and 507).
constexpr int32_t LastLeft = Panel1Width - TileSize - 1, LastTop = Panel1Height - TileSize - 1;

class DragTest : public FormTest {
protected:
    void SetUp() override {
        // The real pointer stays out of the way of the synthetic events.
        WarpPointer(gdk_get_default_root_window(), 0, 0);
        FormTest::SetUp();
        Panel = gtk_widget_get_window(Form->Panel1.Handle());
    }

    // Moves the real pointer to (X, Y) of `Window`, as a user's hand would.
    static void WarpPointer(GdkWindow *Window, int X, int Y) {
        gint OX = 0, OY = 0;
        gdk_window_get_origin(Window, &OX, &OY);
        Display *D = GDK_WINDOW_XDISPLAY(Window);
        XWarpPointer(D, None, DefaultRootWindow(D), 0, 0, 0, 0, OX + X, OY + Y);
        Pump();
    }

    TImage *Tile(int32_t N, int32_t X, int32_t Y) {
        TForm1Probe::ERZEUGEBILD(*Form, N, X, Y);
        TForm1Probe::SetANZ(*Form, std::max(N, TForm1Probe::ANZ(*Form)));
        return TForm1Probe::Tile(*Form, N);
    }

    // Synthetic pointer events on the panel's window, in panel coordinates, handed to GTK as if
    // they came from X.
    GdkEvent *NewEvent(GdkEventType Type) {
        GdkEvent *E = gdk_event_new(Type);
        E->any.window = GDK_WINDOW(g_object_ref(Panel));
        E->any.send_event = TRUE;
        return E;
    }
    static void Deliver(GdkEvent *E) {
        gtk_main_do_event(E);
        gdk_event_free(E);
    }
    // Button and motion events share their first fields.
    void Send(GdkEventType Type, double X, double Y, guint State, guint Number = 0) {
        GdkEvent *E = NewEvent(Type);
        GdkEventButton &B = E->button;
        B.time = GDK_CURRENT_TIME;
        B.x = X;
        B.y = Y;
        B.state = State;
        if (Type == GDK_MOTION_NOTIFY) {
            E->motion.device = PointerDevice();
        } else {
            B.button = Number;
            B.device = PointerDevice();
        }
        Deliver(E);
    }
    // A crossing of the panel's edge, as GDK reports it.
    void Cross(GdkEventType Type, double X, double Y, GdkCrossingMode Mode = GDK_CROSSING_NORMAL) {
        GdkEvent *E = NewEvent(Type);
        GdkEventCrossing &C = E->crossing;
        C.time = GDK_CURRENT_TIME;
        C.x = X;
        C.y = Y;
        C.mode = Mode;
        C.detail = GDK_NOTIFY_ANCESTOR;
        C.state = GDK_BUTTON1_MASK;
        SetCrossingDevice(E);
        Deliver(E);
    }
    void Button(GdkEventType Type, double X, double Y, guint Number) { Send(Type, X, Y, 0, Number); }
    void Press(double X, double Y, guint Number = 1) { Button(GDK_BUTTON_PRESS, X, Y, Number); }
    void Release(double X, double Y, guint Number = 1) { Button(GDK_BUTTON_RELEASE, X, Y, Number); }
    void Move(double X, double Y, guint State = GDK_BUTTON1_MASK) { Send(GDK_MOTION_NOTIFY, X, Y, State); }
    // Presses the left button at (X, Y), moves the pointer through the points, releases at the last.
    void Drag(double X, double Y, std::initializer_list<std::pair<double, double>> Path) {
        Press(X, Y);
        for (auto [PX, PY] : Path) {
            Move(PX, PY);
            X = PX;
            Y = PY;
        }
        Release(X, Y);
    }

    static std::pair<int32_t, int32_t> At(const TImage *T) { return {T->Left(), T->Top()}; }

    GdkWindow *Panel = nullptr;
};

TEST_F(DragTest, TheGrabPointStaysUnderThePointer) {
    TImage *T = Tile(1, 266, 30);
    Press(300, 60);
    EXPECT_TRUE(TForm1Probe::LEFTCLICK(*Form));
    EXPECT_EQ(TForm1Probe::X_ORIG(*Form), 34);
    EXPECT_EQ(TForm1Probe::Y_ORIG(*Form), 30);
    EXPECT_EQ(GetCaptureControl(), T);
    EXPECT_EQ(T->Cursor(), crDrag);
    Move(310, 75);
    EXPECT_EQ(At(T), std::make_pair(276, 45));
    Move(400, 200);
    EXPECT_EQ(At(T), std::make_pair(366, 170));
    Release(400, 200);
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_EQ(T->Cursor(), crDefault);
    Move(500, 300, 0);
    EXPECT_EQ(At(T), std::make_pair(366, 170));
}

TEST_F(DragTest, BoundsAreStrictOnEachAxis) {
    struct Case {
        const char *What;
        int32_t Left, Top;           // where the tile starts
        double ToX, ToY;             // where the pointer goes, from a press at the tile's (10, 10)
        int32_t WantLeft, WantTop;
    };
    const Case Cases[] = {
        {"left edge", 10, 100, -40, 110, 10, 100},       // one jump past 0: rejected, the tile stays
        {"top edge", 100, 10, 110, -40, 100, 10},
        {"to Left 1", 10, 100, 11, 110, 1, 100},
        {"to Left 0", 10, 100, 10, 110, 10, 100},
        {"to Top 1", 100, 10, 110, 11, 100, 1},
        {"to the last Left", 10, 100, LastLeft + 10, 110, LastLeft, 100},
        {"one past the last Left", 10, 100, LastLeft + 11, 110, 10, 100},
        {"to the last Top", 100, 10, 110, LastTop + 10, 100, LastTop},
        {"one past the last Top", 100, 10, 110, LastTop + 11, 100, 10},
        {"slides along the right edge", 600, 100, 800, 300, 600, 290},
        {"slides along the bottom edge", 100, 450, 300, 700, 290, 450},
        {"outside the window", 300, 300, -500, 320, 300, 310},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        TImage *T = Tile(1, C.Left, C.Top);
        Drag(C.Left + 10, C.Top + 10, {{C.ToX, C.ToY}});
        EXPECT_EQ(At(T), std::make_pair(C.WantLeft, C.WantTop));
        TForm1Probe::LOESCHEALLES(*Form);
    }
}

TEST_F(DragTest, DraggingFiftyPixelsLeftStopsAtTheLastAcceptedPosition) {
    TImage *T = Tile(1, 10, 10);
    Press(20, 20);
    for (int X = 19; X >= -30; --X) {
        Move(X, 20);
        ASSERT_GE(T->Left(), 1);
    }
    Release(-30, 20);
    EXPECT_EQ(At(T), std::make_pair(1, 10));
}

TEST_F(DragTest, MovesReportPositionsRelativeToTheTileAsItIsNow) {
    TImage *T = Tile(1, 100, 100);
    std::vector<std::pair<int64_t, int64_t>> Seen;
    auto Handler = T->OnMouseMove;
    T->OnMouseMove = [&](TObject *S, TShiftState Shift, int32_t X, int32_t Y) {
        Seen.emplace_back(int64_t{T->Left()} + X, int64_t{T->Top()} + Y);
        Handler(S, Shift, X, Y);
    };
    Press(150, 150);
    const std::pair<double, double> Path[] = {{160, 170}, {-20, 900}, {40, 30}, {2000, -5}};
    for (auto [X, Y] : Path)
        Move(X, Y);
    Release(2000, -5);
    ASSERT_EQ(Seen.size(), 4u);
    for (size_t I = 0; I < 4; ++I)
        EXPECT_EQ(Seen[I], std::make_pair(int64_t(Path[I].first), int64_t(Path[I].second)));
}

// GDK 2 reports a move that takes the pointer off the panel onto another control, or back, by the
// crossing alone; where the pointer leaves or enters the whole window, and on GTK 3, the move comes
// as well, at the same point.
TEST_F(DragTest, ACrossingDuringADragIsOneMove) {
    struct Step {
        enum { Motion, Leave, Enter, LeaveForGrab, EnterForUngrab } Kind;
        double X, Y;
    };
    struct Case {
        const char *What;
        std::vector<Step> Steps;
        int Moves;                     // how many moves the tile's handler gets
        std::pair<int32_t, int32_t> At; // where tile 1, pressed at (60, 60) from (10, 10), ends
    };
    const Case Cases[] = {
        {"onto a button and back, crossings alone",
         {{Step::Motion, 160, 160}, {Step::Leave, -116, 260}, {Step::Enter, 284, 360}}, 3, {234, 310}},
        {"past the right edge and back, crossings alone",
         {{Step::Leave, 760, 100}, {Step::Enter, 500, 120}}, 2, {450, 70}},
        {"out of the window and back, each crossing with its move",
         {{Step::Leave, -300, 200}, {Step::Motion, -300, 200}, {Step::Enter, 100, 300}, {Step::Motion, 100, 300}},
         2, {50, 250}},
        {"a move at the crossing's point after another event is a move of its own",
         {{Step::Leave, -116, 260}, {Step::Motion, -100, 250}, {Step::Motion, -116, 260}}, 3, {10, 210}},
        {"the crossings of a grab that starts or ends are no moves",
         {{Step::LeaveForGrab, 400, 400}, {Step::EnterForUngrab, 300, 300}}, 0, {10, 10}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        TImage *T = Tile(1, 10, 10);
        int Moves = 0;
        auto Handler = T->OnMouseMove;
        T->OnMouseMove = [&](TObject *S, TShiftState Shift, int32_t X, int32_t Y) {
            ++Moves;
            Handler(S, Shift, X, Y);
        };
        Press(60, 60);
        for (const Step &S : C.Steps) {
            switch (S.Kind) {
            case Step::Motion: Move(S.X, S.Y); break;
            case Step::Leave: Cross(GDK_LEAVE_NOTIFY, S.X, S.Y); break;
            case Step::Enter: Cross(GDK_ENTER_NOTIFY, S.X, S.Y); break;
            case Step::LeaveForGrab: Cross(GDK_LEAVE_NOTIFY, S.X, S.Y, GDK_CROSSING_GRAB); break;
            case Step::EnterForUngrab: Cross(GDK_ENTER_NOTIFY, S.X, S.Y, GDK_CROSSING_UNGRAB); break;
            }
        }
        EXPECT_EQ(Moves, C.Moves);
        Release(0, 0);
        EXPECT_EQ(At(T), C.At);
        TForm1Probe::LOESCHEALLES(*Form);
    }
}

TEST_F(DragTest, CrossingsWithoutACaptureMoveNothing) {
    TImage *T = Tile(1, 10, 10);
    Press(60, 60, 3);
    Release(60, 60, 3);
    Cross(GDK_LEAVE_NOTIFY, -116, 260);
    Cross(GDK_ENTER_NOTIFY, 284, 360);
    EXPECT_EQ(At(T), std::make_pair(10, 10));
}

TEST_F(DragTest, ATilePlacedOutsideTheRangeMovesOnlyWhereItLandsInside) {
    TImage *T = Tile(1, 700, 100);
    Press(710, 110);
    Move(711, 120); // Left would be 701: outside, kept; Top 110 is fine
    EXPECT_EQ(At(T), std::make_pair(700, 110));
    Move(650, 130); // Left 640 lands inside
    EXPECT_EQ(At(T), std::make_pair(640, 120));
    Release(650, 130);
}

TEST_F(DragTest, ARightClickDuringADragEndsIt) {
    TImage *T = Tile(1, 100, 100);
    Press(150, 150);
    Move(160, 160);
    Press(160, 160, 3); // goes to the dragged tile; captures nothing new
    EXPECT_EQ(GetCaptureControl(), T);
    EXPECT_TRUE(TForm1Probe::LEFTCLICK(*Form));
    Release(160, 160, 3);
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_EQ(T->Cursor(), crDefault);
    Move(250, 250);
    EXPECT_EQ(At(T), std::make_pair(110, 110));
    // The left release goes to whatever lies under the pointer: the bare panel here.
    bool PanelGotIt = false;
    auto Handler = Form->Panel1.OnMouseUp;
    Form->Panel1.OnMouseUp = [&](TObject *S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
        PanelGotIt = true;
        Handler(S, B, Sh, X, Y);
    };
    Release(400, 400);
    EXPECT_TRUE(PanelGotIt);
}

TEST_F(DragTest, OtherButtonsNeitherCaptureNorDrag) {
    TImage *T = Tile(1, 100, 100);
    for (guint Number : {2u, 3u, 8u, 9u}) {
        Press(150, 150, Number);
        EXPECT_EQ(GetCaptureControl(), nullptr);
        EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
        Move(200, 200, GDK_BUTTON3_MASK);
        Release(200, 200, Number);
        EXPECT_EQ(At(T), std::make_pair(100, 100));
        EXPECT_EQ(T->Cursor(), crDefault);
    }
}

TEST_F(DragTest, OverlappingTilesTheOneOnTopMoves) {
    TImage *Lower = Tile(1, 100, 100);
    TImage *Upper = Tile(2, 150, 150);
    Drag(170, 170, {{270, 270}});
    EXPECT_EQ(At(Upper), std::make_pair(250, 250));
    EXPECT_EQ(At(Lower), std::make_pair(100, 100));
}

TEST_F(DragTest, MovesWithoutAButtonChangeNothing) {
    TImage *T = Tile(1, 100, 100);
    for (int I = 0; I < 20; ++I)
        Move(120 + 10 * I, 130 + 5 * I, 0);
    EXPECT_EQ(At(T), std::make_pair(100, 100));
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
}

TEST_F(DragTest, ADoubleClickStartsOneDragPerPress) {
    TImage *T = Tile(1, 100, 100);
    int Downs = 0;
    auto Handler = T->OnMouseDown;
    T->OnMouseDown = [&](TObject *S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
        ++Downs;
        Handler(S, B, Sh, X, Y);
    };
    Press(150, 150);
    Release(150, 150);
    Press(150, 150);
    Button(GDK_2BUTTON_PRESS, 150, 150, 1);
    EXPECT_EQ(Downs, 2);
    EXPECT_TRUE(TForm1Probe::LEFTCLICK(*Form));
    Move(170, 160);
    Release(170, 160);
    EXPECT_EQ(At(T), std::make_pair(120, 110));
}

TEST_F(DragTest, APressOnTheBarePanelCapturesForThePanel) {
    TImage *T = Tile(1, 300, 300);
    Press(100, 100);
    EXPECT_EQ(GetCaptureControl(), &Form->Panel1);
    Move(350, 350); // over the tile, but the panel holds the capture
    EXPECT_EQ(At(T), std::make_pair(300, 300));
    Release(350, 350);
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
}

TEST_F(DragTest, EventsOutsideThePanelReachNobodyWithoutACapture) {
    Tile(1, 100, 100);
    Press(-10, 50, 3);
    Release(-10, 50, 3);
    Move(800, 50, 0);
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

// The tile goes while it is dragged (the keyboard ran BT_Create): the release goes to the panel, and
// nothing drags the new tiles.
TEST_F(DragTest, DestroyingTheCapturedTileEndsTheDrag) {
    Tile(1, 100, 100);
    Press(150, 150);
    ASSERT_NE(GetCaptureControl(), nullptr);
    int PanelReleases = 0;
    auto Handler = Form->Panel1.OnMouseUp;
    Form->Panel1.OnMouseUp = [&](TObject *S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) {
        ++PanelReleases;
        Handler(S, B, Sh, X, Y);
    };
    Form->Ed_Anz.SetText("2");
    Form->BT_CreateClick(&Form->BT_Create);
    EXPECT_EQ(GetCaptureControl(), nullptr);
    EXPECT_EQ(PanelReleases, 1);
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
    Pump();
    EXPECT_FALSE(PointerGrabbed());
    Move(60, 60, 0); // over the new tile 1, no button held
    Move(90, 80, 0);
    EXPECT_EQ(At(TForm1Probe::Tile(*Form, 1)), std::make_pair(10, 10));
}

// However the program loses the pointer in the middle of a drag, the drag ends there as a release
// would end it: the tile stays where the last move put it, its default cursor comes back, the
// program lets go of the pointer, and nothing moves until the next left press on a tile.
TEST_F(DragTest, ADragEndsWhenThePointerIsTakenAway) {
    GdkWindow *Top = gtk_widget_get_window(Form->Handle());
    struct Way {
        const char *What;
        std::function<void()> TakeAway, GiveBack;
        bool StillGrabbed; // whoever took the pointer still holds it
    };
    const Way Ways[] = {
        // GDK tells of the change of grab once X has sent an event after it.
        {"another grab of the program's takes the pointer",
         [&] {
             Toolkit::GrabPointer(Top, nullptr);
             WarpPointer(Top, 5, 5);
         },
         [&] { Toolkit::UngrabPointer(Top); }, true},
        {"the menu bar opens from the keyboard",
         [&] {
             SimulateKey(Top, 10, 10, GDK_KEY_F10, GdkModifierType(0), GDK_KEY_PRESS);
             SimulateKey(Top, 10, 10, GDK_KEY_F10, GdkModifierType(0), GDK_KEY_RELEASE);
         },
         [&] {
             SimulateKey(Top, 10, 10, GDK_KEY_Escape, GdkModifierType(0), GDK_KEY_PRESS);
             SimulateKey(Top, 10, 10, GDK_KEY_Escape, GdkModifierType(0), GDK_KEY_RELEASE);
             Pump();
         },
         true},
        {"a modal dialog",
         [] {
             DialogAnswer Answer(GTK_RESPONSE_OK);
             ShowMessage("x");
         },
         [] {}, false},
        {"the error dialog",
         [] {
             DialogAnswer Answer(GTK_RESPONSE_OK);
             Forms::Dispatch([] { throw EInOutError("x"); });
         },
         [] {}, false},
        {"the window is minimized", [&] { gtk_window_iconify(Form->Window()); },
         [&] {
             gtk_window_deiconify(Form->Window());
             ShowAndWait(*Form);
         },
         false},
        // X ends the grab of a window that stops being viewable; GDK does not always report it.
        {"the window is unmapped, and only the unmapping is told",
         [&] {
             GdkEvent *E = gdk_event_new(GDK_UNMAP);
             E->any.window = GDK_WINDOW(g_object_ref(Top));
             E->any.send_event = TRUE;
             Deliver(E);
         },
         [] {}, false},
        {"the panel is hidden", [&] { gtk_widget_hide(Form->Panel1.Handle()); },
         [&] {
             gtk_widget_show(Form->Panel1.Handle());
             PaintNow(Form->Panel1.Handle());
         },
         false},
        {"ReleaseCapture", [] { ReleaseCapture(); }, [] {}, false},
    };
    for (const Way &W : Ways) {
        SCOPED_TRACE(W.What);
        TImage *T = Tile(1, 100, 100);
        TImage *Other = Tile(2, 400, 300);
        Press(150, 150);
        Move(170, 180);
        ASSERT_EQ(At(T), std::make_pair(120, 130));
        W.TakeAway();
        EXPECT_TRUE(PumpUntil([&] { return !TForm1Probe::LEFTCLICK(*Form); }));
        EXPECT_EQ(GetCaptureControl(), nullptr);
        EXPECT_EQ(T->Cursor(), crDefault);
        Pump();
        EXPECT_EQ(PointerGrabbed(), W.StillGrabbed);
        W.GiveBack();
        Pump();
        EXPECT_FALSE(PointerGrabbed());
        // Hovering over both tiles, and the moves of a left button that no press on a tile began.
        for (guint State : {0u, guint(GDK_BUTTON1_MASK)})
            for (auto [X, Y] : {std::pair{160, 170}, {200, 220}, {450, 350}, {480, 390}})
                Move(X, Y, State);
        Release(480, 390);
        EXPECT_EQ(At(T), std::make_pair(120, 130));
        EXPECT_EQ(At(Other), std::make_pair(400, 300));
        Drag(130, 140, {{150, 150}}); // the next press drags as ever
        EXPECT_EQ(At(T), std::make_pair(140, 140));
        TForm1Probe::LOESCHEALLES(*Form);
    }
}

// While a modal dialog is open, the program holds no pointer grab, so the dialog can be used.
TEST_F(DragTest, AModalDialogOpensWithThePointerFree) {
    Tile(1, 100, 100);
    Press(150, 150);
    bool Seen = false, Grabbed = true, Dragging = true;
    auto WhileOpen = [&]() -> gboolean {
        if (OpenDialogs().empty())
            return G_SOURCE_CONTINUE;
        Seen = true;
        Grabbed = PointerGrabbed();
        Dragging = TForm1Probe::LEFTCLICK(*Form);
        return G_SOURCE_REMOVE;
    };
    guint Source = g_timeout_add(
        5, [](gpointer Check) -> gboolean { return (*static_cast<decltype(WhileOpen) *>(Check))(); }, &WhileOpen);
    {
        DialogAnswer Answer(GTK_RESPONSE_OK);
        ShowMessage("x");
    }
    if (!Seen)
        g_source_remove(Source);
    ASSERT_TRUE(Seen);
    EXPECT_FALSE(Grabbed);
    EXPECT_FALSE(Dragging);
}

TEST_F(DragTest, ExtremePositionsFailTheBoundsTestWithoutOverflow) {
    // Called directly: a tile loaded at the limits of the 32-bit range.
    const std::pair<int32_t, int32_t> Corners[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
                                                   {INT32_MAX, 100}, {100, INT32_MIN}};
    for (auto [L, T] : Corners) {
        TImage *Far = Tile(1, L, T);
        Form->SC_MouseDown(Far, TMouseButton::mbLeft, 0, INT32_MAX, INT32_MIN);
        for (auto [X, Y] : {std::pair{INT32_MIN, INT32_MAX}, std::pair{INT32_MAX, INT32_MIN}, std::pair{0, 0}})
            Form->SC_MouseMove(Far, 0, X, Y);
        Form->SC_MouseUp(Far, TMouseButton::mbLeft, 0, 0, 0);
        bool XInside = Far->Left() > 0 && Far->Left() <= LastLeft, YInside = Far->Top() > 0 && Far->Top() <= LastTop;
        EXPECT_TRUE(Far->Left() == L || XInside);
        EXPECT_TRUE(Far->Top() == T || YInside);
        TForm1Probe::LOESCHEALLES(*Form);
    }
}

TEST_F(DragTest, TheHandlersInsistOnATile) {
    EXPECT_THROW(Form->SC_MouseMove(&Form->Panel1, 0, 1, 1), EInvalidCast);
    EXPECT_THROW(Form->SC_MouseDown(&Form->Panel1, TMouseButton::mbLeft, 0, 1, 1), EInvalidCast);
    Form->SC_MouseUp(&Form->Panel1, TMouseButton::mbLeft, 0, 1, 1); // the panel's own release is fine
    EXPECT_FALSE(TForm1Probe::LEFTCLICK(*Form));
}

TEST_F(DragTest, AMoveRepaintsOnlyTheOldAndTheNewRectangle) {
    TImage *T = Tile(1, 100, 100);
    Tile(2, 500, 400);
    Press(150, 150);
    PaintNow(Form->Panel1.Handle());
    auto DirtyIs = [&](const std::vector<GdkRectangle> &Expected) {
        Form->Panel1.InvalidateMovedControls();
        return TakePendingRepaint(Panel, Expected);
    };
    Move(400, 150); // far: the two rectangles do not overlap
    EXPECT_TRUE(DirtyIs({{100, 100, TileSize, TileSize}, {350, 100, TileSize, TileSize}}));
    Move(410, 155); // near: both axes move, still only the old and the new rectangle
    EXPECT_TRUE(DirtyIs({{350, 100, TileSize, TileSize}, {360, 105, TileSize, TileSize}}));
    // Several moves before the next repaint: where it was shown, and where it is now.
    Move(420, 160);
    Move(500, 300);
    Move(510, 310);
    EXPECT_TRUE(DirtyIs({{360, 105, TileSize, TileSize}, {460, 260, TileSize, TileSize}}));
    Move(510, 310, GDK_BUTTON1_MASK); // no change, nothing to repaint
    EXPECT_TRUE(DirtyIs({}));
    Release(510, 310);
    EXPECT_EQ(At(T), std::make_pair(460, 260));
}

// A control taken off the panel between a move and the repaint: both rectangles are repainted, and
// once it is back, its moves are marked again.
TEST_F(DragTest, AControlTakenOffAndPutBackRepaintsEachMove) {
    PaintNow(Form->Panel1.Handle());
    auto Image = std::make_unique<TImage>();
    TImage *T = Image.get();
    T->SetBounds(100, 100, 100, 100);
    T->SetParent(&Form->Panel1);
    auto DirtyIs = [&](const std::vector<GdkRectangle> &Expected) {
        Form->Panel1.InvalidateMovedControls();
        return TakePendingRepaint(Panel, Expected);
    };
    EXPECT_TRUE(DirtyIs({{100, 100, 100, 100}}));
    T->SetLeft(150);
    T->SetParent(nullptr);
    EXPECT_TRUE(DirtyIs({{100, 100, 100, 100}, {150, 100, 100, 100}}));
    T->SetParent(&Form->Panel1);
    EXPECT_TRUE(DirtyIs({{150, 100, 100, 100}}));
    T->SetTop(200);
    T->SetTop(250);
    EXPECT_TRUE(DirtyIs({{150, 100, 100, 100}, {150, 250, 100, 100}}));
}

// The panel's widget may be given a new window (GTK unrealizes a widget for a move to another
// screen, and so may a hide and show): moves from then on mark their rectangles in the new window.
TEST_F(DragTest, AfterANewWindowMovesRepaintInIt) {
    TImage *T = Tile(1, 100, 100);
    GtkWidget *Area = Form->Panel1.Handle();
    // Held, so that the new window cannot be made at the old one's address.
    auto *Old = GDK_WINDOW(g_object_ref(Panel));
    gtk_widget_hide(Area);
    gtk_widget_unrealize(Area);
    ASSERT_EQ(gtk_widget_get_window(Area), nullptr);
    T->SetLeft(150); // no window to mark it in
    Form->Panel1.InvalidateMovedControls();
    gtk_widget_show(Area);
    Pump();
    GdkWindow *New = gtk_widget_get_window(Area);
    ASSERT_NE(New, nullptr);
    EXPECT_NE(New, Old);
    PaintNow(Area);
    Pump();
    T->SetLeft(200);
    T->SetTop(110);
    Form->Panel1.InvalidateMovedControls();
    EXPECT_TRUE(TakePendingRepaint(New, {{150, 100, TileSize, TileSize}, {200, 110, TileSize, TileSize}}));
    g_object_unref(Old);
}

// ---- With real X events ------------------------------------------------------------------------

GdkCursorType ShownCursor(GdkWindow *Window) {
    GdkCursor *C = gdk_window_get_cursor(Window);
    return C ? gdk_cursor_get_cursor_type(C) : GdkCursorType(-1);
}

TEST_F(DragTest, TheDragCursorShowsDuringTheDragOnly) {
    TImage *T = Tile(1, 100, 100);
    SimulateButton(Panel, 150, 150, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    ASSERT_TRUE(PumpUntil([&] { return TForm1Probe::LEFTCLICK(*Form); }));
    EXPECT_EQ(gdk_window_get_cursor(Panel), Forms::CursorHandle(crDrag));
    EXPECT_EQ(ShownCursor(Panel), GDK_CURSOR_IS_PIXMAP);
    EXPECT_TRUE(PointerGrabbed());
    // What the X server shows: 32 x 32, the hot spot at the arrow's tip in the top-left corner, the
    // tip drawn and the corners away from the arrow left clear.
    Display *D = GDK_WINDOW_XDISPLAY(Panel);
    XFixesCursorImage *Shown = XFixesGetCursorImage(D);
    ASSERT_NE(Shown, nullptr);
    EXPECT_EQ(Shown->width, 32);
    EXPECT_EQ(Shown->height, 32);
    EXPECT_EQ(Shown->xhot, 0);
    EXPECT_EQ(Shown->yhot, 0);
    auto Opaque = [&](int X, int Y) { return (Shown->pixels[Y * Shown->width + X] >> 24 & 0xff) == 0xff; };
    EXPECT_TRUE(Opaque(0, 0));
    EXPECT_FALSE(Opaque(31, 0));
    EXPECT_FALSE(Opaque(31, 31));
    XFree(Shown);
    // Move the pointer far outside the tile, and outside the window: still the drag cursor.
    WarpPointer(Panel, 400, 150);
    ASSERT_TRUE(PumpUntil([&] { return T->Left() == 350; })) << "moved to " << T->Left() << "," << T->Top();
    EXPECT_EQ(gdk_window_get_cursor(Panel), Forms::CursorHandle(crDrag));
    WarpPointer(Panel, 400, -200);
    ASSERT_TRUE(PumpUntil([&] { return T->Left() == 350; })) << T->Left() << "," << T->Top();
    EXPECT_EQ(gdk_window_get_cursor(Panel), Forms::CursorHandle(crDrag));
    // The release lands outside the window: the drag ends there; the default cursor comes back at the
    // next move over the panel.
    SimulateButton(Panel, 400, -200, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    ASSERT_TRUE(PumpUntil([&] { return !TForm1Probe::LEFTCLICK(*Form); }));
    EXPECT_FALSE(PointerGrabbed());
    EXPECT_EQ(T->Cursor(), crDefault);
    WarpPointer(Panel, 600, 500);
    ASSERT_TRUE(PumpUntil([&] { return gdk_window_get_cursor(Panel) == Forms::CursorHandle(crDefault); }));
    EXPECT_EQ(ShownCursor(Panel), GDK_LEFT_PTR);
}

TEST_F(DragTest, TheDefaultCursorReturnsAtOnceWhenTheTileIsUnderThePointer) {
    Tile(1, 100, 100);
    SimulateButton(Panel, 150, 150, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    ASSERT_TRUE(PumpUntil([&] { return TForm1Probe::LEFTCLICK(*Form); }));
    SimulateButton(Panel, 150, 150, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    ASSERT_TRUE(PumpUntil([&] { return !TForm1Probe::LEFTCLICK(*Form); }));
    EXPECT_EQ(gdk_window_get_cursor(Panel), Forms::CursorHandle(crDefault));
}

// Released below the panel, inside the window: the pointer's first move back onto the panel, here
// one jump onto another tile, shows that tile's cursor.
TEST_F(DragTest, TheMoveBackOntoThePanelShowsTheCursorOfTheTileUnderThePointer) {
    TImage *T = Tile(1, 100, 100);
    Tile(2, 400, 100);
    SimulateButton(Panel, 150, 150, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    ASSERT_TRUE(PumpUntil([&] { return TForm1Probe::LEFTCLICK(*Form); }));
    WarpPointer(Panel, 150, LastTop + 50); // to the tile's last allowed Top
    ASSERT_TRUE(PumpUntil([&] { return T->Top() == LastTop; })) << "moved to " << T->Left() << "," << T->Top();
    WarpPointer(Panel, 150, 600);
    SimulateButton(Panel, 150, 630, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    ASSERT_TRUE(PumpUntil([&] { return !TForm1Probe::LEFTCLICK(*Form); }));
    EXPECT_EQ(T->Cursor(), crDefault);
    WarpPointer(Panel, 450, 150);
    EXPECT_TRUE(PumpUntil([&] { return gdk_window_get_cursor(Panel) == Forms::CursorHandle(crDefault); }))
        << "the panel still shows the drag cursor";
}

} // namespace
