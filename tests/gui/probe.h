// Read access to the room editor's private state, for the tests.
#pragma once

#include "gui_util.h"
#include "unit1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct TForm1Probe {
    static int32_t ANZ(const TForm1 &Form) { return Form.ANZ; }
    static TImage *Tile(const TForm1 &Form, int32_t Slot) { return Form.SC_BILD.at(Slot); }
    static bool LEFTCLICK(const TForm1 &Form) { return Form.LEFTCLICK; }
    static int32_t X_ORIG(const TForm1 &Form) { return Form.X_ORIG; }
    static int32_t Y_ORIG(const TForm1 &Form) { return Form.Y_ORIG; }
    static void ERZEUGEBILD(TForm1 &Form, int32_t N, int32_t X, int32_t Y) { Form.ERZEUGEBILD(N, X, Y); }
    static void SetANZ(TForm1 &Form, int32_t Value) { Form.ANZ = Value; }
    static void LOESCHEALLES(TForm1 &Form) { Form.LOESCHEALLES(); }
};

using Positions = std::vector<std::pair<int32_t, int32_t>>;

// The positions of the tiles in slots 1 to ANZ, checking the tile table's invariant on the way:
// every counted slot holds a visible tile of TileSize square with a bitmap of its size on the panel, slot k is
// the panel's k-th child, and no tile exists beyond the count.
inline Positions TileTable(const TForm1 &Form) {
    Positions P;
    const int32_t Count = TForm1Probe::ANZ(Form);
    EXPECT_LE(Count, 40);
    for (int32_t N = 1; N <= Count; ++N) {
        TImage *Tile = TForm1Probe::Tile(Form, N);
        EXPECT_NE(Tile, nullptr) << "slot " << N;
        if (!Tile)
            continue;
        EXPECT_EQ(Tile->Parent(), &Form.Panel1);
        EXPECT_EQ(Tile->Width(), TileSize);
        EXPECT_EQ(Tile->Height(), TileSize);
        EXPECT_EQ(Tile->Picture().Bitmap().Width(), TileSize);
        EXPECT_EQ(Tile->Picture().Bitmap().Height(), TileSize);
        EXPECT_TRUE(Tile->Visible());
        EXPECT_EQ(Form.Panel1.Controls(N - 1), Tile);
        P.emplace_back(Tile->Left(), Tile->Top());
    }
    EXPECT_EQ(Form.Panel1.ControlCount(), std::max(Count, 0));
    EXPECT_EQ(Form.ComponentCount(), std::max(Count, 0));
    return P;
}

// Where BT_Create puts the tiles of a count from 1 to 40: a descending diagonal row from (10, 10), 10
// pixels lower each, the panel's width less a tile's shared out between them. The initial count, 5,
// gives (10, 10), (138, 20), (266, 30), (394, 40) and (522, 50).
inline Positions DiagonalRow(int32_t Count) {
    const int32_t Step = (Panel1Width - TileSize) / Count;
    Positions P;
    for (int32_t N = 1; N <= Count; ++N)
        P.emplace_back((N - 1) * Step + 10, (N - 1) * 10 + 10);
    return P;
}

// The window's control of a name in the table of window_facts.h.
inline TWinControl &ControlNamed(TForm1 &F, const std::string &Name) {
    const std::pair<const char *, TWinControl *> Controls[] = {
        {"Panel1", &F.Panel1},   {"BT_Create", &F.BT_Create}, {"BT_Load", &F.BT_Load}, {"BT_Save", &F.BT_Save},
        {"Ed_Raum", &F.Ed_Raum}, {"Ed_Anz", &F.Ed_Anz},       {"Button1", &F.Button1}};
    for (auto [ControlName, Control] : Controls)
        if (Name == ControlName)
            return *Control;
    ADD_FAILURE() << "the window has no control " << Name;
    throw std::invalid_argument(Name);
}

// A test with the room editor window created and shown, and destroyed afterwards.
class FormTest : public testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TForm1>();
        Form->DoCreate();
        ShowAndWait(*Form);
    }
    void TearDown() override {
        ReleaseCapture();
        Form.reset();
        Pump();
    }

    std::unique_ptr<TForm1> Form;
};
