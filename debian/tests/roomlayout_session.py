"""The installed roomlayout on an X display of the test's own, as a user's hand drives it.

The X server is an Xvfb that picks a free display number itself (-displayfd): a test bed may share
the abstract socket names of X displays with other programs of the machine, where a fixed number
(xvfb-run's) could reach another's server. openbox manages it, since the program's window is placed
and closed through a window manager. The pointer and the keyboard are xdotool's,
what the screen shows is ImageMagick's import. Every wait is for the event itself; its bound only
guards against a hang on a slow, busy test bed.
"""
import os
import select
import shutil
import subprocess
import tempfile
import time

PROGRAM = "/usr/bin/roomlayout"
HANG = 120  # seconds a wait may last before the test gives up on it

PANEL_RGB = (142, 215, 181)  # the room panel's light green
BLACK = (0, 0, 0)  # the tiles
PANEL_W, PANEL_H = 744, 608
PANEL_LEFT = 216  # the panel's left edge in the client area

# The controls, in client-area coordinates below the menu bar: left, top, width, height.
CONTROLS = {
    "Ed_Raum": (64, 80, 80, 27),
    "Ed_Anz": (64, 112, 80, 27),
    "BT_Create": (64, 184, 75, 25),
    "BT_Load": (64, 224, 75, 25),
    "BT_Save": (64, 264, 75, 25),
}

# BT_Create's five tiles for the default room: top-left corners in the panel.
FIVE = [(10, 10), (138, 20), (266, 30), (394, 40), (522, 50)]


def run(*args, check=True):
    return subprocess.run(args, capture_output=True, text=True, timeout=HANG, check=check)


def wait_until(predicate, what):
    deadline = time.monotonic() + HANG
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def start_display():
    """An Xvfb of 1280 x 1024 at 24 bits, DISPLAY set to it once it accepts clients."""
    read_end, write_end = os.pipe()
    log = tempfile.NamedTemporaryFile(prefix="xvfb-", suffix=".log", delete=False)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=log, stderr=log)
    xvfb.log = log.name
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + HANG
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            with open(log.name, errors="replace") as f:
                raise AssertionError(f"Xvfb gave no display number (exit status {xvfb.poll()}): {f.read()}")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


def start_window_manager():
    """openbox on the current display, once it has announced itself and its work area."""
    log = tempfile.TemporaryFile()
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log)

    def ready():
        if wm.poll() is not None:
            log.seek(0)
            raise AssertionError(f"openbox exited with {wm.returncode}: {log.read().decode(errors='replace')}")
        return ("window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout
                and "=" in run("xprop", "-root", "_NET_WORKAREA", check=False).stdout)
    wait_until(ready, "openbox")
    return wm


class Screen:
    """One screenshot of the root window."""

    def __init__(self):
        size = run("xdpyinfo").stdout.split("dimensions:")[1].split()[0]
        self.width, self.height = (int(v) for v in size.split("x"))
        self.pixels = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                                     capture_output=True, timeout=HANG, check=True).stdout
        if len(self.pixels) != self.width * self.height * 3:
            raise AssertionError(f"a screenshot of {len(self.pixels)} bytes")

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


class Window:
    """The installed program, started in `cwd` with extra environment variables."""

    def __init__(self, cwd, env=None):
        if not os.access(PROGRAM, os.X_OK):
            raise AssertionError(f"{PROGRAM} is not installed")
        self.cwd = cwd
        self.logs = tempfile.mkdtemp(prefix="roomlayout-logs-")
        self.out = open(os.path.join(self.logs, "stdout"), "w+b")
        self.err = open(os.path.join(self.logs, "stderr"), "w+b")
        self.proc = subprocess.Popen([PROGRAM], cwd=cwd, stdout=self.out, stderr=self.err,
                                     env=dict(os.environ, **(env or {})))
        self.window = wait_until(self._find_window, "the main window")
        info = run("xwininfo", "-id", self.window).stdout
        self.client = (int(info.split("Absolute upper-left X:")[1].split()[0]),
                       int(info.split("Absolute upper-left Y:")[1].split()[0]))
        self.panel = wait_until(self._find_panel, "the room panel")

    def _find_window(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the program exited with {self.proc.returncode}: {self.stderr()}")
        ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^Form1$",
                  check=False).stdout.split()
        return ids[0] if ids else None

    def _find_panel(self):
        # The menu bar's height is the theme's: the panel's first green row, then its first column;
        # its bevel lies one pixel outside them.
        screen = Screen()
        cx, cy = self.client
        top = next((y for y in range(cy, min(cy + 200, screen.height))
                    if screen.at(cx + PANEL_LEFT + 300, y) == PANEL_RGB), None)
        if top is None:
            return None
        left = next((x for x in range(cx, cx + PANEL_LEFT + 20) if screen.at(x, top + 300) == PANEL_RGB), None)
        return (left - 1, top - 1) if left is not None else None

    # -- the hand ------------------------------------------------------------------------------
    @staticmethod
    def move_pointer(x, y):
        run("xdotool", "mousemove", str(x), str(y))
        wait_until(lambda: run("xdotool", "getmouselocation", "--shell").stdout.split()[:2] == [f"X={x}", f"Y={y}"],
                   f"the pointer at {x}, {y}")

    def click(self, control):
        left, top, width, height = CONTROLS[control]
        menu_bar = self.panel[1] - self.client[1] - 16
        x, y = self.client[0] + left + width // 2, self.client[1] + menu_bar + top + height // 2
        self.move_pointer(x - 3, y - 3)  # from beside it, so that the control sees the pointer enter
        self.move_pointer(x, y)
        run("xdotool", "click", "1")

    def drag(self, start, path):
        """Left-drags from a panel point through panel points, releasing at the last."""
        px, py = self.panel
        self.move_pointer(px + start[0], py + start[1])
        run("xdotool", "mousedown", "1")
        for x, y in path:
            self.move_pointer(px + x, py + y)
        run("xdotool", "mouseup", "1")

    def close(self):
        """Closes the window through the window manager, as Alt+F4 does; returns the exit status."""
        wait_until(lambda: run("xdotool", "getactivewindow", check=False).stdout.strip() == self.window,
                   "the main window to have the focus")
        run("xdotool", "key", "alt+F4")
        return self.proc.wait(timeout=HANG)

    # -- what it shows -------------------------------------------------------------------------
    def tiles(self):
        """The top-left corners of the black squares on the panel."""
        s = Screen()
        px, py = self.panel
        return sorted((x - px, y - py) for y in range(py, py + PANEL_H) for x in range(px, px + PANEL_W)
                      if s.at(x, y) == BLACK and s.at(x - 1, y) != BLACK and s.at(x, y - 1) != BLACK)

    def wait_tiles(self, corners):
        seen = []

        def shown():
            seen[:] = self.tiles()
            return seen == sorted(corners)
        try:
            wait_until(shown, f"tiles at {sorted(corners)}")
        except AssertionError:
            raise AssertionError(f"the panel shows tiles at {seen}, not at {sorted(corners)}") from None

    def stdout(self):
        self.out.flush()
        with open(self.out.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        self.err.flush()
        with open(self.err.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()
        shutil.rmtree(self.logs, ignore_errors=True)
