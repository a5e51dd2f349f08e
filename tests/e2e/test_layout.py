"""Saving a room and bringing it back in a later run of the real program."""
import os
import shutil
import tempfile
import unittest

from harness import Program, program_path


class LayoutTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="roomlayout-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def read_file(self):
        with open(os.path.join(self.dir, "screens.lay"), "rb") as f:
            return f.read().decode()

    def test_a_saved_arrangement_comes_back_after_a_restart(self):
        first = Program(program_path(), cwd=self.dir)
        try:
            first.press_button("BT_Create")
            first.drag((300, 60), [(320, 100), (400, 300)])  # tile 3 from (266, 30) to (366, 270)
            first.press_button("BT_Save")
            expected = [(10, 10), (138, 20), (366, 270), (394, 40), (522, 50)]
            first.wait_tiles(expected)
            first.close_window()
            self.assertEqual(first.wait_exit(), 0)
        finally:
            first.stop()
        self.assertEqual(self.read_file(),
                         "[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=5\nClient1=PC,10,10\n"
                         "Client2=PC,138,20\nClient3=PC,366,270\nClient4=PC,394,40\nClient5=PC,522,50\n")

        second = Program(program_path(), cwd=self.dir)
        try:
            self.assertEqual(second.tiles_seen(), [])
            second.press_button("BT_Load")
            second.wait_tiles(expected)
            self.assertEqual(second.stdout(), "")
        finally:
            second.stop()

    def test_a_file_that_cannot_be_written_is_reported_and_nothing_is_lost(self):
        os.mkdir(os.path.join(self.dir, "screens.lay"))
        p = Program(program_path(), cwd=self.dir)
        try:
            p.press_button("BT_Create")
            p.press_button("BT_Save")
            p.wait_dialog()
            self.assertIn('TApplication.HandleException Unable to open file "screens.lay"', p.stdout())
            p.key("Return")
            p.wait_no_dialog()
            self.assertEqual(len(p.tiles_seen()), 5)
            self.assertTrue(os.path.isdir(os.path.join(self.dir, "screens.lay")))
        finally:
            p.stop()


if __name__ == "__main__":
    unittest.main()
