"""Dragging tiles in the real program with real pointer events."""
import os
import signal
import threading
import unittest

from harness import HANG, CursorReader, Program, program_path, run, wait_until
from window_facts import FIVE


def is_drag_cursor(shown):
    """The drag cursor: an arrow of 32 x 32 pixels with its tip, the hot spot, in the corner."""
    width, height, xhot, yhot, pixels = shown
    return (width, height, xhot, yhot) == (32, 32, 0, 0) and pixels[0] >> 24 == 0xFF


class DragTest(unittest.TestCase):
    def setUp(self):
        self.p = Program(program_path())
        self.p.press_button("BT_Create")
        self.p.wait_tiles(FIVE)

    def tearDown(self):
        self.p.stop()

    def test_a_dragged_tile_keeps_the_grab_point_under_the_pointer(self):
        self.p.drag((300, 60), [(310, 80), (350, 150), (400, 300)])
        self.p.wait_tiles([(10, 10), (138, 20), (366, 270), (394, 40), (522, 50)])

    def test_a_tile_dragged_left_stops_at_one(self):
        # Grabbed 10 pixels into the tile at Left 10; three pixels a step, 50 to the left.
        self.p.drag((20, 20), [(20 - 3 * i, 20) for i in range(1, 17)] + [(-30, 20)])
        self.p.wait_tiles([(1, 10)] + FIVE[1:])

    def test_a_drag_that_leaves_the_window_keeps_moving_where_the_limits_allow(self):
        # Tile 5 at (522, 50), grabbed at its middle. Right of the panel and beyond the window's edge,
        # Left would pass 643 and stays; Top follows the pointer. The release out there ends the drag.
        self.p.drag((572, 100), [(600, 150), (700, 200), (900, 300), (960, 400)])
        tiles = FIVE[:4] + [(550, 350)]
        self.p.wait_tiles(tiles)
        # Later moves over the panel with no button held do not move it.
        self.p.move_pointer(*self.p.panel_point(300, 500))
        self.p.move_pointer(*self.p.panel_point(600, 380))
        self.assertCountEqual(self.p.tiles_seen(), tiles)

    def test_a_click_after_a_drag_waits_for_the_program_to_end_the_drag(self):
        # On a busy machine the program may read the drag's release only later; until then its grab
        # takes every click. Held here for a while after the release, the program must still get
        # the click on BT_Save that the test sends once the drag is over.
        self.p.move_pointer(*self.p.panel_point(300, 60))
        run("xdotool", "mousedown", "1")
        self.p.move_pointer(*self.p.panel_point(400, 300))
        moved = [(10, 10), (138, 20), (366, 270), (394, 40), (522, 50)]
        self.p.wait_tiles(moved)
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
        self.assertIn("Client3=PC,366,270\n", wait_until(lambda: "Client5=" in room() and room(), HANG,
                                                           "the saved room"))

    def test_a_drag_follows_jumps_off_the_panel_and_back(self):
        # Each move in one motion event. Off the panel the tile follows on the axis whose limits allow
        # it; back on the panel on both.
        cases = [
            ("tile 1 onto BT_Save and back", (60, 60), [(160, 160), (-116, 260), (284, 360)], 0, (234, 310)),
            ("tile 4 past the panel's right edge and back", (444, 90), [(744, 190), (500, 290)], 3, (450, 240)),
        ]
        for what, start, path, index, landed in cases:
            with self.subTest(what):
                self.p.press_button("BT_Create")
                self.p.wait_tiles(FIVE)
                tiles = list(FIVE)
                tiles[index] = landed
                self.p.drag(start, path)
                self.p.wait_tiles(tiles)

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
        self.p.drag((150, 30), [(100, 40), (40, 40)])  # tile 2 from (138, 20) to (28, 30)
        self.p.drag((60, 60), [(60, 200), (60, 300)])  # inside both: tile 2 moves down
        self.p.wait_tiles([(10, 10), (28, 270)] + FIVE[2:])

    def test_moves_with_no_button_change_nothing(self):
        for x, y in [(20, 20), (150, 40), (300, 60), (600, 400), (60, 60)]:
            self.p.move_pointer(*self.p.panel_point(x, y))
        self.assertEqual(self.p.tiles_seen(), FIVE)

    def test_a_right_click_during_a_drag_ends_it(self):
        self.p.move_pointer(*self.p.panel_point(420, 70))
        run("xdotool", "mousedown", "1")
        self.p.move_pointer(*self.p.panel_point(430, 80))  # tile 4 to (404, 50)
        run("xdotool", "click", "3")
        self.p.move_pointer(*self.p.panel_point(500, 300))
        run("xdotool", "mouseup", "1")
        self.p.wait_tiles(FIVE[:3] + [(404, 50), (522, 50)])

    def test_after_a_release_below_the_panel_the_first_move_onto_a_tile_shows_the_default_cursor(self):
        cursors = CursorReader()
        self.addCleanup(cursors.close)

        # The default cursor, as the panel shows it over a tile before any drag.
        self.p.move_pointer(*self.p.panel_point(300, 70))
        default = cursors.shown()
        self.assertFalse(is_drag_cursor(default))

        # Tile 2, grabbed at its middle, dragged straight down until the pointer is below the panel:
        # the tile stops at its lower bound. The release lands there, inside the window.
        self.p.move_pointer(*self.p.panel_point(188, 70))
        run("xdotool", "mousedown", "1")
        for y in [100, 200, 300, 400, 500, 557, 600]:  # at 557 the tile's Top is 507, its last allowed
            self.p.move_pointer(*self.p.panel_point(188, y))
        wait_until(lambda: is_drag_cursor(cursors.shown()), what="the drag cursor")
        self.p.move_pointer(*self.p.panel_point(188, 630))
        run("xdotool", "mouseup", "1")
        self.p.wait_tiles([FIVE[0], (138, 507)] + FIVE[2:], "tile 2 at its lower bound")

        # One jump onto the middle of tile 1: that move shows the default cursor.
        self.p.move_pointer(*self.p.panel_point(60, 60))
        wait_until(lambda: cursors.shown() == default, what="the default cursor over tile 1")


if __name__ == "__main__":
    unittest.main()
