"""The installed program read through AT-SPI, as Orca reads it: the edits named for what they hold,
BT_Create's tiles as images named by slot and place, and the notice that they were generated."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from roomlayout_session import FIVE, HANG, Window, start_window_manager  # noqa: E402


def main():
    # The accessibility bus is found through the session bus, so the bus launcher is asked for it
    # before pyatspi, which connects when it is imported.
    deadline = time.monotonic() + HANG
    while subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                          "org.a11y.Bus.GetAddress"], capture_output=True, timeout=HANG).returncode != 0:
        if time.monotonic() > deadline:
            raise AssertionError("no accessibility bus on the session bus")
        time.sleep(0.1)
    import pyatspi
    from gi.repository import GLib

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

    def find(root, role, name):
        if root is None:
            return None
        if root.getRole() == role and root.name == name:
            return root
        for child in root:
            hit = find(child, role, name)
            if hit is not None:
                return hit
        return None

    shown = []  # the notifications that came to show: what a screen reader announces
    def record(event):
        try:
            if event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                shown.append(event.source.name)
        except Exception:  # the object is gone already
            pass
    pyatspi.Registry.registerEventListener(record, "object:state-changed:showing")

    wm = start_window_manager()
    room = tempfile.mkdtemp(prefix="roomlayout-room-", dir=os.environ.get("AUTOPKGTEST_TMP"))
    # GTK 3's own bridge, with no module asked for: as the program starts from a desktop's menu.
    window = Window(room, env={"GTK_MODULES": ""})
    try:
        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                try:
                    if app is not None and app.get_process_id() == window.proc.pid:
                        return app
                except Exception:
                    continue
            return None
        app = poll(application, "the program on the accessibility bus")
        form = poll(lambda: find(app, pyatspi.ROLE_FRAME, "Form1"), "the frame Form1")
        print(f"ok: the program is on the accessibility bus as {app.name!r} with the frame 'Form1'")
        for name in ("Room name", "Number of workstations"):
            edit = poll(lambda: find(form, pyatspi.ROLE_TEXT, name), f"the edit {name!r}")
            print(f"ok: the edit {name!r} holds {edit.queryText().getText(0, -1)!r}")
        room_panel = poll(lambda: find(form, pyatspi.ROLE_PANEL, "Room"), "the panel 'Room'")
        assert room_panel.childCount == 0, f"a new room reads {room_panel.childCount} children"
        button = poll(lambda: find(form, pyatspi.ROLE_PUSH_BUTTON, "BT_Create"), "the button BT_Create")

        # BT_Create pressed as a screen reader's user does, through its action.
        action = button.queryAction()
        action.doAction([action.getName(i) for i in range(action.nActions)].index("click"))
        expected = [f"Client {n} at {left}, {top}" for n, (left, top) in enumerate(FIVE, 1)]
        poll(lambda: [room_panel.getChildAtIndex(i).name for i in range(room_panel.childCount)] == expected,
             f"the tiles read as {expected}")
        px, py = window.panel
        for tile, (left, top) in zip(room_panel, FIVE):
            assert tile.getRole() == pyatspi.ROLE_IMAGE, f"{tile.name} reads as {tile.getRoleName()}"
            box = tile.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            assert (box.x, box.y, box.width, box.height) == (px + left, py + top, 100, 100), \
                f"{tile.name} reads at {(box.x, box.y, box.width, box.height)}"
        print(f"ok: the panel 'Room' reads five images where they are drawn: {expected}")
        window.wait_tiles(FIVE)
        poll(lambda: "5 workstations generated" in shown, "the announcement '5 workstations generated'")
        print(f"ok: announced: {shown}")
        assert shown == ["5 workstations generated"], f"announced {shown}"
    finally:
        window.stop()
        wm.terminate()
        wm.wait()


if __name__ == "__main__":
    main()
