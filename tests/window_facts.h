/* What the room editor's window is, as the tests check it and the benches rebuild it: where each
 * control stands and what it says, the room panel's colour and bevel, the size of a tile. This is the
 * one statement for the C and C++ tests and benches (C, for the benches' bare windows in C); the
 * end-to-end tests in Python take theirs from tests/e2e/window_facts.py. The program states the same
 * in its window's description (src/unit1.cpp): the window tests hold the program to these values,
 * and a change of one of them is made in those three files. */
#ifndef ROOMLAYOUT_WINDOW_FACTS_H
#define ROOMLAYOUT_WINDOW_FACTS_H

/* One enumeration, so that the facts combine in arithmetic without mixing enumeration types. All in
 * pixels, used unscaled. */
enum {
    /* The window: the corner of its frame, and its size with the menu bar. */
    Form1Left = 45,
    Form1Top = 39,
    Form1Width = 979,
    Form1Height = 699,

    /* The room panel, in the client area below the menu bar. */
    Panel1Left = 216,
    Panel1Top = 16,
    Panel1Width = 744,
    Panel1Height = 608,
    /* Its fill as 0x00BBGGRR, red in the lowest byte: a light green. */
    Panel1Color = 11917198,
    Panel1Red = Panel1Color & 0xff,
    Panel1Green = Panel1Color >> 8 & 0xff,
    Panel1Blue = Panel1Color >> 16 & 0xff,
    /* The raised bevel along its edge, light on the top and left, dark on the bottom and right. */
    Panel1Bevel = 1,

    /* A workstation tile: a black square of this side. */
    TileSize = 100,

    /* The Height of an edit in Form1Controls: the edit's natural height, which the theme decides. */
    NaturalHeight = -1
};

/* The window's title, and the captions of the menu bar's entry and of the entry under it. */
#define FORM1_CAPTION "Form1"
#define MENUITEM1_CAPTION "MenuItem1"
#define MENUITEM2_CAPTION "MenuItem2"

/* The controls of the window, in client-area coordinates below the menu bar. */
struct Form1Control {
    const char *Name;
    int Left, Top, Width, Height;
    const char *Text; /* a button's caption, an edit's initial text; none for the panel */
};
static const struct Form1Control Form1Controls[] = {
    {"Panel1", Panel1Left, Panel1Top, Panel1Width, Panel1Height, ""},
    {"BT_Create", 64, 184, 75, 25, "BT_Create"},
    {"BT_Load", 64, 224, 75, 25, "BT_Load"},
    {"BT_Save", 64, 264, 75, 25, "BT_Save"},
    {"Ed_Raum", 64, 80, 80, NaturalHeight, "r101"},
    {"Ed_Anz", 64, 112, 80, NaturalHeight, "5"},
    {"Button1", 64, 352, 120, 25, "Sys-Metrics"},
};

#endif
