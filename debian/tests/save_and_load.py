"""A room made in one run of the installed program is saved to screens.lay and loaded in the next."""
import os

from installed import FIVE, closed, harness, scratch_dir, window

# Tile 3, grabbed at (300, 60) of the panel, dragged to put its corner from (266, 30) at (366, 270).
DRAGGED = FIVE[:2] + [(366, 270)] + FIVE[3:]
SAVED = ("[Raeume]\nAnzahl=1\nNamen=r101\n\n[r101]\nAnzahl=5\nClient1=PC,10,10\n"
         "Client2=PC,138,20\nClient3=PC,366,270\nClient4=PC,394,40\nClient5=PC,522,50\n").encode()


def content(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def main():
    room = scratch_dir("roomlayout-room-")
    path = os.path.join(room, "screens.lay")
    with window(room) as first:
        assert first.tiles_seen() == [], f"a new window shows tiles at {first.tiles_seen()}"
        first.press_button("BT_Create")
        first.wait_tiles(FIVE)
        print("ok: BT_Create drew five tiles")
        first.drag((300, 60), [(320, 100), (400, 300)])
        first.wait_tiles(DRAGGED)
        print("ok: the drag moved tile 3 to (366, 270)")
        first.press_button("BT_Save")
        harness.wait_until(lambda: content(path) == SAVED, what="screens.lay to hold the room")
        closed(first, "first")
    assert content(path) == SAVED, f"screens.lay holds {content(path)!r}"
    print("ok: screens.lay holds the room, byte for byte")

    with window(room) as second:
        assert second.tiles_seen() == [], f"before BT_Load the window shows tiles at {second.tiles_seen()}"
        second.press_button("BT_Load")
        second.wait_tiles(DRAGGED)
        print("ok: BT_Load in a new run drew the saved tiles")
        closed(second, "second")
    assert content(path) == SAVED, f"loading changed screens.lay to {content(path)!r}"
    print("ok: loading left screens.lay as it was")


if __name__ == "__main__":
    main()
