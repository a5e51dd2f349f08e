"""Drags along random paths, as a hand moves: single pixels and jumps across the screen, over the
panel, the tiles, the edits, the buttons, the menu bar, the window manager's frame and beyond the
window, with a right click in the middle of some. Some drags are cut short: the program loses the
pointer half-way (a menu opens from the keyboard, the window is minimized or sent to another
workspace, a command started from the keyboard fails) and the left button is let go while it does
not hold the pointer; a sweep over the room with no button held follows. After every drag the drawn
tiles and the saved file must be those of an independent model of the drag rules.

The paths come from seeded random numbers. ROOMLAYOUT_DRAG_SEEDS chooses the seeds: a list such as
"4,9" or a range such as "1-200"; the default is a few fixed ones. A failure names its seed and
drag, and the seed brings the same paths back on the same toolkit.
"""
import os
import random
import unittest

from harness import (BLACK, BUTTONS, EDITS, HANG, PANEL_H, PANEL_RGB, PANEL_W, TILE, CursorReader, Program, Screen,
                     program_path, run, wait_until)
from test_drag import is_drag_cursor
from window_facts import FIVE

DRAGS_PER_SEED = 8
DEFAULT_SEEDS = [1, 2, 3]
LAYOUT = "screens.lay"


def seeds():
    text = os.environ.get("ROOMLAYOUT_DRAG_SEEDS", "").strip()
    if not text:
        return DEFAULT_SEEDS
    chosen = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        chosen += range(int(first), int(last or first) + 1)
    return chosen


class Room:
    """The drag rules, in panel coordinates. A left press on a tile (the topmost one under the
    pointer) grabs it at that point; while it is grabbed, every move sets each axis on its own to the
    pointer less the grab point, if that lies strictly between 0 and the panel's size less the
    tile's; any button's release ends the grab."""

    def __init__(self, tiles):
        self.tiles = [list(t) for t in tiles]
        self.dragged = None  # index of the grabbed tile
        self.grab = (0, 0)

    def tile_at(self, x, y):
        for i in reversed(range(len(self.tiles))):
            left, top = self.tiles[i]
            if left <= x < left + TILE and top <= y < top + TILE:
                return i
        return None

    def press_left(self, x, y):
        self.dragged = self.tile_at(x, y)
        if self.dragged is not None:
            left, top = self.tiles[self.dragged]
            self.grab = (x - left, y - top)

    def move(self, x, y):
        if self.dragged is None:
            return
        tile = self.tiles[self.dragged]
        for axis, (pointer, size) in enumerate([(x, PANEL_W), (y, PANEL_H)]):
            wanted = pointer - self.grab[axis]
            if 0 < wanted < size - TILE:
                tile[axis] = wanted

    def release(self):
        self.dragged = None

    def saved(self):
        clients = "".join(f"Client{n}=PC,{left},{top}\n" for n, (left, top) in enumerate(self.tiles, 1))
        return f"[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl={len(self.tiles)}\n{clients}"


class Places:
    """Where a path can go, as rectangles on the screen (x, y, width, height)."""

    def __init__(self, p):
        screen = Screen()
        self.screen = (0, 0, screen.width, screen.height)
        self.frame = p.frame_rect()
        cx, cy = p.client
        self.client = (cx, cy) + p.client_size()
        fx, fy, fw, _ = self.frame
        menu = p.menu_bar_height()
        below_menu = [(cx + left, cy + menu + top, width, height) for left, top, width, height in
                      list(BUTTONS.values()) + list(EDITS.values())]
        self.named = {
            "panel": (p.panel[0], p.panel[1], PANEL_W, PANEL_H),
            "controls": below_menu,
            "menu bar": (cx, cy, self.client[2], menu),
            "title bar": (fx, fy, fw, cy - fy),
        }
        self.panel = p.panel

    @staticmethod
    def inside(rect, x, y):
        rx, ry, w, h = rect
        return rx <= x < rx + w and ry <= y < ry + h

    def clamp(self, x, y):
        return min(max(x, 0), self.screen[2] - 1), min(max(y, 0), self.screen[3] - 1)

    def point_in(self, rng, rect):
        x, y, w, h = rect
        return x + rng.randrange(w), y + rng.randrange(h)

    def somewhere(self, rng, room):
        """A point in a place chosen at random; a tile is one of the room's, where it is now."""
        kind = rng.choice(["panel", "tile", "controls", "menu bar", "title bar", "outside", "screen"])
        if kind == "tile":
            left, top = rng.choice(room.tiles)
            return self.point_in(rng, (self.panel[0] + left, self.panel[1] + top, TILE, TILE))
        if kind == "controls":
            return self.point_in(rng, rng.choice(self.named["controls"]))
        if kind in ("outside", "screen"):
            while True:
                x, y = self.point_in(rng, self.screen)
                if kind == "screen" or not self.inside(self.frame, x, y):
                    return x, y
        return self.point_in(rng, self.named[kind])


def drag_path(rng, places, room):
    """A press point in the panel, the points the pointer goes through, and where in them (if
    anywhere) the right button is clicked. Screen coordinates."""
    if rng.random() < 0.8:
        left, top = rng.choice(room.tiles)
        start = (places.panel[0] + left + rng.randrange(TILE), places.panel[1] + top + rng.randrange(TILE))
    else:
        start = places.point_in(rng, places.named["panel"])
    path = []
    x, y = start
    for _ in range(rng.randint(2, 7)):
        how = rng.random()
        if how < 0.45:  # a jump, across the screen at most
            x, y = places.somewhere(rng, room)
            path.append((x, y))
        else:  # a run of steps of one pixel, or of a few dozen
            size = 1 if how < 0.75 else rng.randint(10, 80)
            dx, dy = rng.choice([(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, -1), (1, -1), (-1, 1)])
            for _ in range(rng.randint(3, 12)):
                x, y = places.clamp(x + dx * size, y + dy * size)
                path.append((x, y))
    right_click = rng.randrange(len(path)) if rng.random() < 0.3 else None
    if right_click is not None:
        # The left button's release comes after the drag has ended: it lands in the panel, where it
        # only ends what the right click ended already.
        path.append(places.point_in(rng, places.named["panel"]))
    return start, path, right_click


def let_go():
    run("xdotool", "mouseup", "1")


# The ways of taking the pointer from the program in the middle of a drag. Each takes it away, lets
# the left button go while the program does not hold the pointer, and gives the program back what
# it took: the pointer, the window, the focus.
def open_the_menu(p):
    p.plain_key("F10")
    wait_until(p.menu_shown, HANG, "the menu to open")
    let_go()
    p.key("Escape")
    wait_until(lambda: not p.menu_shown(), HANG, "the menu to close")


def minimize(p):
    run("xdotool", "windowminimize", p.window)
    wait_until(lambda: not p.viewable(), HANG, "the window to be minimized")
    let_go()
    run("xdotool", "windowactivate", p.window)
    wait_until(p.viewable, HANG, "the window to come back")
    p.wait_focused()


def switch_workspace(p):
    run("xdotool", "set_desktop", "1")
    wait_until(lambda: not p.viewable(), HANG, "the window to leave with its workspace")
    let_go()
    run("xdotool", "set_desktop", "0")
    wait_until(p.viewable, HANG, "the window to come back with its workspace")
    p.wait_focused()


def fail_a_command(p):
    """Space on BT_Save, which has the focus, with a directory where the file would be written: the
    error dialog comes, and OK ends it."""
    saved = os.path.join(p.cwd, LAYOUT)
    if os.path.exists(saved):
        os.remove(saved)
    os.mkdir(saved)
    p.key("space")
    p.wait_dialog()
    let_go()
    p.key("Return")
    p.wait_no_dialog()
    os.rmdir(saved)


TAKE_POINTER = {
    "a menu opens from the keyboard": open_the_menu,
    "the window is minimized": minimize,
    "the workspace switches": switch_workspace,
    "a command from the keyboard fails": fail_a_command,
}


def sweep(places, room, rng):
    """Points over the room that pass through every tile and the bare panel, in screen coordinates."""
    px, py = places.panel
    points = []
    for left, top in room.tiles:
        points += [(px + left + rng.randrange(TILE), py + top + rng.randrange(TILE)) for _ in range(2)]
        points.append(places.point_in(rng, places.named["panel"]))
    return points


class DragPathTest(unittest.TestCase):
    def test_random_drags_follow_the_drag_rules(self):
        for seed in seeds():
            with self.subTest(seed=seed):
                self.run_seed(seed)

    def run_seed(self, seed):
        p = Program(program_path())
        cursors = CursorReader()
        try:
            self.drag_seed(seed, p, cursors)
        except BaseException:
            # A drag that failed half-way leaves the button up for the next seed's program.
            run("xdotool", "mouseup", "1", check=False)
            raise
        finally:
            cursors.close()
            p.stop()

    def drag_seed(self, seed, p, cursors):
        p.press_button("BT_Create")
        room = Room(FIVE)
        p.wait_tiles([tuple(t) for t in room.tiles])
        places = Places(p)
        rng = random.Random(seed)
        # Half of the drags are cut short, each in another way, at a point of its path; the paths are
        # those of the same seed without them.
        cuts = random.Random(f"cuts {seed}")
        ways = cuts.sample(sorted(TAKE_POINTER), len(TAKE_POINTER))
        cut_short = dict(zip(cuts.sample(range(1, DRAGS_PER_SEED + 1), len(ways)), ways))
        focus = "BT_Create"  # the button clicked last has the focus
        for number in range(1, DRAGS_PER_SEED + 1):
            start, path, right_click = drag_path(rng, places, room)
            way = cut_short.get(number)
            cut = cuts.randrange(len(path)) if way else None
            if way:
                path = path[:cut + 1]
            where = f"seed {seed}, drag {number}: press at {start}, then {path}, right click after " \
                    f"{'no point' if right_click is None or right_click > len(path) - 1 else path[right_click]}" \
                    f"{f', then {way}' if way else ''} (screen coordinates)"
            if way == "a command from the keyboard fails" and focus != "BT_Save":
                p.key("Tab", "Tab")  # from BT_Create over BT_Load
                focus = "BT_Save"
            px, py = places.panel
            p.move_pointer(*start)
            run("xdotool", "mousedown", "1")
            room.press_left(start[0] - px, start[1] - py)
            for i, (x, y) in enumerate(path):
                p.move_pointer(x, y)
                room.move(x - px, y - py)
                if room.dragged is not None and places.inside(places.client, x, y):
                    wait_until(lambda: is_drag_cursor(cursors.shown()), HANG,
                               f"the drag cursor at {x}, {y}; {where}")
                if i == right_click:
                    run("xdotool", "click", "3")
                    room.release()
            if way:
                TAKE_POINTER[way](p)
                room.release()
                wait_until(lambda: not p.holds_pointer(), HANG, f"the program to let go of the pointer; {where}")
                hover = sweep(places, room, rng)
                where += f", then a sweep with no button held through {hover}"
                for x, y in hover:
                    p.move_pointer(x, y)
                self.check_drawn(p, room, where)
                wait_until(lambda: not is_drag_cursor(cursors.shown()), HANG,
                           f"the default cursor over the room; {where}")
            else:
                p.release_drag()
                room.release()
                self.check_drawn(p, room, where)
            self.check_saved(p, room, where)
            focus = "BT_Save"

    def check_drawn(self, p, room, where):
        expected = [(left, top) for left, top in room.tiles]
        rows = self.model_rows(room)
        shown = []

        def matches():
            shown[:] = [self.panel_rows(Screen(), p.panel)]
            return shown[0] == rows
        try:
            wait_until(matches, HANG, "the panel")
            drawn = True
        except AssertionError:
            drawn = False
        self.assertTrue(drawn, f"{where}: the panel shows tiles with corners at {sorted(p.tiles_seen())}, "
                               f"the model has tiles at {sorted(expected)}; {self.first_difference(shown[0], rows)}")

    @staticmethod
    def first_difference(shown, rows):
        """Where the panel first differs from the model, for a failure's message."""
        for y, (got, want) in enumerate(zip(shown, rows), 1):
            if got != want:
                x = next(i for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3]) // 3 + 1
                return (f"the first pixel that differs is at {x}, {y} in the panel: it shows "
                        f"{tuple(got[(x - 1) * 3:x * 3])}, the model has {tuple(want[(x - 1) * 3:x * 3])}")
        return "no pixel differs now"

    def check_saved(self, p, room, where):
        saved = os.path.join(p.cwd, LAYOUT)
        if os.path.exists(saved):
            os.remove(saved)
        p.press_button("BT_Save")

        def content():
            try:
                with open(saved) as f:
                    text = f.read()
                return text if text.count("\n") == 6 + len(room.tiles) else None
            except FileNotFoundError:
                return None
        text = wait_until(content, HANG, "the saved room")
        self.assertEqual(text, room.saved(), where)

    # The panel inside its bevel, one pixel wide, where dragged tiles always stay: its rows as RGB bytes.
    @staticmethod
    def panel_rows(screen, panel):
        px, py = panel
        return [screen.pixels[((py + y) * screen.width + px + 1) * 3:((py + y) * screen.width + px + PANEL_W - 1) * 3]
                for y in range(1, PANEL_H - 1)]

    @staticmethod
    def model_rows(room):
        green, black = bytes(PANEL_RGB), bytes(BLACK)
        rows = []
        for y in range(1, PANEL_H - 1):
            row = bytearray(green * (PANEL_W - 2))
            for left, top in room.tiles:
                if top <= y < top + TILE:
                    row[(left - 1) * 3:(left - 1 + TILE) * 3] = black * TILE
            rows.append(bytes(row))
        return rows


if __name__ == "__main__":
    unittest.main()
