"""The real program under Xvfb and openbox: the window, generating tiles, errors, closing."""
import os
import subprocess
import sys
import unittest

from harness import BLACK, HANG, PANEL_BEVEL, PANEL_H, PANEL_RGB, PANEL_W, TILE, Program, program_path, run
from window_facts import FIVE, FORM1_HEIGHT, FORM1_LEFT, FORM1_TOP, FORM1_WIDTH, diagonal_row


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.p = Program(program_path())

    def tearDown(self):
        self.p.stop()

    def test_window_is_placed_and_sized(self):
        info = run("xwininfo", "-id", self.p.window).stdout
        self.assertIn(f"Width: {FORM1_WIDTH}", info)
        self.assertIn(f"Height: {FORM1_HEIGHT}", info)
        # The frame's corner is where the window manager put it: the window's Left and Top.
        self.assertIn(f"-geometry {FORM1_WIDTH}x{FORM1_HEIGHT}+{FORM1_LEFT}+{FORM1_TOP}", info)
        self.assertIn("_NET_WM_ICON", run("xprop", "-id", self.p.window).stdout)

    def test_create_shows_five_black_tiles_on_the_green_room(self):
        self.p.press_button("BT_Create")
        s = self.p.wait_tiles(FIVE)
        px, py = self.p.panel
        for left, top in FIVE:
            self.assertEqual(s.count(px + left, py + top, px + left + TILE, py + top + TILE, BLACK), TILE * TILE)
        # The panel's colour everywhere else inside the bevel.
        b = PANEL_BEVEL
        self.assertEqual(s.count(px + b, py + b, px + PANEL_W - b, py + PANEL_H - b, PANEL_RGB),
                         (PANEL_W - 2 * b) * (PANEL_H - 2 * b) - 5 * TILE * TILE,
                         f"the panel's colour inside a bevel of {b} pixels; from the panel's corner inwards it "
                         f"shows {[s.at(px + i, py + i) for i in range(4)]}")
        # The bevel: light top and left edges, dark bottom and right edges.
        brightness = sum
        top_left, bottom_right = s.at(px, py), s.at(px + PANEL_W - 1, py + PANEL_H - 1)
        self.assertGreater(brightness(top_left), brightness(PANEL_RGB))
        self.assertLess(brightness(bottom_right), brightness(PANEL_RGB))
        self.assertEqual(s.count(px, py, px + PANEL_W - 1, py + 1, top_left), PANEL_W - 1)
        self.assertEqual(s.count(px + PANEL_W - 1, py, px + PANEL_W, py + PANEL_H, bottom_right), PANEL_H)
        if os.environ.get("ROOMLAYOUT_SCREENSHOT"):
            s.save(os.environ["ROOMLAYOUT_SCREENSHOT"], crop=self.p.frame_rect())

    def test_bad_count_is_reported_and_ok_keeps_the_program_usable(self):
        self.p.set_edit("Ed_Anz", "5 ")
        self.p.press_button("BT_Create")
        dialog = self.p.wait_dialog()
        self.assertEqual(run("xdotool", "getwindowname", dialog).stdout.strip(), "roomlayout")
        out = self.p.stdout().splitlines()
        self.assertEqual(out[0], 'TApplication.HandleException "5 " is an invalid integer')
        self.assertEqual(out[1], "  Stack trace:")
        self.assertTrue(any("TForm1::BT_CreateClick" in line for line in out[2:]), out)
        self.p.key("Return")  # OK is the default
        self.p.wait_no_dialog()
        self.assertEqual(self.p.tiles_seen(), [])
        self.p.set_edit("Ed_Anz", "2")
        self.p.press_button("BT_Create")
        self.p.wait_tiles(diagonal_row(2))
        self.assertIsNone(self.p.proc.poll())

    def test_division_by_zero_is_reported(self):
        self.p.set_edit("Ed_Anz", "0")
        self.p.press_button("BT_Create")
        self.p.wait_dialog()
        self.assertIn("TApplication.HandleException Division by zero", self.p.stdout())
        self.p.key("Escape")
        self.p.wait_no_dialog()
        self.assertIsNone(self.p.proc.poll())

    def test_abort_ends_the_program_with_status_zero(self):
        self.p.set_edit("Ed_Anz", "x")
        self.p.press_button("BT_Create")
        self.p.wait_dialog()
        self.p.key("shift+Tab", "Return")  # from OK back to Abort
        self.assertEqual(self.p.wait_exit(), 0)

    def test_closing_the_window_ends_the_program_with_status_zero(self):
        self.p.press_button("BT_Create")
        self.p.close_window()
        self.assertEqual(self.p.wait_exit(), 0)
        self.assertEqual(self.p.stdout(), "")
        self.assertFalse(os.path.exists(os.path.join(self.p.cwd, "screens.lay")))

    def test_keyboard_alone_generates_tiles(self):
        # The focus starts on BT_Create; Tab reaches Ed_Anz third after it, selecting its text.
        self.p.key("Tab", "Tab", "Tab", "Tab")
        run("xdotool", "type", "3")
        self.p.key("Tab", "Tab", "Return")  # Button1, then around to BT_Create
        self.p.wait_tiles(diagonal_row(3))


class WindowManagerShortcutTest(unittest.TestCase):
    """Alt+F4 as the first key on a fresh display, while openbox answers slowly. The first key sent
    through XTEST switches the server's keyboard, and openbox grabs its bindings anew; a test display
    that let a shortcut arrive meanwhile lost it, and the window stayed open."""

    def test_alt_f4_as_the_first_key_of_a_display_closes_the_window(self):
        here = os.path.dirname(os.path.abspath(__file__))
        r = subprocess.run(["bash", os.path.join(here, "..", "xvfb-run.sh"), "--wm", "--",
                            sys.executable, os.path.join(here, "first_key_probe.py")],
                           capture_output=True, text=True, timeout=4 * HANG)
        if r.stdout.startswith("skip: "):
            self.skipTest(r.stdout.strip()[len("skip: "):])
        self.assertEqual((r.returncode, r.stdout.strip()), (0, "closed"), r.stderr)


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_it_says_so_and_fails(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        r = subprocess.run([program_path()], env=env, capture_output=True, text=True, timeout=HANG)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("display", r.stderr)
        self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    unittest.main()
