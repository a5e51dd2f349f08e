// The window as a user's desktop makes it look: the room and its bevel on the screen, in the colours
// of the theme's buttons, and nothing drawn over the room. The runs of tests/gui/CMakeLists.txt give
// these tests each desktop of desktops.cpp (a theme, a larger font); with the controls' geometry
// (WindowTest.ControlsSitWhereTheDescriptionPutsThem) they check that the window stays as designed.
#include "gui_util.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using DesktopTest = FormTest;

uint32_t RgbOf(const GdkColor &Color) {
    return uint32_t(Color.red >> 8) << 16 | uint32_t(Color.green >> 8) << 8 | uint32_t(Color.blue >> 8);
}

struct TShades {
    uint32_t Light, Dark;
};

// The light and dark colours of the theme's buttons, as GTK reports them for a realized button of
// the test's own: its style's (on GTK 3, GTK makes that style from the button's style context).
TShades ButtonShades() {
    GtkWidget *Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *Button = gtk_button_new_with_label("OK");
    gtk_container_add(GTK_CONTAINER(Window), Button);
    gtk_widget_realize(Button);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GtkStyle *Style = gtk_widget_get_style(Button);
    const TShades Shades{RgbOf(Style->light[GTK_STATE_NORMAL]), RgbOf(Style->dark[GTK_STATE_NORMAL])};
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_destroy(Window);
    return Shades;
}

// Within one step of each channel: the bevel is drawn from the colour in floating point.
bool Near(uint32_t A, uint32_t B) {
    for (int Shift : {0, 8, 16})
        if (std::abs(int(A >> Shift & 0xff) - int(B >> Shift & 0xff)) > 1)
            return false;
    return true;
}

int CountNear(const PanelPixels &P, int X0, int Y0, int X1, int Y1, uint32_t Rgb) {
    int N = 0;
    for (int Y = Y0; Y < Y1; ++Y)
        for (int X = X0; X < X1; ++X)
            N += Near(P.At(X, Y), Rgb);
    return N;
}

std::string Hex(uint32_t Rgb) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "#%06x", Rgb);
    return Text;
}

TEST_F(DesktopTest, TheRoomShowsItsGreenInABevelOfTheButtonColoursWithNothingOverIt) {
    Form->Ed_Anz.SetText("5");
    Form->BT_CreateClick(&Form->BT_Create);
    const PanelPixels P = PanelPixels::OnScreen(Form->Panel1);
    // Only now: realizing a button attaches the theme's style for buttons, which GTK 2 shares.
    const TShades Button = ButtonShades();
    constexpr int W = Panel1Width, H = Panel1Height, B = Panel1Bevel;
    // Inside the bevel: the green and the five black tiles, and nothing else (no control's caption).
    EXPECT_EQ(P.Count(B, B, W - B, H - B, Green), (W - 2 * B) * (H - 2 * B) - 5 * TileSize * TileSize);
    for (auto [L, T] : TileTable(*Form))
        EXPECT_EQ(P.Count(L, T, L + TileSize, T + TileSize, Black), TileSize * TileSize) << L << "," << T;
    // The button's light along the top and left edges, its dark along the bottom and right edges.
    SCOPED_TRACE("the button's light " + Hex(Button.Light) + ", dark " + Hex(Button.Dark) + "; the bevel shows " +
                 Hex(P.At(0, 0)) + " and " + Hex(P.At(W - 1, H - 1)));
    EXPECT_EQ(CountNear(P, 0, 0, W - B, B, Button.Light), (W - B) * B); // top edge
    EXPECT_EQ(CountNear(P, 0, 0, B, H - B, Button.Light), (H - B) * B); // left edge
    EXPECT_EQ(CountNear(P, 0, H - B, W, H, Button.Dark), W * B);        // bottom edge
    EXPECT_EQ(CountNear(P, W - B, 0, W, H, Button.Dark), H * B);        // right edge
}

TEST_F(DesktopTest, CaptionsThatDoNotFitStayInsideTheirButtons) {
    // The focus elsewhere: some themes (Clearlooks) draw a focused button's glow around it.
    Form->Ed_Raum.SetFocus();
    GtkWidget *Client = gtk_widget_get_parent(Form->BT_Create.Handle());
    PaintNow(Form->Handle());
    gint X = 0, Y = 0;
    gdk_window_get_origin(gtk_layout_get_bin_window(GTK_LAYOUT(Client)), &X, &Y);
    const GtkAllocation Area = AllocationOf(Client);
    const PanelPixels Shown(ScreenPixels(X, Y, Area.width, Area.height));
    // Beside each button at its designed place and size (window_facts.h), in its rows, the window's own background, as at its left edge where
    // nothing lies: from a few pixels off it, where the theme may draw a shadow around it (Adwaita's
    // GTK 3 buttons, 3 pixels), to where a caption half as wide again as its button would reach.
    constexpr int Shadow = 4, Reach = 20;
    for (const Form1Control &B : Form1Controls) {
        const auto *Button = dynamic_cast<const TButton *>(&ControlNamed(*Form, B.Name));
        if (!Button)
            continue;
        int Foreign = 0;
        for (int PY = B.Top; PY < B.Top + B.Height; ++PY)
            for (int Off = Shadow; Off < Reach; ++Off)
                Foreign += (Shown.At(B.Left - 1 - Off, PY) != Shown.At(2, PY)) +
                           (Shown.At(B.Left + B.Width + Off, PY) != Shown.At(2, PY));
        EXPECT_EQ(Foreign, 0) << B.Name << " (\"" << ButtonLabel(Button->Handle()) << "\") draws beside itself";
    }
}

} // namespace
