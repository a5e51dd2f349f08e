"""The installed program read through AT-SPI, as Orca reads it: the edits named for what they hold,
BT_Create's tiles as images named by slot and place, and the notice that they were generated.

The AT-SPI client library is used through its GObject bindings (gi's Atspi), which need nothing of
GTK 2; the pyatspi wrapper depends on GTK 2's bridge module package.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from roomlayout_session import FIVE, HANG, Window, start_display, start_window_manager  # noqa: E402


def main():
    # The display first: the accessibility bus launcher, started on demand below, reads DISPLAY.
    display = start_display()
    try:
        read_aloud()
    finally:
        display.terminate()
        display.wait()


def read_aloud():
    # The accessibility bus is found through the session bus: the bus launcher is asked for it
    # before the client library connects.
    deadline = time.monotonic() + HANG
    while subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                          "org.a11y.Bus.GetAddress"], capture_output=True, timeout=HANG).returncode != 0:
        if time.monotonic() > deadline:
            raise AssertionError("no accessibility bus on the session bus")
        time.sleep(0.1)
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    Atspi.init()

    def poll(predicate, what):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + HANG
        while True:
            while context.pending():
                context.iteration(False)
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def children(obj):
        return [obj.get_child_at_index(i) for i in range(obj.get_child_count())]

    def find(root, role, name):
        if root is None:
            return None
        if root.get_role() == role and root.get_name() == name:
            return root
        for child in children(root):
            hit = find(child, role, name)
            if hit is not None:
                return hit
        return None

    shown = []  # the notifications that came to show: what a screen reader announces

    def record(event):
        try:
            if event.detail1 == 1 and event.source.get_role() == Atspi.Role.NOTIFICATION:
                shown.append(event.source.get_name())
        except GLib.Error:  # the object is gone already
            pass
    listener = Atspi.EventListener.new(record)
    listener.register("object:state-changed:showing")

    wm = start_window_manager()
    room = tempfile.mkdtemp(prefix="roomlayout-room-", dir=os.environ.get("AUTOPKGTEST_TMP"))
    # GTK 3's own bridge, with no module asked for: as the program starts from a desktop's menu.
    window = Window(room, env={"GTK_MODULES": ""})
    try:
        def application():
            for app in children(Atspi.get_desktop(0)):
                try:
                    if app is not None and app.get_process_id() == window.proc.pid:
                        return app
                except GLib.Error:
                    continue
            return None
        app = poll(application, "the program on the accessibility bus")
        form = poll(lambda: find(app, Atspi.Role.FRAME, "Form1"), "the frame Form1")
        print(f"ok: the program is on the accessibility bus as {app.get_name()!r} with the frame 'Form1'")
        for name in ("Room name", "Number of workstations"):
            edit = poll(lambda: find(form, Atspi.Role.TEXT, name), f"the edit {name!r}")
            print(f"ok: the edit {name!r} holds {Atspi.Text.get_text(edit, 0, -1)!r}")
        room_panel = poll(lambda: find(form, Atspi.Role.PANEL, "Room"), "the panel 'Room'")
        assert room_panel.get_child_count() == 0, f"a new room reads {room_panel.get_child_count()} children"
        button = poll(lambda: find(form, Atspi.Role.PUSH_BUTTON, "BT_Create"), "the button BT_Create")

        # BT_Create pressed as a screen reader's user does, through its action.
        # get_action_name is marked deprecated by newer bindings, yet it is the one call that
        # Debian 12's and unstable's bindings both have.
        names = [Atspi.Action.get_action_name(button, i) for i in range(Atspi.Action.get_n_actions(button))]
        Atspi.Action.do_action(button, names.index("click"))
        expected = [f"Client {n} at {left}, {top}" for n, (left, top) in enumerate(FIVE, 1)]
        poll(lambda: [tile.get_name() for tile in children(room_panel)] == expected,
             f"the tiles read as {expected}")
        px, py = window.panel
        for tile, (left, top) in zip(children(room_panel), FIVE):
            assert tile.get_role() == Atspi.Role.IMAGE, f"{tile.get_name()} reads as {tile.get_role_name()}"
            box = Atspi.Component.get_extents(tile, Atspi.CoordType.SCREEN)
            assert (box.x, box.y, box.width, box.height) == (px + left, py + top, 100, 100), \
                f"{tile.get_name()} reads at {(box.x, box.y, box.width, box.height)}"
        print(f"ok: the panel 'Room' reads five images where they are drawn: {expected}")
        window.wait_tiles(FIVE)
        poll(lambda: "5 workstations generated" in shown, "the announcement '5 workstations generated'")
        print(f"ok: announced: {shown}")
        assert shown == ["5 workstations generated"], f"announced {shown}"
    finally:
        listener.deregister("object:state-changed:showing")
        window.stop()
        wm.terminate()
        wm.wait()


if __name__ == "__main__":
    main()
