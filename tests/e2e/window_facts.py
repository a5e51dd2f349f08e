"""What the room editor's window is, as the end-to-end tests check it: where each control stands and
what it says, the room panel's colour and bevel, the size of a tile. The one statement for the tests
in Python; the C and C++ tests and the benches take theirs from tests/window_facts.h, and the program
states the same in its window's description (src/unit1.cpp)."""

# The window: the corner of its frame, its size with the menu bar, its title.
FORM1_LEFT, FORM1_TOP, FORM1_WIDTH, FORM1_HEIGHT = 45, 39, 979, 699
FORM1_CAPTION = "Form1"

# The room panel, in the client area below the menu bar.
PANEL_LEFT, PANEL_TOP, PANEL_W, PANEL_H = 216, 16, 744, 608
# Its fill as 0x00BBGGRR, red in the lowest byte: a light green.
PANEL_COLOR = 11917198
PANEL_RGB = (PANEL_COLOR & 0xFF, PANEL_COLOR >> 8 & 0xFF, PANEL_COLOR >> 16 & 0xFF)
# The raised bevel along its edge, light on the top and left, dark on the bottom and right.
PANEL_BEVEL = 1

# A workstation tile: a black square of this side.
TILE = 100

# Controls in client-area coordinates (Left, Top, Width, Height), below the menu bar, and the edits'
# initial texts. An edit's height is its natural height, 27 with the test displays' theme.
BUTTONS = {
    "BT_Create": (64, 184, 75, 25),
    "BT_Load": (64, 224, 75, 25),
    "BT_Save": (64, 264, 75, 25),
    "Button1": (64, 352, 120, 25),
}
EDITS = {
    "Ed_Raum": (64, 80, 80, 27),
    "Ed_Anz": (64, 112, 80, 27),
}
INITIAL_TEXTS = {"Ed_Raum": "r101", "Ed_Anz": "5"}


def diagonal_row(count):
    """Where BT_Create puts the tiles of a count from 1 to 40: a descending diagonal row from (10, 10),
    the panel's width less a tile's shared out between them."""
    step = (PANEL_W - TILE) // count
    return [((n - 1) * step + 10, (n - 1) * 10 + 10) for n in range(1, count + 1)]


# The row of the initial count, "5": (10, 10), (138, 20), (266, 30), (394, 40), (522, 50).
FIVE = diagonal_row(5)
