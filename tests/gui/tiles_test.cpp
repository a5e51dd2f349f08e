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

TEST_F(TilesTest, CountsGiveTheirDiagonalRow) {
    struct Case {
        std::string Text;
        int32_t Count;
    };
    const Case Cases[] = {
        {"5", 5}, {"1", 1}, {" 5", 5}, {"$10", 16}, {"40", 40}, {"41", 40}, {"1000", 40}, {"2147483647", 40},
        {"3", 3}, {"7", 7},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE("Ed_Anz \"" + C.Text + "\"");
        EXPECT_EQ(Create(C.Text), std::nullopt);
        EXPECT_EQ(TForm1Probe::ANZ(*Form), C.Count);
        EXPECT_EQ(Tiles(), DiagonalRow(C.Count));
        EXPECT_EQ(Form->Ed_Anz.Text(), C.Text); // the edit keeps what was typed
    }
}

TEST_F(TilesTest, TheFiveTilesOfTheStartValues) {
    // Ed_Anz as the window starts: five tiles at (10, 10), (138, 20), (266, 30), (394, 40), (522, 50).
    Form->BT_CreateClick(&Form->BT_Create);
    EXPECT_EQ(Tiles(), DiagonalRow(5));
    ASSERT_EQ(Create("40"), std::nullopt);
    // The last of 40 at (634, 400).
    EXPECT_EQ(Tiles().back(), std::make_pair(39 * ((Panel1Width - TileSize) / 40) + 10, 400));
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
    EXPECT_EQ(Tiles(), DiagonalRow(2));
}

// ---- What the panel shows ------------------------------------------------------------------------


int Brightness(uint32_t Rgb) { return int(Rgb >> 16) + int(Rgb >> 8 & 0xff) + int(Rgb & 0xff); }

TEST_F(TilesTest, PanelIsLightGreenWithARaisedBevel) {
    constexpr int W = Panel1Width, H = Panel1Height, B = Panel1Bevel;
    PanelPixels P(Form->Panel1);
    EXPECT_EQ(P.At(W / 2, H / 2), Green);
    EXPECT_EQ(P.Count(B, B, W - B, H - B, Green), (W - 2 * B) * (H - 2 * B));
    // Light along the top and left edges, dark along the bottom and right edges; where they meet at
    // the top right and bottom left corners, the dark edges are drawn over the light ones.
    uint32_t Light = P.At(0, 0), Dark = P.At(W - 1, H - 1);
    EXPECT_GT(Brightness(Light), Brightness(Green));
    EXPECT_LT(Brightness(Dark), Brightness(Green));
    EXPECT_EQ(P.Count(0, 0, W - B, B, Light), (W - B) * B); // top edge
    EXPECT_EQ(P.Count(0, 0, B, H - B, Light), (H - B) * B); // left edge
    EXPECT_EQ(P.Count(0, H - B, W, H, Dark), W * B);        // bottom edge
    EXPECT_EQ(P.Count(W - B, 0, W, H, Dark), H * B);        // right edge
}

TEST_F(TilesTest, TilesShowAsOpaqueBlackSquares) {
    ASSERT_EQ(Create("5"), std::nullopt);
    PanelPixels P(Form->Panel1);
    for (auto [L, T] : Tiles()) {
        EXPECT_EQ(P.Count(L, T, L + TileSize, T + TileSize, Black), TileSize * TileSize) << L << "," << T;
        EXPECT_EQ(P.At(L - 1, T + TileSize / 2), Green);
        EXPECT_EQ(P.At(L + TileSize, T + TileSize - 1), Green);
        EXPECT_EQ(P.At(L + TileSize / 2, T - 1), Green);
        EXPECT_EQ(P.At(L + TileSize / 2, T + TileSize), Green);
    }
    EXPECT_EQ(P.Count(0, 0, Panel1Width, Panel1Height, Black), 5 * TileSize * TileSize);
}

TEST_F(TilesTest, RemovedTilesLeaveTheBackground) {
    ASSERT_EQ(Create("5"), std::nullopt);
    PanelPixels Before(Form->Panel1);
    ASSERT_EQ(Create("1"), std::nullopt);
    PanelPixels After(Form->Panel1);
    EXPECT_EQ(After.Count(0, 0, Panel1Width, Panel1Height, Black), TileSize * TileSize);
    EXPECT_EQ(After.At(150, 50), Green);
}

TEST_F(TilesTest, FarAwayTilesNeverWrapIntoThePanel) {
    // X11 draws in 16-bit coordinates: a tile at 65546 must not show up at 10.
    const std::pair<int32_t, int32_t> Far[] = {
        {65546, 10}, {10, 65546}, {-65536 + 10, 10}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX},
        {INT32_MAX - 50, 10}, {900, 10}, {10, Panel1Height},
    };
    int32_t N = 0;
    for (auto [X, Y] : Far)
        TForm1Probe::ERZEUGEBILD(*Form, ++N, X, Y);
    TForm1Probe::SetANZ(*Form, N);
    PanelPixels P(Form->Panel1);
    EXPECT_EQ(P.Count(0, 0, Panel1Width, Panel1Height, Black), 0);
    // They exist and count, and nothing is hit where they would wrap to.
    EXPECT_EQ(Form->Panel1.ControlCount(), N);
    EXPECT_EQ(Form->Panel1.ControlAtPos(10, 10), nullptr);
    EXPECT_EQ(Form->Panel1.ControlAtPos(INT32_MAX, INT32_MAX), TForm1Probe::Tile(*Form, 5));
}

TEST_F(TilesTest, PartlyVisibleTilesAreClippedToThePanel) {
    TForm1Probe::ERZEUGEBILD(*Form, 1, -50, -60);
    TForm1Probe::ERZEUGEBILD(*Form, 2, Panel1Width - 44, Panel1Height - 58);
    TForm1Probe::SetANZ(*Form, 2);
    PanelPixels P(Form->Panel1);
    EXPECT_EQ(P.Count(0, 0, Panel1Width, Panel1Height, Black), (TileSize - 50) * (TileSize - 60) + 44 * 58);
}

TEST_F(TilesTest, LaterTilesCoverEarlierOnesAndAreHitFirst) {
    TForm1Probe::ERZEUGEBILD(*Form, 1, 100, 100);
    TForm1Probe::ERZEUGEBILD(*Form, 2, 150, 150);
    TForm1Probe::SetANZ(*Form, 2);
    EXPECT_EQ(Form->Panel1.ControlAtPos(160, 160), TForm1Probe::Tile(*Form, 2));
    EXPECT_EQ(Form->Panel1.ControlAtPos(120, 120), TForm1Probe::Tile(*Form, 1));
    EXPECT_EQ(Form->Panel1.ControlAtPos(199, 199), TForm1Probe::Tile(*Form, 2));
    // The right and bottom edges are outside.
    EXPECT_EQ(Form->Panel1.ControlAtPos(150 + TileSize, 150 + TileSize), nullptr);
    EXPECT_EQ(Form->Panel1.ControlAtPos(150 + TileSize - 1, 150 + TileSize - 1), TForm1Probe::Tile(*Form, 2));
    EXPECT_EQ(Form->Panel1.ControlAtPos(99, 150), nullptr);
}

TEST_F(TilesTest, EverythingAHandlerDoesShowsAtOnceAfterItReturns) {
    // While the handler runs, nothing is painted; the whole row appears in one repaint afterwards.
    PaintNow(Form->Panel1.Handle());
    Form->Ed_Anz.SetText("40");
    Form->BT_CreateClick(&Form->BT_Create);
    Form->Panel1.InvalidateMovedControls();
    GdkRectangle Box;
    ASSERT_TRUE(PendingRepaint(gtk_widget_get_window(Form->Panel1.Handle()), Box));
    EXPECT_EQ(Box.x, 10);
    EXPECT_EQ(Box.y, 10);
    const auto [LastLeft, LastTop] = DiagonalRow(40).back();
    EXPECT_EQ(Box.x + Box.width, LastLeft + TileSize);
    EXPECT_EQ(Box.y + Box.height, LastTop + TileSize);
    PanelPixels P(Form->Panel1);
    EXPECT_EQ(P.At(LastLeft + TileSize - 1, LastTop + TileSize - 1), Black);
}

} // namespace
