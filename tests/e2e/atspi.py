"""Reads the real program the way a screen reader does: through AT-SPI, on a session bus of its own.

A private D-Bus session bus and the accessibility bus launcher (with the registry it starts) are
brought up before pyatspi is imported, since pyatspi connects to the buses when it is loaded. The
program is started with GTK's accessibility modules; events reach the listeners only while the GLib
main context is iterated, which every wait here does.
"""
import os
import subprocess

from harness import gtk_major, wait_until

# GTK 2 reads the accessibility bridge as modules named in the environment; GTK 3 carries its own.
A11Y_ENV = {"GTK_MODULES": "gail:atk-bridge"} if not os.environ.get("ROOMLAYOUT") or gtk_major() == 2 else {}
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

_bus = None  # the private session bus and the launcher, started once per test process


def start_buses():
    """Starts a session bus and the accessibility bus launcher; returns pyatspi, imported on them."""
    global _bus
    if _bus is None:
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = daemon.stdout.readline().strip()
        if not address:
            raise AssertionError("dbus-daemon gave no address")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.pop("NO_AT_BRIDGE", None)
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _bus = (daemon, launcher)
        # The launcher is ready once it answers with the accessibility bus's address.
        poll(lambda: subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    capture_output=True, timeout=10).returncode == 0,
             20, "the accessibility bus", iterate=False)
    import pyatspi
    return pyatspi


def stop_buses():
    global _bus
    if _bus is not None:
        for proc in reversed(_bus):
            proc.terminate()
            proc.wait(timeout=10)
        _bus[0].stdout.close()
        _bus = None


def iterate_main_context():
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def poll(predicate, timeout, what, iterate=True):
    """Waits for the predicate to hold, dispatching the bus's events in between; the bound only
    guards against a hang."""
    def step():
        if iterate:
            iterate_main_context()
        return predicate()
    return wait_until(step, timeout, what)


class Events:
    """Records AT-SPI events of the given types, with the source's name and the event's details."""

    def __init__(self, pyatspi, *types):
        self.pyatspi = pyatspi
        self.types = types
        self.seen = []
        pyatspi.Registry.registerEventListener(self._record, *types)

    def _record(self, event):
        self.seen.append((event.type, self._name(event.source), event.detail1, self._data(event.any_data),
                          self._role(event.source)))

    @staticmethod
    def _name(obj):
        try:
            return obj.name
        except Exception:  # the object is gone by now
            return None

    @staticmethod
    def _role(obj):
        try:
            return obj.getRole()
        except Exception:
            return None

    @classmethod
    def _data(cls, data):
        if hasattr(data, "x") and hasattr(data, "width"):
            return data.x, data.y, data.width, data.height
        if data is not None and hasattr(type(data), "getRole"):
            return cls._name(data)
        return data

    def of(self, kind, source=None):
        """The events of a kind, from a source named `source` or, for a tile, "`source` at X, Y"."""
        return [e for e in self.seen if e[0].startswith(kind) and (source is None or slot(e[1]) == source)]

    def announcements(self, pyatspi):
        """The sentences announced so far: notifications that came to show."""
        return [e[1] for e in self.seen
                if e[0].startswith("object:state-changed:showing") and e[2] == 1 and e[4] == pyatspi.ROLE_NOTIFICATION]

    def clear(self):
        iterate_main_context()
        self.seen.clear()

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self._record, *self.types)


def slot(name):
    """A tile's name without its place ("Client 3 at 366, 270" is "Client 3"); other names as they are."""
    return name.split(" at ")[0] if name else name


def application(pyatspi, pid, timeout=20):
    """The program's application object in the desktop's tree."""
    def found():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None
    return poll(found, timeout, f"the application of pid {pid} on the accessibility bus")


def find(root, predicate):
    """The first object below root (root included) for which predicate holds, depth first."""
    if predicate(root):
        return root
    for child in root:
        if child is None:
            continue
        hit = find(child, predicate)
        if hit is not None:
            return hit
    return None


def named(role, name):
    return lambda o: o.getRole() == role and o.name == name


def click(obj):
    """Invokes the object's "click" action, as a screen reader's user does."""
    action = obj.queryAction()

    def index():
        # A busy program may miss the client's short call timeout: an empty list, asked again.
        names = [action.getName(i) for i in range(action.nActions)]
        return names.index("click") + 1 if "click" in names else None
    action.doAction(poll(index, 30, "the click action", iterate=False) - 1)


def extents(obj, coords):
    e = obj.queryComponent().getExtents(coords)
    return e.x, e.y, e.width, e.height
