// One accepted move of a dragged tile, with 40 tiles on the room panel, and the rectangles that the
// move invalidates. The window is shown on a real display (run under tests/xvfb-run.sh --wm), the
// tiles are made by BT_Create, and tile 20 (in the middle of the diagonal row, overlapped on both
// sides) is dragged back and forth by 5 pixels on both axes, so that every move is accepted.
//
//   TileMove                 TForm1::SC_MouseMove + Panel1.InvalidateMovedControls(): the handler
//                            and the invalidation that runs before the next repaint
//   TileMove_Repaint         the same, then the repaint: gdk_window_process_updates on the panel
//   TileMove_Event_MainLoop  a motion event through the panel's own event handler (pointer routing,
//                            cursor, dispatcher), then the main loop until it is idle: the layer's
//                            idle invalidation and GDK's repaint, as in the running program
//   Reference_Invalidate     the reference: gdk_window_invalidate_rect of the tile's old and new
//                            rectangles on the panel's window
//   Reference_Invalidate_Repaint  the same, then gdk_window_process_updates
//
// Counters: "rects" is the number of gdk_window_invalidate_rect calls per iteration made from this
// program (the layer and the reference; GDK's own calls inside its library are not seen). The
// program is linked with --wrap=gdk_window_invalidate_rect so that each call passes a counter first.
// "accepted" is the share of moves that moved the tile; a run where a move is refused fails.
//
// A move takes a few hundred nanoseconds, so its time on a shared machine moves with the load far
// more than by any difference between the move and its reference. `--instructions N` runs no
// benchmark: it makes N steps of each kind above, each kind in a function of its own, and with
// callgrind's client requests dumps the instructions of each kind alone, a count that is the same
// on a busy machine:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*Marked*' drag_bench --instructions N
// It prints per kind the steps, the rectangles per step and the share of accepted moves.
#include "gui_util.h"
#include "probe.h"

#include <benchmark/benchmark.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define DRAG_BENCH_CALLGRIND 1
#endif

namespace {
long GInvalidateCalls = 0;
} // namespace

extern "C" {
void __real_gdk_window_invalidate_rect(GdkWindow *Window, const GdkRectangle *Rect, gboolean Children);

void __wrap_gdk_window_invalidate_rect(GdkWindow *Window, const GdkRectangle *Rect, gboolean Children) {
    ++GInvalidateCalls;
    __real_gdk_window_invalidate_rect(Window, Rect, Children);
}
}

namespace {

constexpr int32_t TileCount = 40;
constexpr int32_t DraggedSlot = 20;
constexpr int32_t Step = 5;
// Where tile 20 is grabbed: a point of it that no later tile covers, so that a press there hits it.
constexpr int32_t GrabX = 6, GrabY = 5;

TForm1 *GForm = nullptr;
TImage *GTile = nullptr;
int32_t GHomeLeft = 0, GHomeTop = 0;
GdkWindow *GPanelWindow = nullptr; // the panel's window, once the form is shown

GdkWindow *PanelWindow() { return gtk_widget_get_window(GForm->Panel1.Handle()); }

// The pointer that the synthesized events come from.
GdkDevice *Pointer() {
#if GTK_CHECK_VERSION(3, 20, 0)
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
#else
    return gdk_display_get_core_pointer(gdk_display_get_default());
#endif
}

// The repaint of what is invalidated, now. GTK 3 deprecates these calls in favour of its frame
// clock; the benchmarks keep them so that both builds time the same calls.
void ProcessUpdates(GdkWindow *Window) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(Window, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void ProcessAllUpdates() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_all_updates();
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Ends any drag, puts the tile back where BT_Create placed it and repaints, so that every benchmark
// starts with nothing pending.
void Reset() {
    ReleaseCapture();
    GForm->SC_MouseUp(GTile, TMouseButton::mbLeft, 0, GrabX, GrabY);
    GTile->SetBounds(GHomeLeft, GHomeTop, GTile->Width(), GTile->Height());
    Pump();
    ProcessAllUpdates();
    Pump();
}

void Motion(double X, double Y) {
    GdkEvent *E = gdk_event_new(GDK_MOTION_NOTIFY);
    E->motion.window = GDK_WINDOW(g_object_ref(PanelWindow()));
    E->motion.send_event = TRUE;
    E->motion.time = GDK_CURRENT_TIME;
    E->motion.x = X;
    E->motion.y = Y;
    E->motion.state = GDK_BUTTON1_MASK;
    E->motion.device = Pointer();
    gtk_main_do_event(E);
    gdk_event_free(E);
}

void Press(double X, double Y) {
    GdkEvent *E = gdk_event_new(GDK_BUTTON_PRESS);
    E->button.window = GDK_WINDOW(g_object_ref(PanelWindow()));
    E->button.send_event = TRUE;
    E->button.time = GDK_CURRENT_TIME;
    E->button.x = X;
    E->button.y = Y;
    E->button.button = 1;
    E->button.device = Pointer();
    gtk_main_do_event(E);
    gdk_event_free(E);
}

// One step of each kind: what one timed iteration does. `D` is the shift of this move from the grab
// point, +Step and -Step in turn.
void StepTileMove(int32_t D) {
    GForm->SC_MouseMove(GTile, ssLeft, GrabX + D, GrabY + D);
    GForm->Panel1.InvalidateMovedControls();
}

void StepTileMoveRepaint(int32_t D) {
    StepTileMove(D);
    ProcessUpdates(GPanelWindow);
}

// The pointer goes from the grab point (X0, Y0) to it shifted by D, then back to it.
void StepTileMoveEventMainLoop(double X0, double Y0, int32_t D) {
    Motion(X0 + (D > 0 ? D : 0), Y0 + (D > 0 ? D : 0));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The reference: the two rectangles a move marks, invalidated directly, and with `Repaint` also
// repainted.
void StepReference(bool Repaint) {
    const GdkRectangle Old{GHomeLeft, GHomeTop, TileSize, TileSize};
    const GdkRectangle New{GHomeLeft + Step, GHomeTop + Step, TileSize, TileSize};
    gdk_window_invalidate_rect(GPanelWindow, &Old, FALSE);
    gdk_window_invalidate_rect(GPanelWindow, &New, FALSE);
    if (Repaint)
        ProcessUpdates(GPanelWindow);
}

// Counts, over a timed loop, the invalidations and the moves that moved the tile.
class MoveCounter {
public:
    explicit MoveCounter(benchmark::State &State) : FState(State), FCalls(GInvalidateCalls) {}
    void Moved(int32_t LeftBefore) { FAccepted += GTile->Left() != LeftBefore; }
    ~MoveCounter() {
        const auto Iterations = static_cast<double>(FState.iterations());
        FState.counters["rects"] = benchmark::Counter(double(GInvalidateCalls - FCalls), benchmark::Counter::kAvgIterations);
        FState.counters["accepted"] = benchmark::Counter(double(FAccepted), benchmark::Counter::kAvgIterations);
        if (Iterations > 0 && FAccepted != FState.iterations())
            FState.SkipWithError("a move was refused: the tile did not move");
    }

private:
    benchmark::State &FState;
    long FCalls;
    int64_t FAccepted = 0;
};

void BeginDirectDrag() {
    Reset();
    GForm->SC_MouseDown(GTile, TMouseButton::mbLeft, 0, GrabX, GrabY);
}

// A real press on the tile: the panel routes it, gives the tile the capture and calls SC_MouseDown.
// False when the press did not reach the tile.
bool BeginEventDrag() {
    Reset();
    Press(GHomeLeft + GrabX, GHomeTop + GrabY);
    return GetCaptureControl() == GTile;
}

void TileMove(benchmark::State &State) {
    BeginDirectDrag();
    int32_t D = Step;
    {
        MoveCounter Count(State);
        for (auto _ : State) {
            const int32_t Before = GTile->Left();
            StepTileMove(D);
            Count.Moved(Before);
            D = -D;
        }
    }
    Reset();
}

void TileMove_Repaint(benchmark::State &State) {
    BeginDirectDrag();
    int32_t D = Step;
    {
        MoveCounter Count(State);
        for (auto _ : State) {
            const int32_t Before = GTile->Left();
            StepTileMoveRepaint(D);
            Count.Moved(Before);
            D = -D;
        }
    }
    Reset();
}

void TileMove_Event_MainLoop(benchmark::State &State) {
    if (!BeginEventDrag()) {
        State.SkipWithError("the press did not reach the dragged tile");
        Reset();
        return;
    }
    const double X0 = GHomeLeft + GrabX, Y0 = GHomeTop + GrabY;
    int32_t D = Step;
    {
        MoveCounter Count(State);
        for (auto _ : State) {
            const int32_t Before = GTile->Left();
            StepTileMoveEventMainLoop(X0, Y0, D);
            Count.Moved(Before);
            D = -D;
        }
    }
    Reset();
}

void InvalidatePair(benchmark::State &State, bool Repaint) {
    Reset();
    const long Calls = GInvalidateCalls;
    for (auto _ : State)
        StepReference(Repaint);
    State.counters["rects"] = benchmark::Counter(double(GInvalidateCalls - Calls), benchmark::Counter::kAvgIterations);
    Reset();
}

void Reference_Invalidate(benchmark::State &State) { InvalidatePair(State, false); }

void Reference_Invalidate_Repaint(benchmark::State &State) { InvalidatePair(State, true); }

BENCHMARK(TileMove);
BENCHMARK(TileMove_Repaint);
BENCHMARK(TileMove_Event_MainLoop);
BENCHMARK(Reference_Invalidate);
BENCHMARK(Reference_Invalidate_Repaint);

// ---- Instruction counts ------------------------------------------------------------------------

// The steps of one kind, each kind in a function of its own that callgrind is told to count alone
// (--toggle-collect='*Marked*'). Step I of a run shifts by +Step when First + I is even, else by
// -Step, so that a run of an even number of steps ends where it began.
int32_t Shift(int First, int I) { return (First + I) % 2 ? -Step : Step; }

[[gnu::noinline]] void MarkedTileMove(int First, int Steps) {
    for (int I = 0; I < Steps; ++I)
        StepTileMove(Shift(First, I));
}

[[gnu::noinline]] void MarkedTileMove_Repaint(int First, int Steps) {
    for (int I = 0; I < Steps; ++I)
        StepTileMoveRepaint(Shift(First, I));
}

[[gnu::noinline]] void MarkedTileMove_Event_MainLoop(int First, int Steps, double X0, double Y0) {
    for (int I = 0; I < Steps; ++I)
        StepTileMoveEventMainLoop(X0, Y0, Shift(First, I));
}

[[gnu::noinline]] void MarkedReference_Invalidate(int, int Steps) {
    for (int I = 0; I < Steps; ++I)
        StepReference(false);
}

[[gnu::noinline]] void MarkedReference_Invalidate_Repaint(int, int Steps) {
    for (int I = 0; I < Steps; ++I)
        StepReference(true);
}

// Warm steps come first, one by one and not counted: what a first move makes once (the idle
// invalidation, the vectors' room) does not weigh on the counted steps, and each warm move is seen
// to move the tile. Then `Counted(0, Steps)`, whose counts callgrind dumps under `Name`, and which
// must leave the tile where it found it. Prints the rectangles per counted step.
constexpr int WarmSteps = 16;

template <typename F>
bool CountKind(const char *Name, int Steps, bool IsMove, F Counted) {
    bool Accepted = true;
    for (int I = 0; I < WarmSteps; ++I) {
        const int32_t Before = GTile->Left();
        Counted(I, 1);
        Accepted &= !IsMove || GTile->Left() != Before;
    }
#ifdef DRAG_BENCH_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    const long Calls = GInvalidateCalls;
    const int32_t Before = GTile->Left();
    Counted(0, Steps);
    const long Rects = GInvalidateCalls - Calls;
#ifdef DRAG_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(Name);
#endif
    Accepted &= GTile->Left() == Before;
    std::printf("%s steps=%d rects/step=%.2f%s\n", Name, Steps, double(Rects) / Steps,
                IsMove ? (Accepted ? " moves=accepted" : " moves=REFUSED") : "");
    Reset();
    return Accepted;
}

int CountInstructions(int Steps) {
#ifndef DRAG_BENCH_CALLGRIND
    std::fprintf(stderr, "drag_bench was built without valgrind/callgrind.h: --instructions counts nothing\n");
    return 1;
#else
    if (Steps <= 0 || Steps % 2) {
        std::fprintf(stderr, "--instructions N: N must be even and positive\n");
        return 2;
    }
    if (!RUNNING_ON_VALGRIND)
        std::fprintf(stderr, "drag_bench --instructions: not under valgrind, no counts are dumped\n");
    bool Ok = true;
    BeginDirectDrag();
    Ok &= CountKind("TileMove", Steps, true, MarkedTileMove);
    BeginDirectDrag();
    Ok &= CountKind("TileMove_Repaint", Steps, true, MarkedTileMove_Repaint);
    if (!BeginEventDrag()) {
        std::fprintf(stderr, "the press did not reach the dragged tile\n");
        return 1;
    }
    const double X0 = GHomeLeft + GrabX, Y0 = GHomeTop + GrabY;
    Ok &= CountKind("TileMove_Event_MainLoop", Steps, true,
                    [X0, Y0](int First, int N) { MarkedTileMove_Event_MainLoop(First, N, X0, Y0); });
    Reset();
    Ok &= CountKind("Reference_Invalidate", Steps, false, MarkedReference_Invalidate);
    Ok &= CountKind("Reference_Invalidate_Repaint", Steps, false, MarkedReference_Invalidate_Repaint);
    return Ok ? 0 : 1;
#endif
}

} // namespace

int main(int argc, char **argv) {
    const bool InstructionsOnly = argc == 3 && std::strcmp(argv[1], "--instructions") == 0;
    if (!InstructionsOnly) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
    }
    TApplication App(argc, argv);
    if (!OpenTestDisplay(App)) {
        std::fprintf(stderr, "drag_bench needs an X display; run it through tests/xvfb-run.sh --wm\n");
        return 1;
    }
    auto Form = std::make_unique<TForm1>();
    GForm = Form.get();
    Form->DoCreate();
    ShowAndWait(*Form);
    Form->Ed_Anz.SetText(std::to_string(TileCount));
    Form->BT_CreateClick(nullptr);
    if (TForm1Probe::ANZ(*Form) != TileCount) {
        std::fprintf(stderr, "BT_Create made %d tiles, not %d\n", TForm1Probe::ANZ(*Form), TileCount);
        return 1;
    }
    GTile = TForm1Probe::Tile(*Form, DraggedSlot);
    GHomeLeft = GTile->Left();
    GHomeTop = GTile->Top();
    if (Form->Panel1.ControlAtPos(GHomeLeft + GrabX, GHomeTop + GrabY) != GTile) {
        std::fprintf(stderr, "the grab point of tile %d is covered by another tile\n", DraggedSlot);
        return 1;
    }
    GPanelWindow = PanelWindow();
    Reset();
    int Status = 0;
    if (InstructionsOnly) {
        Status = CountInstructions(std::atoi(argv[2]));
    } else {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    GForm = nullptr;
    GTile = nullptr;
    Form.reset();
    Pump();
    return Status;
}
