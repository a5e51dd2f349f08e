// Read access to the room editor's private state, for the tests.
#pragma once

#include "gui_util.h"
#include "unit1.h"

#include <gtest/gtest.h>

#include <memory>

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
