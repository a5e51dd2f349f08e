// Generating workstation tiles, the tile table, and how the panel paints them.
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class TilesTest : public FormTest {
protected:
    Positions Tiles() { return TileTable(*Form); }

    // Presses BT_Create with `Count` in Ed_Anz; returns the error message, if any.
    std::optional<std::string> Create(const std::string &Count) {
        // Calls the handler directly instead of clicking the button, so an exception comes
        // straight back to the catch below. Only its message survives; TheKindOfErrorIsKept checks
        // the type.
        Form->Ed_Anz.SetText(Count);
        try {
            Form->BT_CreateClick(&Form->BT_Create);
        } catch (const Exception &E) {
            return E.Message();
        }
        return std::nullopt;
    }

};

// The expected row: tile 1 stands at 10, 10 whatever the step, and each further tile lies Step to
// the right and 10 down. Diagonal(3, 214) gives 10,10, then 224,20, then 438,30.
Positions Diagonal(int32_t Count, int32_t Step) {
    Positions P;
    for (int32_t N = 1; N <= Count; ++N)
        P.emplace_back((N - 1) * Step + 10, (N - 1) * 10 + 10);
    return P;
}

TEST_F(TilesTest, CountsGiveTheirDiagonalRow) {
    struct Case {
        std::string Text;
        int32_t Count;
        int32_t Step;
    };
    // The steps equal 644 / Count without the remainder, 644 being the panel's width of 744 less a
    // tile's 100: 644 / 5 gives 128 and 644 / 3 gives 214. Counts above 40 are cut to 40 before
    // the division, since "41" expects 16 where 644 / 41 would give 15. A leading blank is
    // accepted, and "$10" is hexadecimal for 16.
    const Case Cases[] = {
        {"5", 5, 128}, {"1", 1, 644}, {" 5", 5, 128}, {"$10", 16, 40}, {"40", 40, 16},
        {"41", 40, 16}, {"1000", 40, 16}, {"2147483647", 40, 16}, {"3", 3, 214}, {"7", 7, 92},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE("Ed_Anz \"" + C.Text + "\"");
        EXPECT_EQ(Create(C.Text), std::nullopt);
        EXPECT_EQ(TForm1Probe::ANZ(*Form), C.Count);
        EXPECT_EQ(Tiles(), Diagonal(C.Count, C.Step));
        EXPECT_EQ(Form->Ed_Anz.Text(), C.Text); // the edit keeps what was typed
    }
}

TEST_F(TilesTest, TheFiveTilesOfTheStartValues) {
    EXPECT_EQ(Create("5"), std::nullopt);
    EXPECT_EQ(Tiles(), (Positions{{10, 10}, {138, 20}, {266, 30}, {394, 40}, {522, 50}}));
    ASSERT_EQ(Create("40"), std::nullopt);
    // The 40th tile lies at 39 * 16 + 10 = 634 and 39 * 10 + 10 = 400.
    EXPECT_EQ(Tiles().back(), std::make_pair(634, 400));
}

TEST_F(TilesTest, BadCountsLeaveAnEmptyPanelAndReport) {
    struct Case {
        std::string Text;
        std::string Message;
        int32_t Count;
    };
    // A trailing blank is an error although a leading one is not. 4294967296 is 2 to the power 32,
    // which leaves 0 in 32 bits, so it fails like "0" in the division and not in the conversion.
    const Case Cases[] = {
        {"5 ", "\"5 \" is an invalid integer", 0},
        {"", "\"\" is an invalid integer", 0},
        {"abc", "\"abc\" is an invalid integer", 0},
        {"0", "Division by zero", 0},
        {"4294967296", "Division by zero", 0},
        {"-0", "Division by zero", 0},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE("Ed_Anz \"" + C.Text + "\"");
        // Five tiles stand before every bad count, so the empty panel afterwards shows that the
        // old tiles go even when the new count fails.
        ASSERT_EQ(Create("5"), std::nullopt);
        EXPECT_EQ(Create(C.Text), C.Message);
        EXPECT_EQ(TForm1Probe::ANZ(*Form), C.Count);
        EXPECT_TRUE(Tiles().empty());
    }
}

TEST_F(TilesTest, TheKindOfErrorIsKept) {
    // Create keeps just the message, so this test calls the handler itself to see which exception
    // class arrives.
    Form->Ed_Anz.SetText("0");
    EXPECT_THROW(Form->BT_CreateClick(&Form->BT_Create), EDivByZero);
    Form->Ed_Anz.SetText("x");
    EXPECT_THROW(Form->BT_CreateClick(&Form->BT_Create), EConvertError);
}

TEST_F(TilesTest, NegativeCountGivesNoTilesAndStays) {
    ASSERT_EQ(Create("5"), std::nullopt);
    EXPECT_EQ(Create("-3"), std::nullopt);
    EXPECT_EQ(TForm1Probe::ANZ(*Form), -3);
    // With a negative ANZ the loop in TileTable does not run, and its checks expect 0 children on
    // the panel, not -3.
    EXPECT_TRUE(Tiles().empty());
    // Removing all tiles with a negative count destroys nothing and sets the count to 0.
    TForm1Probe::LOESCHEALLES(*Form);
    EXPECT_EQ(TForm1Probe::ANZ(*Form), 0);
    // The smallest 32-bit count must pass through without an error, as -3 does.
    EXPECT_EQ(Create("-2147483648"), std::nullopt);
    EXPECT_EQ(TForm1Probe::ANZ(*Form), INT32_MIN);
}

TEST_F(TilesTest, SecondPressReplacesTheFirst) {
    ASSERT_EQ(Create("7"), std::nullopt);
    ASSERT_EQ(Create("2"), std::nullopt);
    // Two tiles are 644 / 2 = 322 apart. Any tile left from the first press would break the child
    // count that TileTable checks.
    EXPECT_EQ(Tiles(), Diagonal(2, 322));
}

// ---- What the panel shows ------------------------------------------------------------------------


int Brightness(uint32_t Rgb) { return int(Rgb >> 16) + int(Rgb >> 8 & 0xff) + int(Rgb & 0xff); }

TEST_F(TilesTest, PanelIsLightGreenWithARaisedBevel) {
    PanelPixels P(Form->Panel1);
    EXPECT_EQ(P.At(372, 300), Green);
    // Count takes its right and bottom bounds as exclusive, so 1 to 743 and 1 to 607 cover the
    // whole area inside the bevel.
    EXPECT_EQ(P.Count(1, 1, 743, 607, Green), 742 * 606);
    // One pixel wide: light along the top and left edges, dark along the bottom and right edges.
    uint32_t Light = P.At(0, 0), Dark = P.At(743, 607);
    EXPECT_GT(Brightness(Light), Brightness(Green));
    EXPECT_LT(Brightness(Dark), Brightness(Green));
    // The top right and bottom left corners belong to the dark edges, so the light edges are one
    // pixel short: 743 and 607 against 744 and 608.
    EXPECT_EQ(P.Count(0, 0, 743, 1, Light), 743);    // top edge
    EXPECT_EQ(P.Count(0, 0, 1, 607, Light), 607);    // left edge
    EXPECT_EQ(P.Count(0, 607, 744, 608, Dark), 744); // bottom edge
    EXPECT_EQ(P.Count(743, 0, 744, 608, Dark), 608); // right edge
}

TEST_F(TilesTest, TilesShowAsOpaqueBlackSquares) {
    ASSERT_EQ(Create("5"), std::nullopt);
    PanelPixels P(Form->Panel1);
    for (auto [L, T] : Tiles()) {
        EXPECT_EQ(P.Count(L, T, L + 100, T + 100, Black), 100 * 100) << L << "," << T;
        // The next four checks look one pixel outside each side. The tiles are 128 apart and 100
        // wide, so the 28 pixels between neighbours must show the background.
        EXPECT_EQ(P.At(L - 1, T + 50), Green);
        EXPECT_EQ(P.At(L + 100, T + 99), Green);
        EXPECT_EQ(P.At(L + 50, T - 1), Green);
        EXPECT_EQ(P.At(L + 50, T + 100), Green);
    }
    // None of the five tiles overlap, so their areas simply add up, and the bevel adds no black
    // pixel.
    EXPECT_EQ(P.Count(0, 0, 744, 608, Black), 5 * 100 * 100);
}

TEST_F(TilesTest, RemovedTilesLeaveTheBackground) {
    ASSERT_EQ(Create("5"), std::nullopt);
    PanelPixels Before(Form->Panel1);
    ASSERT_EQ(Create("1"), std::nullopt);
    PanelPixels After(Form->Panel1);
    EXPECT_EQ(After.Count(0, 0, 744, 608, Black), 100 * 100);
    // This point lay inside the second of the five tiles, which covered 138 to 237 across and 20
    // to 119 down.
    EXPECT_EQ(After.At(150, 50), Green);
}

TEST_F(TilesTest, FarAwayTilesNeverWrapIntoThePanel) {
    // X11 draws in 16-bit coordinates: a tile at 65546 must not show up at 10.
    const std::pair<int32_t, int32_t> Far[] = {
        {65546, 10}, {10, 65546}, {-65536 + 10, 10}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
        {INT32_MAX - 50, 10}, {900, 10}, {10, 608},
    };
    int32_t N = 0;
    // Makes the tiles directly, since BT_CreateClick would put them on its diagonal. Slots start
    // at 1, so N ends as the number of tiles, which SetANZ then records.
    for (auto [X, Y] : Far)
        TForm1Probe::ERZEUGEBILD(*Form, ++N, X, Y);
    TForm1Probe::SetANZ(*Form, N);
    PanelPixels P(Form->Panel1);
    // The tile at 900 lies right of the 744 wide panel, and the one at 608 starts just below its
    // last row, 607. For the tile at INT32_MAX - 50, the right edge does not even fit in 32 bits.
    EXPECT_EQ(P.Count(0, 0, 744, 608, Black), 0);
    // They exist and count, and nothing is hit where they would wrap to.
    EXPECT_EQ(Form->Panel1.ControlCount(), N);
    EXPECT_EQ(Form->Panel1.ControlAtPos(10, 10), nullptr);
    // Slot 5 must be hit at its own corner, although its left edge plus 100 exceeds INT32_MAX.
    EXPECT_EQ(Form->Panel1.ControlAtPos(INT32_MAX, INT32_MAX), TForm1Probe::Tile(*Form, 5));
}

TEST_F(TilesTest, PartlyVisibleTilesAreClippedToThePanel) {
    TForm1Probe::ERZEUGEBILD(*Form, 1, -50, -60);
    TForm1Probe::ERZEUGEBILD(*Form, 2, 700, 550);
    TForm1Probe::SetANZ(*Form, 2);
    PanelPixels P(Form->Panel1);
    // The first tile keeps 100 - 50 = 50 columns and 100 - 60 = 40 rows; the second keeps 744 -
    // 700 = 44 columns and 608 - 550 = 58 rows.
    EXPECT_EQ(P.Count(0, 0, 744, 608, Black), 50 * 40 + 44 * 58);
}

TEST_F(TilesTest, LaterTilesCoverEarlierOnesAndAreHitFirst) {
    TForm1Probe::ERZEUGEBILD(*Form, 1, 100, 100);
    TForm1Probe::ERZEUGEBILD(*Form, 2, 150, 150);
    TForm1Probe::SetANZ(*Form, 2);
    // Both tiles cover 150 to 199 in each direction. There the later one must win, while 120, 120
    // lies in the first alone.
    EXPECT_EQ(Form->Panel1.ControlAtPos(160, 160), TForm1Probe::Tile(*Form, 2));
    EXPECT_EQ(Form->Panel1.ControlAtPos(120, 120), TForm1Probe::Tile(*Form, 1));
    EXPECT_EQ(Form->Panel1.ControlAtPos(199, 199), TForm1Probe::Tile(*Form, 2));
    EXPECT_EQ(Form->Panel1.ControlAtPos(250, 250), nullptr); // right and bottom edges are outside
    EXPECT_EQ(Form->Panel1.ControlAtPos(249, 249), TForm1Probe::Tile(*Form, 2));
    EXPECT_EQ(Form->Panel1.ControlAtPos(99, 150), nullptr);
}

TEST_F(TilesTest, EverythingAHandlerDoesShowsAtOnceAfterItReturns) {
    // While the handler runs, nothing is painted; the whole row appears in one repaint afterwards.
    PaintNow(Form->Panel1.Handle());
    Form->Ed_Anz.SetText("40");
    Form->BT_CreateClick(&Form->BT_Create);
    // No event loop runs between the handler and this check, so the test asks for the invalidation
    // itself before it looks at the pending repaint.
    Form->Panel1.InvalidateMovedControls();
    GdkRectangle Box;
    ASSERT_TRUE(PendingRepaint(gtk_widget_get_window(Form->Panel1.Handle()), Box));
    EXPECT_EQ(Box.x, 10);
    EXPECT_EQ(Box.y, 10);
    // The box must span the whole row: the last tile starts at 634, 400, so the right edge is 734
    // and the bottom edge 500.
    EXPECT_EQ(Box.x + Box.width, 734);
    EXPECT_EQ(Box.y + Box.height, 500);
    PanelPixels P(Form->Panel1);
    EXPECT_EQ(P.At(634 + 99, 400 + 99), Black);
}

} // namespace
