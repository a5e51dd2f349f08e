"""Saving a room and bringing it back in a later run of the real program."""
import os
import shutil
import tempfile
import unittest

from harness import HANG, Program, program_path, wait_until
from test_drag import moved, point_of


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
            # Tile 3 from (266, 30) to (366, 270).
            first.drag(point_of(3, 34, 30), [point_of(3, 54, 70), point_of(3, 134, 270)])
            first.press_button("BT_Save")
            expected = moved(3, 100, 240)
            first.wait_tiles(expected)
            wait_until(lambda: os.path.exists(os.path.join(self.dir, "screens.lay")), HANG, "the saved room")
            first.close_window()
            self.assertEqual(first.wait_exit(), 0)
        finally:
            first.stop()
        self.assertEqual(self.read_file(),
                         "[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=5\n"
                         + "".join(f"Client{n}=PC,{left},{top}\n" for n, (left, top) in enumerate(expected, 1)))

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

    def test_a_link_another_user_planted_in_a_shared_directory_is_not_followed(self):
        # As in /tmp: a sticky directory all may write; nobody's link there names root's file. The
        # save reads the file first: a link to a file fails that read, a dangling one the write.
        if os.geteuid() != 0:
            self.skipTest("needs root, to plant a link of another user")
        os.chmod(self.dir, 0o755)
        victim = os.path.join(self.dir, "victim")
        os.mkdir(victim)
        with open(os.path.join(victim, "passwd"), "w") as f:
            f.write("secret\n")
        for target, message in (("../victim/passwd", "Unable to open file"),
                                ("../victim/new", "Unable to create file")):
            with self.subTest(target=target):
                shared = os.path.join(self.dir, "shared-" + os.path.basename(target))
                os.mkdir(shared)
                os.chmod(shared, 0o1777)
                link = os.path.join(shared, "screens.lay")
                os.symlink(target, link)
                os.lchown(link, 65534, 65534)
                p = Program(program_path(), cwd=shared)
                try:
                    p.press_button("BT_Create")
                    p.press_button("BT_Save")
                    p.wait_dialog()
                    self.assertIn('TApplication.HandleException %s "screens.lay"' % message, p.stdout())
                    p.key("Return")
                    p.wait_no_dialog()
                    self.assertEqual(len(p.tiles_seen()), 5)
                finally:
                    p.stop()
                with open(os.path.join(victim, "passwd")) as f:
                    self.assertEqual(f.read(), "secret\n")
                self.assertEqual(sorted(os.listdir(victim)), ["passwd"])
                self.assertEqual(os.readlink(link), target)
                self.assertEqual([n for n in os.listdir(shared) if n.startswith(".")], [])  # no temporary file

if __name__ == "__main__":
    unittest.main()
