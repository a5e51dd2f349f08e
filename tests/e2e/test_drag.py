"""Dragging tiles in the real program with real pointer events."""
import os
import signal
import threading
import unittest

from harness import HANG, CursorReader, Program, program_path, run, wait_until
from window_facts import FIVE, PANEL_H, PANEL_W, TILE


def is_drag_cursor(shown):
    """The drag cursor: an arrow of 32 x 32 pixels with its tip, the hot spot, in the corner."""
    width, height, xhot, yhot, pixels = shown
    return (width, height, xhot, yhot) == (32, 32, 0, 0) and pixels[0] >> 24 == 0xFF


def point_of(tile, dx, dy):
    """The panel's point (dx, dy) into tile `tile` (1 to 5) of the row of five."""
    left, top = FIVE[tile - 1]
    return left + dx, top + dy


def moved(tile, dx, dy):
    """The row of five with tile `tile` moved by (dx, dy)."""
    tiles = list(FIVE)
    tiles[tile - 1] = point_of(tile, dx, dy)
    return tiles


class DragTest(unittest.TestCase):
    def setUp(self):
        self.p = Program(program_path())
        self.p.press_button("BT_Create")
        self.p.wait_tiles(FIVE)

    def tearDown(self):
        self.p.stop()

    def test_a_dragged_tile_keeps_the_grab_point_under_the_pointer(self):
        # Tile 3 grabbed at (34, 30) into it, moved by (100, 240): from (266, 30) to (366, 270).
        self.p.drag(point_of(3, 34, 30), [point_of(3, 44, 50), point_of(3, 84, 120), point_of(3, 134, 270)])
        self.p.wait_tiles(moved(3, 100, 240))

    def test_a_tile_dragged_left_stops_at_one(self):
        # Grabbed 10 pixels into the tile at Left 10; three pixels a step, 50 to the left.
        self.p.drag((20, 20), [(20 - 3 * i, 20) for i in range(1, 17)] + [(-30, 20)])
        self.p.wait_tiles([(1, 10)] + FIVE[1:])

    def test_a_drag_that_leaves_the_window_keeps_moving_where_the_limits_allow(self):
        # Tile 5 at (522, 50), grabbed at its middle. Right of the panel and beyond the window's edge,
        # Left would pass its last allowed value, 643, and stays; Top follows the pointer. The
        # release out there ends the drag.
        m = TILE // 2
        self.p.drag(point_of(5, m, m), [point_of(5, m + 28, m + 50), point_of(5, m + 128, m + 100),
                                        point_of(5, m + 328, m + 200), point_of(5, m + 388, m + 300)])
        tiles = moved(5, 28, 300)
        self.p.wait_tiles(tiles)
        # Later moves over the panel with no button held do not move it.
        self.p.move_pointer(*self.p.panel_point(300, 500))
        self.p.move_pointer(*self.p.panel_point(600, 380))
        self.assertCountEqual(self.p.tiles_seen(), tiles)

    def test_a_click_after_a_drag_waits_for_the_program_to_end_the_drag(self):
        # On a busy machine the program may read the drag's release only later; until then its grab
        # takes every click. Held here for a while after the release, the program must still get
        # the click on BT_Save that the test sends once the drag is over.
        self.p.move_pointer(*self.p.panel_point(*point_of(3, 34, 30)))
        run("xdotool", "mousedown", "1")
        self.p.move_pointer(*self.p.panel_point(*point_of(3, 134, 270)))
        self.p.wait_tiles(moved(3, 100, 240))
        os.kill(self.p.proc.pid, signal.SIGSTOP)
        resume = threading.Timer(2, os.kill, (self.p.proc.pid, signal.SIGCONT))
        resume.start()
        try:
            self.p.release_drag()
            self.p.press_button("BT_Save")
        finally:
            resume.join()
        saved = os.path.join(self.p.cwd, "screens.lay")

        def room():
            try:
                with open(saved) as f:
                    return f.read()
            except FileNotFoundError:
                return ""
        left, top = point_of(3, 100, 240)
        self.assertIn(f"Client3=PC,{left},{top}\n", wait_until(lambda: "Client5=" in room() and room(), HANG,
                                                              "the saved room"))

    def test_a_drag_follows_jumps_off_the_panel_and_back(self):
        # Each move in one motion event. Off the panel the tile follows on the axis whose limits allow
        # it; back on the panel on both.
        cases = [  # tile, where it is grabbed, where the pointer jumps, how far the tile moved
            ("tile 1 onto BT_Save and back", 1, (50, 50), [(150, 150), (-126, 250), (274, 350)], (224, 300)),
            ("tile 4 past the panel's right edge and back", 4, (50, 50), [(PANEL_W - FIVE[3][0], 150), (106, 250)],
             (56, 200)),
        ]
        for what, tile, grab, path, by in cases:
            with self.subTest(what):
                self.p.press_button("BT_Create")
                self.p.wait_tiles(FIVE)
                self.p.drag(point_of(tile, *grab), [point_of(tile, *p) for p in path])
                self.p.wait_tiles(moved(tile, *by))

    def test_the_drag_cursor_shows_off_the_panel_when_the_move_outran_the_press(self):
        # The program reads the press only once the pointer is over BT_Save already, as on a busy
        # machine: the drag cursor shows there all the same, and the tile follows.
        cursors = CursorReader()
        self.addCleanup(cursors.close)
        self.p.move_pointer(*self.p.panel_point(60, 60))
        os.kill(self.p.proc.pid, signal.SIGSTOP)
        try:
            run("xdotool", "mousedown", "1")
            self.p.move_pointer(*self.p.panel_point(-116, 260))
        finally:
            os.kill(self.p.proc.pid, signal.SIGCONT)
        wait_until(lambda: is_drag_cursor(cursors.shown()), what="the drag cursor over BT_Save")
        self.p.move_pointer(*self.p.panel_point(284, 360))
        self.p.release_drag()
        self.p.wait_tiles([(234, 310)] + FIVE[1:])

    def test_the_upper_of_two_overlapping_tiles_moves(self):
        # Drag tile 2 onto tile 1, then press where both overlap: tile 2 (drawn on top) moves.
        self.p.drag(point_of(2, 12, 10), [(point_of(2, 12, 10)[0] - 50, 40), (40, 40)])  # to (28, 30)
        self.p.drag((60, 60), [(60, 200), (60, 300)])  # inside both: tile 2 moves down
        self.p.wait_tiles([(10, 10), (28, 270)] + FIVE[2:])

    def test_moves_with_no_button_change_nothing(self):
        for x, y in [(20, 20), (150, 40), (300, 60), (600, 400), (60, 60)]:
            self.p.move_pointer(*self.p.panel_point(x, y))
        self.assertEqual(self.p.tiles_seen(), FIVE)

    def test_a_right_click_during_a_drag_ends_it(self):
        self.p.move_pointer(*self.p.panel_point(*point_of(4, 26, 30)))
        run("xdotool", "mousedown", "1")
        self.p.move_pointer(*self.p.panel_point(*point_of(4, 36, 40)))  # tile 4 from (394, 40) to (404, 50)
        run("xdotool", "click", "3")
        self.p.move_pointer(*self.p.panel_point(500, 300))
        run("xdotool", "mouseup", "1")
        self.p.wait_tiles(moved(4, 10, 10))

    def test_after_a_release_below_the_panel_the_first_move_onto_a_tile_shows_the_default_cursor(self):
        cursors = CursorReader()
        self.addCleanup(cursors.close)

        # The default cursor, as the panel shows it over a tile before any drag.
        self.p.move_pointer(*self.p.panel_point(300, 70))
        default = cursors.shown()
        self.assertFalse(is_drag_cursor(default))

        # Tile 2, grabbed at its middle, dragged straight down until the pointer is below the panel:
        # the tile stops at its lower bound. The release lands there, inside the window.
        x, y = point_of(2, TILE // 2, TILE // 2)
        last_top = PANEL_H - TILE - 1  # the last Top allowed, 507
        self.p.move_pointer(*self.p.panel_point(x, y))
        run("xdotool", "mousedown", "1")
        for to in [100, 200, 300, 400, 500, last_top + TILE // 2, 600]:  # to the last allowed Top, then past it
            self.p.move_pointer(*self.p.panel_point(x, to))
        wait_until(lambda: is_drag_cursor(cursors.shown()), what="the drag cursor")
        self.p.move_pointer(*self.p.panel_point(x, 630))
        run("xdotool", "mouseup", "1")
        self.p.wait_tiles([FIVE[0], (FIVE[1][0], last_top)] + FIVE[2:], "tile 2 at its lower bound")

        # One jump onto the middle of tile 1: that move shows the default cursor.
        self.p.move_pointer(*self.p.panel_point(60, 60))
        wait_until(lambda: cursors.shown() == default, what="the default cursor over tile 1")


if __name__ == "__main__":
    unittest.main()
