"""A room made in one run of the installed program is saved to screens.lay and loaded in the next."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from roomlayout_session import FIVE, Window, start_display, start_window_manager  # noqa: E402

# Tile 3, grabbed at (300, 60) of the panel, dragged to put its corner from (266, 30) at (366, 270).
DRAGGED = FIVE[:2] + [(366, 270)] + FIVE[3:]
SAVED = ("[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=5\nClient1=PC,10,10\n"
         "Client2=PC,138,20\nClient3=PC,366,270\nClient4=PC,394,40\nClient5=PC,522,50\n").encode()


def main():
    display = start_display()
    wm = start_window_manager()
    room = tempfile.mkdtemp(prefix="roomlayout-room-", dir=os.environ.get("AUTOPKGTEST_TMP"))
    path = os.path.join(room, "screens.lay")
    try:
        first = Window(room)
        try:
            assert first.tiles() == [], f"a new window shows tiles at {first.tiles()}"
            first.click("BT_Create")
            first.wait_tiles(FIVE)
            print("ok: BT_Create drew five tiles")
            first.drag((300, 60), [(320, 100), (400, 300)])
            first.wait_tiles(DRAGGED)
            print("ok: the drag moved tile 3 to (366, 270)")
            first.click("BT_Save")
            wait = __import__("roomlayout_session").wait_until
            wait(lambda: os.path.isfile(path) and open(path, "rb").read() == SAVED, "screens.lay")
            status = first.close()
            assert status == 0, f"the first run exited with {status}"
            assert first.stdout() == "", f"the first run logged: {first.stdout()}"
        finally:
            first.stop()
        with open(path, "rb") as f:
            content = f.read()
        assert content == SAVED, f"screens.lay holds {content!r}"
        print("ok: screens.lay holds the room, byte for byte")

        second = Window(room)
        try:
            assert second.tiles() == [], f"before BT_Load the window shows tiles at {second.tiles()}"
            second.click("BT_Load")
            second.wait_tiles(DRAGGED)
            print("ok: BT_Load in a new run drew the saved tiles")
            status = second.close()
            assert status == 0, f"the second run exited with {status}"
            assert second.stdout() == "", f"the second run logged: {second.stdout()}"
        finally:
            second.stop()
        with open(path, "rb") as f:
            assert f.read() == SAVED, "loading changed screens.lay"
        print("ok: loading left screens.lay as it was")
    finally:
        wm.terminate()
        wm.wait()
        display.terminate()
        display.wait()


if __name__ == "__main__":
    main()
