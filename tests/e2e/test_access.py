"""The room as a screen reader reads it: the real program through GTK's accessibility bridge and
AT-SPI, compared with what the screen shows."""
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

import atspi
from harness import BLACK, EDITS, PANEL_H, PANEL_W, TILE, Program, gtk_major, program_path
from test_drag import moved, point_of
from window_facts import FIVE, FORM1_CAPTION, INITIAL_TEXTS, diagonal_row
WAIT = 30  # hang guard for everything read through the buses


def read_file(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def setUpModule():
    # The client stays on the buses it was first imported on: one pair for every test here.
    atspi.start_buses()


def tearDownModule():
    atspi.stop_buses()


class AccessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.at = atspi.start_buses()

    def setUp(self):
        at = self.at
        self.events = atspi.Events(at, "object:children-changed", "object:bounds-changed",
                                   "object:property-change:accessible-description", "object:property-change:accessible-name",
                                   "object:state-changed:showing")
        self.addCleanup(self.events.close)
        # The buttons are found by their English names.
        self.p = Program(program_path(), env=dict(atspi.A11Y_ENV, LC_ALL="C.UTF-8"))
        self.addCleanup(self.p.stop)
        self.addCleanup(self.assert_no_complaints)
        self.app = atspi.application(at, self.p.proc.pid)
        self.form = atspi.poll(lambda: atspi.find(self.app, atspi.named(at.ROLE_FRAME, FORM1_CAPTION)), WAIT, FORM1_CAPTION)
        self.room = atspi.poll(lambda: atspi.find(self.form, atspi.named(at.ROLE_PANEL, "Room")), WAIT,
                               "the room panel")

    # -- helpers ---------------------------------------------------------------------------------
    def assert_no_complaints(self):
        """GLib, GTK and ATK warn on stderr about misused objects and signals: nothing of the kind."""
        self.assertNotRegex(self.p.stderr(), r"CRITICAL|WARNING|Critical|Warning")

    def button(self, name):
        return atspi.find(self.form, atspi.named(self.at.ROLE_PUSH_BUTTON, name))

    def tiles(self):
        return [self.room.getChildAtIndex(i) for i in range(self.room.childCount)]

    def wait_tiles(self, count):
        return atspi.poll(lambda: len(self.tiles()) == count and self.tiles(), WAIT, f"{count} tiles read")

    def wait_announcements(self, expected):
        """Waits for exactly these announcements since the events were last cleared (a moment more
        shows any extra one)."""
        atspi.poll(lambda: len(self.events.announcements(self.at)) >= len(expected), WAIT, f"announcing {expected}")
        time.sleep(0.3)
        atspi.iterate_main_context()
        self.assertEqual(self.events.announcements(self.at), expected)

    def wait_description(self, tile, text):
        atspi.poll(lambda: tile.description == text, WAIT, f"the description {text!r}")

    def assert_tiles_read_as_drawn(self, corners):
        """The tiles read through AT-SPI are the black squares on the screen: in slot order, named
        by slot and place, described and placed where they are drawn, each wholly shown."""
        at = self.at
        drawn = self.p.tiles_seen()
        self.assertCountEqual(drawn, corners)
        tiles = self.tiles()
        self.assertEqual([t.name for t in tiles],
                         [f"Client {n} at {left}, {top}" for n, (left, top) in enumerate(corners, 1)])
        px, py = self.p.panel
        cx, cy = self.p.client
        for tile, (left, top) in zip(tiles, corners):
            with self.subTest(tile=tile.name):
                self.assertEqual(tile.getRole(), at.ROLE_IMAGE)
                self.assertEqual(tile.description, f"PC at {left}, {top}")
                self.assertEqual(atspi.extents(tile, at.DESKTOP_COORDS), (px + left, py + top, TILE, TILE))
                self.assertEqual(atspi.extents(tile, at.WINDOW_COORDS), (px + left - cx, py + top - cy, TILE, TILE))
                self.assertEqual(tuple(tile.queryImage().getImageSize()), (TILE, TILE))
                self.assertTrue(tile.getState().contains(at.STATE_SHOWING))
                self.assertEqual(tile.getIndexInParent(), tiles.index(tile))
        return tiles

    # -- cases -----------------------------------------------------------------------------------
    def test_created_and_dragged_tiles_read_as_drawn_with_one_notice_per_move(self):
        self.assertEqual(self.room.childCount, 0)
        atspi.click(self.button("BT_Create"))
        tiles = self.wait_tiles(5)
        atspi.poll(lambda: len(self.events.of("object:children-changed:add", "Room")) == 5, WAIT,
                   "five children added")
        self.assertEqual([atspi.slot(e[3]) for e in self.events.of("object:children-changed:add", "Room")],
                         [f"Client {n}" for n in range(1, 6)])
        self.wait_description(tiles[4], "PC at {}, {}".format(*FIVE[4]))
        self.assert_tiles_read_as_drawn(FIVE)
        self.wait_announcements(["5 workstations generated"])

        # Tile 3 from (266, 30), grabbed at (300, 60), in three moves to (366, 270): each move one
        # repaint, so at most three notices, each with new bounds, and none for the other tiles.
        self.events.clear()
        moves = [point_of(3, 44, 50), point_of(3, 84, 120), point_of(3, 134, 270)]
        self.p.drag(point_of(3, 34, 30), moves)
        px, py = self.p.panel
        left, top = point_of(3, 100, 240)
        final = (px + left, py + top, TILE, TILE)
        atspi.poll(lambda: any(e[3] == final for e in self.events.of("object:bounds-changed", "Client 3")),
                   WAIT, "the notice of the drag's last move")
        self.wait_description(tiles[2], f"PC at {left}, {top}")
        self.assert_tiles_read_as_drawn(moved(3, 100, 240))
        atspi.iterate_main_context()
        bounds = [e[3] for e in self.events.of("object:bounds-changed")]
        self.assertEqual({atspi.slot(e[1]) for e in self.events.of("object:bounds-changed")}, {"Client 3"})
        self.assertLessEqual(len(bounds), len(moves))
        self.assertTrue(all(a != b for a, b in zip(bounds, bounds[1:])), bounds)
        self.assertEqual(bounds[-1], final)
        descriptions = self.events.of("object:property-change:accessible-description", "Client 3")
        self.assertTrue(1 <= len(descriptions) <= len(moves), descriptions)
        names = [e for e in self.events.of("object:property-change:accessible-name", "Client 3")
                 if e[4] == self.at.ROLE_IMAGE]  # the tile's, not the announcement's
        self.assertTrue(1 <= len(names) <= len(moves), names)
        # One announcement for the whole drag, once it has ended: the tile and where it stands.
        self.wait_announcements([f"Client 3 at {left}, {top}"])

    def test_generating_and_loading_replace_the_children(self):
        atspi.click(self.button("BT_Create"))
        old = self.wait_tiles(5)
        self.p.drag(point_of(3, 34, 30), [point_of(3, 54, 70), point_of(3, 134, 270)])  # tile 3 to (366, 270)
        left, top = point_of(3, 100, 240)
        self.wait_description(old[2], f"PC at {left}, {top}")
        atspi.click(self.button("BT_Save"))
        path = os.path.join(self.p.cwd, "screens.lay")
        atspi.poll(lambda: f"Client3=PC,{left},{top}" in read_file(path), WAIT, "the saved room")

        # Two tiles in place of five: five removed, two added, and the old objects are gone.
        self.p.set_edit("Ed_Anz", "2")
        self.events.clear()
        atspi.click(self.button("BT_Create"))
        atspi.poll(lambda: len(self.events.of("object:children-changed:add", "Room")) == 2, WAIT, "two added")
        self.assertEqual(len(self.events.of("object:children-changed:remove", "Room")), 5)
        self.assertTrue(all(t.getState().contains(self.at.STATE_DEFUNCT) for t in old))
        self.wait_tiles(2)
        self.assert_tiles_read_as_drawn(diagonal_row(2))
        self.wait_announcements(["2 workstations generated"])

        # Loading brings the saved five back in place of the two.
        self.events.clear()
        atspi.click(self.button("BT_Load"))
        tiles = self.wait_tiles(5)
        atspi.poll(lambda: len(self.events.of("object:children-changed:add", "Room")) == 5, WAIT, "five added")
        self.assertEqual(len(self.events.of("object:children-changed:remove", "Room")), 2)
        self.wait_description(tiles[4], "PC at {}, {}".format(*FIVE[4]))
        self.assert_tiles_read_as_drawn(moved(3, 100, 240))
        self.wait_announcements(["5 workstations loaded"])

        # The program ends as usual while the reader holds its objects.
        self.p.close_window()
        self.assertEqual(self.p.wait_exit(), 0)

    def test_tiles_beyond_the_panel_report_the_part_drawn_and_the_top_one_is_found_at_a_point(self):
        # Loaded from a hand-edited file: one tile across the right edge, one across the top-left
        # corner, one wholly outside, and one over the corner one.
        with open(os.path.join(self.p.cwd, "screens.lay"), "w") as f:
            f.write("[Raeume]\nAnzahl=1\nNamen=r1\n\n[r1]\nAnzahl=4\n"
                    "Client1=PC,700,10\nClient2=PC,-40,-30\nClient3=PC,900,10\nClient4=PC,20,20\n")
        atspi.click(self.button("BT_Load"))
        tiles = self.wait_tiles(4)
        self.wait_description(tiles[3], "PC at 20, 20")
        at = self.at
        px, py = self.p.panel
        screen = self.p.screen()
        cases = [  # tile, its part inside the panel (left, top, width, height)
            (tiles[0], (700, 10, PANEL_W - 700, TILE)),
            (tiles[1], (0, 0, TILE - 40, TILE - 30)),
            (tiles[3], (20, 20, TILE, TILE)),
        ]
        for tile, (left, top, width, height) in cases:
            with self.subTest(tile=tile.name):
                self.assertEqual(atspi.extents(tile, at.DESKTOP_COORDS), (px + left, py + top, width, height))
                self.assertTrue(tile.getState().contains(at.STATE_SHOWING))
                self.assertEqual(tuple(tile.queryImage().getImageSize()), (TILE, TILE))
                # The reported area is all black on the screen.
                self.assertEqual(screen.count(px + left, py + top, px + left + width, py + top + height, BLACK),
                                 width * height)
        self.assertFalse(tiles[2].getState().contains(at.STATE_SHOWING))
        self.assertEqual(atspi.extents(tiles[2], at.DESKTOP_COORDS)[2:], (0, 0))
        # Nothing black beyond those areas (the corner tile's part under tile 4 counted once).
        self.assertEqual(screen.count(px, py, px + PANEL_W, py + PANEL_H, BLACK),
                         (PANEL_W - 700) * TILE + (TILE - 40) * (TILE - 30) + TILE * TILE - (TILE - 60) * (TILE - 50))

        room = self.room.queryComponent()
        points = [  # panel point, the tile found there (None: the bare panel)
            ((30, 30), "Client 4"),  # tiles 2 and 4 overlap: 4 is drawn on top
            ((5, 5), "Client 2"),
            ((743, 50), "Client 1"),
            ((300, 300), None),
        ]
        for (x, y), name in points:
            with self.subTest(point=(x, y)):
                hit = room.getAccessibleAtPoint(px + x, py + y, at.DESKTOP_COORDS)
                self.assertEqual(atspi.slot(hit.name) if hit is not None else None, name)

    def test_the_edits_are_named_for_what_they_hold(self):
        at = self.at
        x0, y0 = self.p.client_point(0, self.p.menu_bar_height())
        for control, name in [("Ed_Raum", "Room name"), ("Ed_Anz", "Number of workstations")]:
            text = INITIAL_TEXTS[control]
            with self.subTest(name=name):
                edit = atspi.find(self.form, atspi.named(at.ROLE_TEXT, name))
                self.assertIsNotNone(edit, f"no text named {name!r}")
                self.assertEqual(edit.queryText().getText(0, -1), text)
                left, top = EDITS[control][:2]
                self.assertEqual(atspi.extents(edit, at.DESKTOP_COORDS)[:2], (x0 + left, y0 + top))

    def test_the_metrics_report_and_the_error_dialog_read_as_alerts_with_their_text(self):
        at = self.at
        cases = [
            ("Sys-Metrics", ["SM_CYCAPTION= ", "\nSM_CYBORDER= ", "\nSM_CYFULLSCREEN= ", "\nSM_CYMAXIMIZED= ",
                         "\nSM_CYSCREEN= ", "\nSM_CYMENU= "]),
            ("BT_Create", ["Division by zero.\n\nPress OK to ignore and risk data corruption.\n"
                           "Press Abort to kill the program."]),
        ]
        self.p.set_edit("Ed_Anz", "0")  # generating no tiles divides by zero
        for button, parts in cases:
            with self.subTest(button=button):
                atspi.click(self.button(button))
                alert = atspi.poll(lambda: atspi.find(self.app, lambda o: o.getRole() == at.ROLE_ALERT), WAIT,
                                   "an alert")
                labels = []
                atspi.find(alert, lambda o: o.getRole() == at.ROLE_LABEL and labels.append(o.name))
                text = next((t for t in labels if parts[0] in t), None)
                self.assertIsNotNone(text, labels)
                position = 0
                for part in parts:  # every line, in order, the value after each label
                    position = text.index(part, position) + len(part)
                    if button == "Sys-Metrics":
                        self.assertRegex(text[position:], r"^-?\d+")
                atspi.click(atspi.find(alert, atspi.named(at.ROLE_PUSH_BUTTON, "OK")))
                atspi.poll(lambda: atspi.find(self.app, lambda o: o.getRole() == at.ROLE_ALERT) is None, WAIT,
                           "the alert to close")
        self.assertEqual(self.p.proc.poll(), None)


class HeapProbe:
    """The bytes that the program's heap holds in use, as the preloaded heap_probe library reports
    them on SIGUSR1 (see heap_probe.c)."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "heap")
        self.asked = 0

    def read(self, proc):
        self.asked += 1
        os.kill(proc.pid, signal.SIGUSR1)

        def answered():
            if proc.poll() is not None:
                raise AssertionError(f"the program ended on the heap probe's signal (status {proc.returncode}): "
                                     "the probe is not loaded")
            try:
                with open(self.path) as f:
                    count, used = f.read().split()
            except (FileNotFoundError, ValueError):
                return None
            return int(used) if int(count) == self.asked else None
        return atspi.poll(answered, WAIT, "the heap report")


class BridgeObjects:
    """Asks the program's accessibility bridge itself, past the client's cache, whether it still has an
    object. The bridge holds its objects by weak reference and forgets one when it is finalized; it
    keeps each object sent in an event alive for some seconds, then lets it go."""

    def __init__(self, app):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                     GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, WAIT * 1000, None).unpack()[0]
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.name = app.app.bus_name

    def has(self, path):
        try:
            self.bus.call_sync(self.name, path, "org.a11y.atspi.Accessible", "GetRole", None, None,
                               self.Gio.DBusCallFlags.NONE, WAIT * 1000, None)
            return True
        except self.GLib.Error as e:  # anything but "no such object" (a timeout, say) is no answer
            if self.Gio.DBusError.get_remote_error(e) == "org.freedesktop.DBus.Error.UnknownObject":
                return False
            raise

    def close(self):
        self.bus.close_sync(None)


class ListeningReaderMemoryTest(unittest.TestCase):
    """A screen reader listens for children and state changes while the room is replaced again and
    again: every removed tile's accessible is freed, and the heap stays flat.

    The resident size cannot show that on a busy machine. The bridge keeps every tile it announced
    alive for some seconds, so the heap's level while the room is replaced rises and falls with the
    speed of the cycles, and the resident size keeps the highest level ever reached: it rose by 10 MB
    over 2000 cycles in steps, while the heap in use, read once the removed tiles were freed, stayed
    level. So the test reads the heap in use, each time once the tiles are freed and the heap has
    stopped shrinking."""

    TILES = 40
    WARMUP = 100  # cycles before the first reading: the tables of the program and the bridge reach their size
    PHASE = 200   # cycles between two readings
    # Each cycle removes 80 tiles, 16000 a phase. Readings without a leak stayed within 60 kB of
    # each other (Debian 12 and 13). The "defunct" state-change notice of each removed tile once
    # left about 80 bytes in Debian 12's bridge, 1.3 MB a phase; a tile's accessible that is never
    # freed costs more than 200 bytes (152 for the object, 56 for the bridge's record of it). The
    # bound is 32 bytes a removed tile. A leak grows in both phases, a one-off growth of a table in
    # one: the smaller growth is bounded.
    GROWTH = 512 * 1024
    SAMPLE_EVERY = 25  # the tiles removed by every 25th replacement and by the last are checked to be freed
    # The bridge lets go of the objects it announced 15 to 17 s later (Debian 12 and 13): after a
    # short phase, the heap can stay level for a few seconds before it falls. A reading is taken
    # once the heap has not changed for longer than that.
    STEADY = 20

    @classmethod
    def setUpClass(cls):
        cls.at = atspi.start_buses()

    def test_removed_tiles_are_freed_and_the_heap_stays_flat_over_generate_and_load_cycles(self):
        library = os.environ.get("ROOMLAYOUT_HEAP_PROBE")
        if not library:
            self.skipTest("ROOMLAYOUT_HEAP_PROBE names no heap probe library (the ctest names it; the "
                          "sanitizer build has none)")
        at = self.at
        added = []  # the paths of the tiles added since the last replacement began

        def count(event):  # touches nothing of the event's source, as a quick listener would not
            if event.type.startswith("object:children-changed:add") and event.any_data is not None:
                added.append(event.any_data.path)
        types = ("object:children-changed", "object:state-changed")
        at.Registry.registerEventListener(count, *types)
        self.addCleanup(at.Registry.deregisterEventListener, count, *types)
        directory = tempfile.mkdtemp(prefix="roomlayout-heap-")
        self.addCleanup(shutil.rmtree, directory, True)
        heap = HeapProbe(directory)
        # GLib's slice allocator (Debian 12) keeps freed objects in caches of its own; plain malloc
        # shows what the program holds.
        p = Program(program_path(), env=dict(atspi.A11Y_ENV, LD_PRELOAD=library, ROOMLAYOUT_HEAP_REPORT=heap.path,
                                             G_SLICE="always-malloc"))
        self.addCleanup(p.stop)
        app = atspi.application(at, p.proc.pid)
        bridge = BridgeObjects(app)
        self.addCleanup(bridge.close)
        form = atspi.poll(lambda: atspi.find(app, atspi.named(at.ROLE_FRAME, FORM1_CAPTION)), WAIT, FORM1_CAPTION)
        create, load, save = (atspi.find(form, atspi.named(at.ROLE_PUSH_BUTTON, name))
                              for name in ("BT_Create", "BT_Load", "BT_Save"))
        p.set_edit("Ed_Anz", str(self.TILES))
        shown = []    # the tiles of the room now
        removed = []  # tiles removed since the last reading, to be checked

        def replace_room(button, check_removed):
            added.clear()
            atspi.click(button)
            atspi.poll(lambda: len(added) == self.TILES, WAIT, f"{self.TILES} tiles added")
            if check_removed:
                removed.extend(shown)
            shown[:] = added

        def settled_heap():
            """The heap in use once the checked removed tiles are freed and it has stopped shrinking:
            no change over STEADY seconds (the bridge can hold the level for a while, then let go)."""
            still = list(removed)
            levels = []  # (time, bytes in use), a reading a second

            def settled():
                still[:] = [path for path in still if bridge.has(path)]
                now = time.monotonic()
                levels.append((now, heap.read(p.proc)))
                recent = [used for when, used in levels if when >= now - self.STEADY]
                if not still and levels[0][0] <= now - self.STEADY and max(recent) - min(recent) <= 16 * 1024:
                    return True
                time.sleep(1)
                return False
            try:
                atspi.poll(settled, 180, "the heap to settle")
            except AssertionError:
                if still:
                    self.fail(f"{len(still)} of {len(removed)} removed tiles are not freed: {still[:5]}")
                self.fail(f"the heap does not settle; bytes in use, a second apart: {[u for _, u in levels[-30:]]}")
            removed.clear()
            return levels[-1][1]

        replace_room(create, False)
        atspi.click(save)
        path = os.path.join(p.cwd, "screens.lay")
        atspi.poll(lambda: f"Anzahl={self.TILES}" in read_file(path), WAIT, "the saved room")
        readings = []
        for cycles in (self.WARMUP, self.PHASE, self.PHASE):
            for cycle in range(1, cycles + 1):
                replace_room(create, cycle % self.SAMPLE_EVERY == 0)
                replace_room(load, cycle == cycles)
            readings.append(settled_heap())
        growth = [after - before for before, after in zip(readings, readings[1:])]
        print(f"heap bytes in use after {self.WARMUP}, {self.WARMUP + self.PHASE} and {self.WARMUP + 2 * self.PHASE} "
              f"cycles: {readings}", file=sys.stderr)
        self.assertLess(min(growth), self.GROWTH,
                        f"heap bytes in use after {self.WARMUP}, {self.WARMUP + self.PHASE} and "
                        f"{self.WARMUP + 2 * self.PHASE} cycles: {readings}")
        self.assertGreater(readings[0], 1024 * 1024, "a heap of less than 1 MB is no reading of this program's")
        self.assertEqual(p.proc.poll(), None)


@unittest.skipIf(os.environ.get("ROOMLAYOUT") and gtk_major() == 3,
                 "GTK 2 only: GTK 3 carries its accessibility bridge in the toolkit, loaded in every run")
class NoReaderTest(unittest.TestCase):
    def test_without_the_modules_in_its_environment_the_program_loads_none(self):
        p = Program(program_path(), env={"GTK_MODULES": ""})
        try:
            p.press_button("BT_Create")
            self.assertEqual(len(p.tiles_seen()), 5)
            with open(f"/proc/{p.proc.pid}/maps") as f:
                maps = f.read()
            self.assertIn("libgtk-x11-2.0", maps)
            self.assertNotRegex(maps, r"libgail|libatk-bridge|gtk-2.0/modules")
        finally:
            p.stop()


if __name__ == "__main__":
    unittest.main()
