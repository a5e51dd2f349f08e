"""Drives the real roomlayout program on the current X display with real X events.

Everything goes through the X server as a user's hand would: xdotool for the pointer and the
keyboard, ImageMagick's import for what the screen shows. A check of what the program does waits
for it to show, with a bound that only guards against a hang: the machine may be slow and busy.
"""
import ctypes
import glob
import os
import shutil
import subprocess
import tempfile
import time

# What the window is: where its controls stand, the panel's colour, a tile's size.
from window_facts import BUTTONS, EDITS, PANEL_BEVEL, PANEL_H, PANEL_LEFT, PANEL_RGB, PANEL_TOP, PANEL_W, TILE  # noqa: F401

BLACK = (0, 0, 0)


# How long a wait for something the program does may last before the test gives up on it.
HANG = 60
# How long a wrong picture must stay the same before a wait takes it for the program's answer, not
# for a repaint half done.
SETTLED = 5


def run(*args, timeout=HANG, check=True):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, check=check)


def active_window():
    """The id of the window that the window manager has made active, or "" when there is none."""
    return run("xdotool", "getactivewindow", check=False).stdout.strip()


def describe_colours(pixels):
    """The colours among `pixels`, the most frequent first, with their counts: for a failure's message."""
    counts = {}
    for rgb in pixels:
        counts[rgb] = counts.get(rgb, 0) + 1
    ranked = sorted(counts.items(), key=lambda item: -item[1])
    return ", ".join(f"{rgb} {n} times" for rgb, n in ranked[:5]) + (" and more" if len(ranked) > 5 else "")


def wait_until(predicate, timeout=HANG, what="condition", seen=None):
    """The predicate's first true value. Past the bound the wait fails, saying what it waited for
    and, when `seen` is given, what seen() returns: what the screen showed instead."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}" + (f"; {seen()}" if seen else ""))
        time.sleep(0.02)


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class _XConnection:
    """A connection of the test's own to the X server, through Xlib."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


class CursorReader(_XConnection):
    """Reads the cursor that the X server shows now, through the XFixes extension."""

    def __init__(self):
        super().__init__()
        self.xfixes = ctypes.CDLL("libXfixes.so.3")
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]

    def shown(self):
        """The cursor shown now: size, hot spot and the ARGB pixels, comparable with ==."""
        image = self.xfixes.XFixesGetCursorImage(self.display)
        if not image:
            raise RuntimeError("XFixesGetCursorImage failed")
        c = image.contents
        pixels = tuple(c.pixels[i] & 0xFFFFFFFF for i in range(c.width * c.height))
        shown = (c.width, c.height, c.xhot, c.yhot, pixels)
        self.x11.XFree(image)
        return shown


class PointerGrab(_XConnection):
    """Tells whether some client holds the pointer grabbed, by asking the X server for a grab of its
    own: the server refuses it while another holds one. A grab it gets is let go of at once; the
    window under the pointer sees a leave and an enter, as when any grab starts and ends."""

    GRAB_SUCCESS = 0

    def __init__(self):
        super().__init__()
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.c_ulong]
        self.x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.root = self.x11.XDefaultRootWindow(self.display)

    def held(self):
        # Asynchronous pointer and keyboard, no confinement, no cursor, the current time.
        status = self.x11.XGrabPointer(self.display, self.root, False, 0, 1, 1, 0, 0, 0)
        if status == self.GRAB_SUCCESS:
            self.x11.XUngrabPointer(self.display, 0)
        self.x11.XSync(self.display, False)
        return status != self.GRAB_SUCCESS


class Keyboard(_XConnection):
    """Presses keys through the XTest extension itself, with no modifier. xdotool holds Alt down
    around a function key on the keymaps of newer xkb-data (Debian unstable's): F10 would reach the
    program as Alt+F10."""

    def __init__(self):
        super().__init__()
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    def tap(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError(f"no key gives {name}")
        for down in (True, False):
            self.xtst.XTestFakeKeyEvent(self.display, code, down, 0)
            self.x11.XSync(self.display, False)
            time.sleep(0.03)


class Screen:
    """One screenshot of the whole root window."""

    def __init__(self):
        geometry = run("xdpyinfo").stdout.split("dimensions:")[1].split()[0]
        self.width, self.height = (int(v) for v in geometry.split("x"))
        self.pixels = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                                     capture_output=True, timeout=HANG, check=True).stdout
        assert len(self.pixels) == self.width * self.height * 3

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def count(self, x0, y0, x1, y1, rgb):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if self.at(x, y) == rgb)

    def save(self, path, crop=None):
        args = ["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        subprocess.run(args + [path], input=self.pixels, check=True, timeout=HANG)


class Program:
    """The program, started in a directory of its own (or the one given), with extra environment
    variables if given."""

    scale = 1  # device pixels per pixel of the program

    def __init__(self, exe, cwd=None, env=None):
        self.exe = os.path.abspath(exe)
        self.own_dir = cwd is None
        self.cwd = cwd or tempfile.mkdtemp(prefix="roomlayout-e2e-")
        self.out = open(os.path.join(self.cwd, "stdout.log"), "w+b")
        self.err = open(os.path.join(self.cwd, "stderr.log"), "w+b")
        self.grab = None
        self.keyboard = None
        self.proc = subprocess.Popen([self.exe], cwd=self.cwd, stdout=self.out, stderr=self.err,
                                     env=dict(os.environ, **env) if env else None)
        try:
            self.window = wait_until(self._find_window, HANG, "the main window", lambda: f"saw\n{self.describe()}")
            self.client = self._client_origin()
            self._panel_seen = "no screen yet"
            self._wrong_shape = None, 0.0  # a green area of no panel's shape, and since when it shows
            self.panel = wait_until(self._find_panel, HANG, f"the room panel, of colour {PANEL_RGB}",
                                    lambda: f"saw {self._panel_seen}\n{self.describe()}")
        except BaseException:
            self.stop()  # no caller holds the program to stop it
            raise

    def _find_window(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the program exited with {self.proc.returncode} before showing its window: "
                                 f"{self.stderr()}")
        r = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^Form1$",
                check=False)
        ids = r.stdout.split()
        return ids[0] if ids else None

    def _client_origin(self):
        info = run("xwininfo", "-id", self.window).stdout
        x = int(info.split("Absolute upper-left X:")[1].split()[0])
        y = int(info.split("Absolute upper-left Y:")[1].split()[0])
        return x, y

    def client_size(self):
        info = run("xwininfo", "-id", self.window).stdout
        return int(info.split("Width:")[1].split()[0]), int(info.split("Height:")[1].split()[0])

    def frame_rect(self):
        """The window with the window manager's frame: x, y, width, height on the screen."""
        extents = run("xprop", "-id", self.window, "_NET_FRAME_EXTENTS").stdout.split("=")[1]
        left, right, top, bottom = (int(v) for v in extents.split(","))
        width, height = self.client_size()
        return self.client[0] - left, self.client[1] - top, width + left + right, height + top + bottom

    def _find_panel(self):
        """The panel's outer top-left corner on the screen, or None while the window shows no panel
        yet. The panel lies PANEL_LEFT pixels right of the client area's corner and PANEL_TOP below
        the menu bar, whose height the theme decides; inside its bevel, whose width the theme decides
        too, it is filled with PANEL_RGB. The green area's size gives the bevel's width: the panel is
        PANEL_W by PANEL_H pixels with it, and thinner than 10 pixels, as the first tile lies at 10, 10.
        A green area of any other shape may be a repaint half done; the same one still seen after
        SETTLED seconds fails the wait then, with what was seen."""
        s = self.scale
        screen = Screen()
        cx, cy = self.client
        probe_x = cx + (PANEL_LEFT + 300) * s
        column = range(cy, min(cy + 200 * s, screen.height))
        top = next((y for y in column if screen.at(probe_x, y) == PANEL_RGB), None)
        if top is None:
            self._panel_seen = f"no pixel of {PANEL_RGB} at x {probe_x}, y {column.start} to {column.stop - 1}: " + \
                describe_colours(screen.at(probe_x, y) for y in column)
            return None

        def run_of_green(x, y, dx, dy):
            """How far the green goes from (x, y) in the direction (dx, dy), counted in pixels."""
            n = 0
            while 0 <= x < screen.width and 0 <= y < screen.height and screen.at(x, y) == PANEL_RGB:
                x, y, n = x + dx, y + dy, n + 1
            return n

        # Along the top green row, and down the left green column: no tile lies in the bevel.
        left = probe_x - run_of_green(probe_x, top, -1, 0) + 1
        width = run_of_green(left, top, 1, 0)
        height = run_of_green(left, top, 0, 1)
        bevel_x, odd_x = divmod(PANEL_W * s - width, 2)
        bevel_y, odd_y = divmod(PANEL_H * s - height, 2)
        if min(bevel_x, bevel_y) < 0 or odd_x or odd_y or max(bevel_x, bevel_y) >= 10 * s:
            self._panel_seen = (f"a green area at {left}, {top} on the screen of {width} x {height} pixels, which "
                                f"no {PANEL_W * s} x {PANEL_H * s} panel with an even bevel under {10 * s} pixels "
                                f"holds; the pixels around it: left {screen.at(left - 1, top)}, "
                                f"above {screen.at(left, top - 1)}")
            shape, since = self._wrong_shape
            if shape != (left, top, width, height):
                self._wrong_shape = (left, top, width, height), time.monotonic()
            elif time.monotonic() - since > SETTLED:
                raise AssertionError(f"no panel of colour {PANEL_RGB} found: saw {self._panel_seen}, "
                                     f"unchanged for {SETTLED} s")
            return None
        return left - bevel_x, top - bevel_y

    # -- input ---------------------------------------------------------------------------------
    @staticmethod
    def move_pointer(x, y):
        run("xdotool", "mousemove", str(x), str(y))
        wait_until(lambda: run("xdotool", "getmouselocation", "--shell").stdout.split()[:2] == [f"X={x}", f"Y={y}"],
                   HANG, f"the pointer at {x}, {y}")

    def client_point(self, x, y):
        return self.client[0] + x, self.client[1] + y

    def panel_point(self, x, y):
        return self.panel[0] + x, self.panel[1] + y

    def menu_bar_height(self):
        return self.panel[1] - self.client[1] - PANEL_TOP

    def click_control(self, left, top, width, height, held=None):
        """Clicks the middle of a control given in client-area coordinates below the menu bar. With
        `held`, the button is pressed, `held()` runs, and only then is the button released."""
        x, y = self.client_point(left + width // 2, self.menu_bar_height() + top + height // 2)
        # Come in from beside it, so that the control sees the pointer enter even when the pointer
        # already rested there.
        self.move_pointer(x - 3, y - 3)
        self.move_pointer(x, y)
        if held is None:
            run("xdotool", "click", "1")
        else:
            run("xdotool", "mousedown", "1")
            held()
            run("xdotool", "mouseup", "1")

    def press_button(self, name, held=None):
        self.click_control(*BUTTONS[name], held=held)

    def set_edit(self, name, text):
        self.click_control(*EDITS[name])
        run("xdotool", "key", "ctrl+a", "BackSpace")
        if text:
            run("xdotool", "type", "--delay", "20", text)

    def key(self, *keys):
        run("xdotool", "key", "--delay", "30", *keys)

    def plain_key(self, name):
        """Presses and lets go of one key with no modifier: a function key, which xdotool may send
        with Alt held."""
        if self.keyboard is None:
            self.keyboard = Keyboard()
        self.keyboard.tap(name)

    def drag(self, start, path):
        """Left-drags from a panel point through panel points, releasing at the last."""
        self.move_pointer(*self.panel_point(*start))
        run("xdotool", "mousedown", "1")
        for point in path:
            self.move_pointer(*self.panel_point(*point))
        self.release_drag()

    def release_drag(self):
        """Releases the left button that holds a drag and waits until the program has let go of the
        pointer. Until the program has read the release, its grab sends every pointer event to the
        dragged control: a click meant for a button would land there and be lost."""
        run("xdotool", "mouseup", "1")
        wait_until(lambda: not self.holds_pointer(), HANG, "the program to let go of the pointer")

    # -- what it shows ---------------------------------------------------------------------------
    def screen(self):
        # A short pause gives a wrong repaint the chance to show before a check that nothing
        # changed; checks of a change wait for it (wait_tiles).
        time.sleep(0.15)
        return Screen()

    def wait_tiles(self, expected, what="the tiles"):
        """Waits until the panel shows tiles at exactly these top-left corners, in any order;
        returns the screen that showed them."""
        seen = {}

        def shown():
            seen["screen"] = Screen()
            seen["tiles"] = self.tiles_seen(seen["screen"])
            return sorted(seen["tiles"]) == sorted(expected)
        try:
            wait_until(shown, HANG, what)
        except AssertionError:
            raise AssertionError(f"the panel shows tiles at {sorted(seen.get('tiles', []))}, "
                                 f"not at {sorted(expected)}") from None
        return seen["screen"]

    def wait_no_dialog(self):
        wait_until(lambda: not self.dialogs(), HANG, "the dialog to close", lambda: f"saw\n{self.describe()}")

    def tiles_seen(self, screen=None):
        """The top-left corners of the black squares inside the panel, by scanning for the corners
        of black areas: a black pixel with no black pixel left of it and above it."""
        s = screen or self.screen()
        px, py = self.panel
        corners = []
        for y in range(py, py + PANEL_H):
            for x in range(px, px + PANEL_W):
                if s.at(x, y) == BLACK and s.at(x - 1, y) != BLACK and s.at(x, y - 1) != BLACK:
                    corners.append((x - px, y - py))
        return corners

    def viewable(self):
        """Whether X shows the main window: mapped, and on the current workspace."""
        return "IsViewable" in run("xwininfo", "-id", self.window).stdout

    def menu_shown(self):
        """Whether one of the program's menus is open."""
        r = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False)
        return any("_MENU" in run("xprop", "-id", w, "_NET_WM_WINDOW_TYPE", check=False).stdout
                   for w in r.stdout.split())

    def holds_pointer(self):
        """Whether some client holds the pointer grabbed: during a drag, the program."""
        if self.grab is None:
            self.grab = PointerGrab()
        return self.grab.held()

    def dialogs(self, name="^roomlayout$"):
        """The program's mapped dialog windows with that title (GTK's hidden leader window, which
        carries the program's name too, is left out)."""
        r = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", name,
                check=False)
        return [w for w in r.stdout.split()
                if "_NET_WM_WINDOW_TYPE_DIALOG" in run("xprop", "-id", w, "_NET_WM_WINDOW_TYPE", check=False).stdout]

    def wait_dialog(self, name="^roomlayout$"):
        """Waits until a dialog with that title is shown and has the focus; returns its id. A program
        that has ended fails the wait at once; one that shows no such dialog within the bound fails
        it with what it shows."""
        def focused():
            if self.proc.poll() is not None:
                raise AssertionError(f"the program ended with {self.proc.returncode} before it showed a "
                                     f"dialog titled {name}:\n{self.describe()}")
            active = active_window()
            return active if active in self.dialogs(name) else None
        dialog = wait_until(focused, HANG, f"a focused dialog titled {name}", lambda: f"saw\n{self.describe()}")
        time.sleep(0.1)
        return dialog

    def stdout(self):
        self.out.flush()
        with open(self.out.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.err.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # -- the end ---------------------------------------------------------------------------------
    def wait_focused(self):
        """Waits until the window manager has made the main window the active one."""
        wait_until(lambda: active_window() == self.window, HANG, "the main window to have the focus")

    def close_window(self):
        """Closes the window as a user does, through the window manager (openbox's Alt+F4)."""
        self.wait_focused()
        run("xdotool", "key", "alt+F4")

    def wait_exit(self, timeout=HANG):
        """The program's exit status, once it has exited. A program still running when the bound has
        passed fails the test with what it showed and where its threads waited."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program still runs after {timeout} s:\n{self.describe()}") from None

    def describe(self):
        """What the program shows and does now, for a failure's message: whether a window manager
        runs, the active window, the program's mapped windows with their titles, types and states,
        each thread's kernel wait and what the program wrote."""
        def prop(window, name):
            r = run("xprop", "-id", window, name, check=False)
            if r.returncode != 0:
                return "?"
            return r.stdout.split("=", 1)[1].strip() if "=" in r.stdout else "none"

        check = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout.split("#")[-1].strip()
        manager = prop(check, "_NET_WM_NAME") if check.startswith("0x") else "?"
        lines = [f"window manager: {manager if manager != '?' else 'none running'}",
                 f"active window: {active_window() or 'none'}"]
        windows = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False).stdout.split()
        for window in windows:
            lines.append(f"window {window}: {prop(window, 'WM_NAME')}, {prop(window, '_NET_WM_WINDOW_TYPE')}, "
                         f"state {prop(window, '_NET_WM_STATE')}")
        for task in sorted(glob.glob(f"/proc/{self.proc.pid}/task/*")):
            try:
                with open(f"{task}/comm") as comm, open(f"{task}/wchan") as wchan:
                    lines.append(f"thread {os.path.basename(task)} {comm.read().strip()}: waits in "
                                 f"{wchan.read().strip() or 'nothing (runs)'}")
            except OSError:
                pass
        lines.append(f"its standard output: {self.stdout()!r}")
        lines.append(f"its standard error: {self.stderr()!r}")
        return "\n".join(lines)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for connection in (self.grab, self.keyboard):
            if connection:
                connection.close()
        self.out.close()
        self.err.close()
        if self.own_dir:
            shutil.rmtree(self.cwd, ignore_errors=True)


def program_path():
    exe = os.environ.get("ROOMLAYOUT")
    if not exe:
        raise SystemExit("set ROOMLAYOUT to the program to test")
    return exe


def gtk_major(exe=None):
    """2 or 3: the GTK that the program is built on, read from the libraries its binary names."""
    with open(exe or program_path(), "rb") as f:
        return 3 if b"libgtk-3.so" in f.read() else 2
