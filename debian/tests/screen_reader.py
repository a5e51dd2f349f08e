"""The installed program read through AT-SPI, as Orca reads it: the edits named for what they hold,
BT_Create's tiles as images named by slot and place, and the notice that they were generated.

The program runs with GTK 3's own bridge and no module asked for, as it starts from a desktop's
menu. The client is the AT-SPI library through its GObject bindings (tests/e2e's atspi_client),
which need nothing of GTK 2; the pyatspi wrapper depends on GTK 2's bridge module package.
"""
from installed import FIVE, harness, scratch_dir, window

import atspi  # tests/e2e's, on the path that installed sets

HANG = harness.HANG


def main():
    # A session bus and an accessibility bus of the test's own, on the display already running.
    client = atspi.start_buses()
    try:
        read_aloud(client)
    finally:
        atspi.stop_buses()


def read_aloud(client):
    def find(root, role, name, what):
        return atspi.poll(lambda: atspi.find(root, atspi.named(role, name)), HANG, what)

    events = atspi.Events(client, "object:state-changed:showing")
    try:
        with window(scratch_dir("roomlayout-room-"), env={"GTK_MODULES": ""}) as program:
            app = atspi.application(client, program.proc.pid, HANG)
            form = find(app, client.ROLE_FRAME, "Form1", "the frame Form1")
            print(f"ok: the program is on the accessibility bus as {app.name!r} with the frame 'Form1'")
            for name in ("Room name", "Number of workstations"):
                edit = find(form, client.ROLE_TEXT, name, f"the edit {name!r}")
                print(f"ok: the edit {name!r} holds {edit.queryText().getText(0, -1)!r}")
            room_panel = find(form, client.ROLE_PANEL, "Room", "the panel 'Room'")
            assert room_panel.childCount == 0, f"a new room reads {room_panel.childCount} children"

            # BT_Create pressed as a screen reader's user does, through its action.
            atspi.click(find(form, client.ROLE_PUSH_BUTTON, "BT_Create", "the button BT_Create"))
            expected = [f"Client {n} at {left}, {top}" for n, (left, top) in enumerate(FIVE, 1)]
            atspi.poll(lambda: [tile.name for tile in room_panel] == expected, HANG,
                       f"the tiles read as {expected}")
            px, py = program.panel
            for tile, (left, top) in zip(room_panel, FIVE):
                assert tile.getRole() == client.ROLE_IMAGE, f"{tile.name} reads as {tile.get_role_name()}"
                box = atspi.extents(tile, client.DESKTOP_COORDS)
                assert box == (px + left, py + top, 100, 100), f"{tile.name} reads at {box}"
            print(f"ok: the panel 'Room' reads five images where they are drawn: {expected}")
            program.wait_tiles(FIVE)
            atspi.poll(lambda: "5 workstations generated" in events.announcements(client), HANG,
                       "the announcement '5 workstations generated'")
            shown = events.announcements(client)
            print(f"ok: announced: {shown}")
            assert shown == ["5 workstations generated"], f"announced {shown}"
    finally:
        events.close()


if __name__ == "__main__":
    main()
