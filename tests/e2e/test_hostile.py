"""Big hostile layout files loaded by the real program: a 50 MB file, a single 10 MB line, 50 MB of
random bytes, 100 000 rooms, 64 MB of two-byte lines, a record of 64 MB of commas, and a save
beside 16 MB of one-letter lines. Each is made here at test time. The load gives the tiles the file
defines or the described error; tiles that would wrap around X11's 16-bit coordinates do not show;
what loading adds to the program's peak memory (VmHWM) stays within a small multiple of the file's
size; and BT_Create works afterwards. (Many smaller files: the window test HostileLayoutTest.)
"""
import os
import random
import shutil
import tempfile
import unittest

from harness import BLACK, HANG, PANEL_RGB, Program, program_path, wait_until
from window_facts import FIVE

MB = 1 << 20


def room(name, records, count=None):
    lines = [f"[{name}]", f"Anzahl={len(records) if count is None else count}"]
    lines += [f"Client{n}={record}" for n, record in enumerate(records, 1)]
    return ("\n".join(lines) + "\n").encode()


def filler(size):
    """Records of rooms that are never loaded, up to `size` bytes."""
    line = b"Client%d=PC,%d,%d\n"
    chunk = b"".join(line % (n, n % 700, n % 500) for n in range(1, 2001))
    body = b"[filler]\nAnzahl=40\n" + chunk * (size // len(chunk) + 1)
    return body[:body.rindex(b"\n", 0, size) + 1]


def peak_memory(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


class HostileFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="roomlayout-hostile-")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def load(self, content, tiles=None):
        """Starts the program beside a file of `content`, presses BT_Load and waits until the panel
        shows `tiles` (their top-left corners) or, with none given, an error dialog; returns what the
        load added to the peak memory and the file's size. The load ends when the panel shows any
        tile or a dialog shows: then an unexpected dialog fails at once, with the log, and tiles in
        the wrong places within wait_tiles's bound, saying where they are."""
        path = os.path.join(self.dir, "screens.lay")
        with open(path, "wb") as f:
            f.write(content)
        p = self.program = Program(program_path(), cwd=self.dir)
        before = peak_memory(p.proc.pid)
        p.press_button("BT_Load")
        ended = p.dialogs if tiles is None else lambda: p.tiles_seen() or p.dialogs()
        wait_until(ended, 5 * HANG, "the load to end", lambda: f"saw\n{p.describe()}")
        self.assertIsNone(p.proc.poll(), "the program ended")
        if tiles is not None:
            self.assertEqual(p.dialogs(), [], f"the load failed: {p.stdout()[:500]}")
            p.wait_tiles(tiles, "the loaded room")
        return peak_memory(p.proc.pid) - before, len(content)

    def assert_memory(self, added, size, factor, slack=0):
        print(f"\n  {size / MB:.1f} MB file: load added {added / MB:.1f} MB to the peak "
              f"({added / size:.2f} times the file)", flush=True)
        self.assertLessEqual(added, factor * size + slack)

    def assert_usable(self):
        p = self.program
        p.press_button("BT_Create")
        p.wait_tiles(FIVE, "the row of five")
        self.assertIsNone(p.proc.poll())

    def test_a_50_mb_file_loads_its_room_and_no_tile_wraps(self):
        # 65546 and 65846 would land on 10 and 310 if they wrapped at 16 bits.
        content = filler(50 * MB) + room("R", ["PC,65546,10", "PC,300,300", "PC,10,65846"]) + \
            b"[Raeume]\nAnzahl=1\nNamen=R\n"
        added, size = self.load(content, [(300, 300)])
        p = self.program
        screen = p.screen()
        self.assertEqual(screen.at(*p.panel_point(60, 60)), PANEL_RGB)
        self.assertEqual(screen.at(*p.panel_point(60, 360)), PANEL_RGB)
        self.assertEqual(screen.at(*p.panel_point(350, 350)), BLACK)
        self.assertEqual(p.stdout(), "")
        self.assert_memory(added, size, 8)
        self.assert_usable()

    def test_a_single_10_mb_line_is_reported_whole_in_the_log(self):
        number = b"9" * (10 * MB)
        content = b"[Raeume]\nNamen=R\n[R]\nAnzahl=2\nClient1=PC,200,200\nClient2=PC," + number + b",20\n"
        added, size = self.load(content)
        p = self.program
        p.wait_dialog()
        out = p.stdout()
        self.assertTrue(out.startswith('TApplication.HandleException "' + "9" * (10 * MB) +
                                       '" is an invalid integer\n  Stack trace:\n'), out[:200])
        p.key("Return")  # OK
        p.wait_no_dialog()
        self.assertEqual(p.tiles_seen(), [(200, 200)])
        # The dialog shows 67,584 characters of the message whatever its length: GTK 3's layout of
        # them took 7.4 MB more at the peak than the 600 characters it showed before.
        self.assert_memory(added, size, 6, 16 * MB)
        self.assert_usable()

    def test_50_mb_of_random_bytes_load_nothing_but_the_room_after_them(self):
        garbage = random.Random(20240611).randbytes(50 * MB)
        content = garbage + b"\n" + room("G", ["PC,400,400"]) + b"[Raeume]\nNamen=G\n"
        added, size = self.load(content, [(400, 400)])
        self.assertEqual(self.program.stdout(), "")
        self.assert_memory(added, size, 4)
        self.assert_usable()

    def test_100000_rooms(self):
        rooms = [room(f"room{n}", [f"PC,{n % 600},{n % 500}", f"PC,{n % 600 + 20},{n % 500 + 150}"])
                 for n in range(100000)]
        content = b"".join(rooms) + b"[Raeume]\nAnzahl=100000\nNamen=ROOM77777\n"
        expected = [(77777 % 600, 77777 % 500), (77777 % 600 + 20, 77777 % 500 + 150)]
        added, size = self.load(content, expected)
        self.assertEqual(self.program.stdout(), "")
        self.assert_memory(added, size, 10)
        self.assert_usable()

    def test_64_mb_of_two_byte_lines(self):
        # Each line is an entry or a section of its own (or is dropped before any section).
        for unit in (b"=\n", b"a\n", b"[]\n", b"a\r"):
            with self.subTest(line=unit):
                content = b"[X]\n" + unit * (64 * MB // len(unit)) + b"\n" + room("G", ["PC,400,400"]) + \
                    b"[Raeume]\nNamen=G\n"
                added, size = self.load(content, [(400, 400)])
                self.assertEqual(self.program.stdout(), "")
                self.assert_memory(added, size, 4, 8 * MB)
                self.program.stop()
                self.program = None

    def test_a_record_of_64_mb_of_commas_is_refused_at_its_empty_item(self):
        content = b"[Raeume]\nNamen=R\n[R]\nAnzahl=1\nClient1=PC" + b"," * (64 * MB) + b"\n"
        added, size = self.load(content)
        p = self.program
        p.wait_dialog()
        self.assertTrue(p.stdout().startswith('TApplication.HandleException "" is an invalid integer\n'),
                        p.stdout()[:200])
        p.key("Return")  # OK
        wait_until(lambda: not p.dialogs(), 10, "the dialog to close")
        self.assertEqual(p.tiles_seen(), [])
        self.assert_memory(added, size, 8, 8 * MB)
        self.assert_usable()

    def test_a_save_beside_16_mb_of_one_letter_lines(self):
        path = os.path.join(self.dir, "screens.lay")
        content = b"[X]\n" + b"a\n" * (8 * MB)
        with open(path, "wb") as f:
            f.write(content)
        self.program = Program(program_path(), cwd=self.dir)
        before = peak_memory(self.program.proc.pid)
        self.program.press_button("BT_Save")
        saved = b"[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=0\n"

        def written():
            with open(path, "rb") as f:
                f.seek(-len(saved), os.SEEK_END)
                return f.read() == saved
        wait_until(written, 60, "the save")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"[X]\n" + b"=a\n" * (8 * MB) + b"\n" + saved)
        self.assertEqual(self.program.stdout(), "")
        self.assert_memory(peak_memory(self.program.proc.pid) - before, len(content), 4, 8 * MB)
        self.assert_usable()


if __name__ == "__main__":
    unittest.main()
