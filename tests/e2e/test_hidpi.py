"""The window at twice the device pixels (GDK_SCALE=2), which GTK 3 can draw and GTK 2 cannot:
every coordinate of the program stays in its own pixels, so the same drag saves the same bytes at
either scale."""
import os
import unittest

from harness import BLACK, BUTTONS, HANG, PANEL_H, PANEL_TOP, PANEL_W, TILE, Program, Screen, gtk_major, \
    program_path, run, wait_until
from window_facts import FIVE


class ScaledProgram(Program):
    """The program at a scale, driven in its own pixels: every point is multiplied by the scale on
    its way to the screen."""

    def __init__(self, scale):
        self.scale = scale
        super().__init__(program_path(), env={"GDK_SCALE": str(scale)})

    def menu_bar_height(self):
        return (self.panel[1] - self.client[1]) // self.scale - PANEL_TOP

    def client_point(self, x, y):
        return self.client[0] + x * self.scale, self.client[1] + y * self.scale

    def panel_point(self, x, y):
        return self.panel[0] + x * self.scale, self.panel[1] + y * self.scale

    def black_at(self, x, y, screen=None):
        return (screen or Screen()).at(*self.panel_point(x, y)) == BLACK


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


@unittest.skipIf(gtk_major() != 3, "GTK 3 only: GTK 2 draws one device pixel per pixel whatever GDK_SCALE says")
class HiDpiTest(unittest.TestCase):
    def arrange_and_save(self, scale):
        """Creates five tiles, drags two of them (one until the bounds stop it), saves; returns the
        saved bytes."""
        p = ScaledProgram(scale)
        try:
            return self.arrange_and_save_in(p, scale)
        finally:
            p.stop()  # before the next one opens its window at the same place

    def arrange_and_save_in(self, p, scale):
        p.press_button("BT_Create")
        wait_until(lambda: p.black_at(FIVE[2][0] + TILE // 2, FIVE[2][1] + TILE // 2), HANG, "the tiles")
        # A tile is TILE x TILE of the program's pixels: scale x scale device pixels each.
        s = Screen()
        x0, y0 = p.panel_point(*FIVE[1])
        self.assertEqual(s.count(x0, y0, x0 + TILE * scale, y0 + TILE * scale, BLACK), (TILE * scale) ** 2)
        self.assertNotEqual(s.at(x0 + TILE * scale, y0 + TILE // 2 * scale), BLACK)
        # Tile 3, grabbed at its middle, towards the bottom-right corner in steps of 37, far past the
        # bounds: on each axis it stops at the last step inside them, (636, 474). Tile 1 into the
        # middle, to (250, 310).
        (left, top), m = FIVE[2], TILE // 2
        p.drag((left + m, top + m), [(left + m + 37 * i, top + m + 37 * i) for i in range(1, 18)])
        p.drag((10 + m, 10 + m), [(10 + m + 20 * i, 10 + m + 25 * i) for i in range(1, 13)])
        wait_until(lambda: p.black_at(*self.end_of_tile_3(TILE - 1)) and p.black_at(250 + m, 310 + m), HANG,
                   "the dragged tiles")
        p.press_button("BT_Save")
        path = os.path.join(p.cwd, "screens.lay")
        wait_until(lambda: b"Client5=" in read_bytes(path), HANG, "the saved room")
        return read_bytes(path)

    def test_the_same_drag_saves_the_same_bytes_at_scale_1_and_2(self):
        at_two = self.arrange_and_save(2)
        at_one = self.arrange_and_save(1)
        self.assertEqual(at_two, at_one)
        # The places in the program's pixels, not in device pixels.
        self.assertIn(b"Client1=PC,250,310\n", at_one)
        self.assertIn("Client3=PC,{},{}\n".format(*self.end_of_tile_3(0)).encode(), at_one)

    @staticmethod
    def end_of_tile_3(into):
        """Where tile 3 of the row of five stops, moved in steps of 37 on both axes until the bounds
        stop it, and `into` pixels right of and below that corner."""
        (left, top), steps = FIVE[2], 37
        return (left + (PANEL_W - TILE - 1 - left) // steps * steps + into,
                top + (PANEL_H - TILE - 1 - top) // steps * steps + into)


if __name__ == "__main__":
    unittest.main()
