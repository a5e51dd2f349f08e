"""What the Orca screen reader says while a user works the program: Orca runs on the current X
display with its own session bus, speech going to its debug log (no speech server); the program is driven with real
keys and pointer moves, and every step prints what Orca spoke, one line per utterance.

    env ROOMLAYOUT=build/roomlayout tests/xvfb-run.sh --wm /usr/bin/python3 tests/e2e/orca_session.py

Each step waits until Orca has been quiet for a moment; the bound on a step only guards against a
hang. Flat review and mouse review are Orca's own keys and settings.

At the end it checks that Orca said, in this order, what a user needs to hear: each edit's name and
role as the focus reaches it, and the metrics report as an alert with its six lines. It fails
naming what is missing, and exits with 77 (skipped) where Orca is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from harness import HANG, Program, program_path, wait_until  # noqa: E402

QUIET = 2.0  # seconds without a new line in Orca's log that end a step
SKIPPED = 77
# What Orca must have said, in this order, over the session.
EXPECTED = [
    ("the room-name edit's name and role", r"^Room name text\.$"),
    ("the number edit's name and role", r"^Number of workstations text\.$"),
    ("the metrics report as an alert", r"^alert Information\.$"),
    ("the metrics report's six lines",
     r"SM_CYCAPTION= -?\d+ /\s*SM_CYBORDER= -?\d+ /\s*SM_CYFULLSCREEN= -?\d+ /\s*"
     r"SM_CYMAXIMIZED= -?\d+ /\s*SM_CYSCREEN= -?\d+ /\s*SM_CYMENU= -?\d+"),
]


class Orca:
    def __init__(self, workdir):
        self.log = os.path.join(workdir, "orca-debug.log")
        prefs = os.path.join(workdir, "orca-prefs")
        os.makedirs(prefs)
        # Mouse review is off by default. There is no sound device: speech stays on, with no speech
        # server to send it to, and Orca logs every utterance it would send. The rest are Orca's
        # defaults.
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            # Orca buffers its debug log: each line is written out at once here, so that a step
            # ends once Orca is quiet, and its lines are the step's.
            f.write("import orca.debug, orca.settings\n"
                    "orca.debug.debugFile.reconfigure(line_buffering=True)\n"
                    "orca.settings.enableMouseReview = True\n"
                    "orca.settings.speechServerFactory = None\n"
                    "orca.settings.speechFactoryModules = []\n")
        self.out = open(os.path.join(workdir, "orca-stdout.log"), "w")
        self.proc = subprocess.Popen(["orca", "--replace", "-u", prefs,
                                      "--debug-file", self.log],
                                     stdout=self.out, stderr=subprocess.STDOUT)
        self.seen = 0
        wait_until(lambda: "ORCA: Starting ATSPI registry." in self._text(), HANG, "Orca to start")

    def _text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def spoken(self):
        """What Orca said since the last call, once it has been quiet for a moment."""
        size = -1
        while True:
            time.sleep(QUIET)
            now = os.path.getsize(self.log)
            if now == size:
                break
            size = now
        text = self._text()
        # An utterance may span lines (an alert's text); its quote is closed before the voice.
        lines = re.findall(r"SPEECH OUTPUT: '(.*?)'(?=\s?\[?\{| voice=)", text[self.seen:], re.S)
        self.seen = len(text)
        return [" / ".join(line.splitlines()) for line in lines if line.strip()]

    def wait_for_pressed_button(self):
        """Waits until Orca has handled a mouse button press made since the last utterances were
        read. Orca takes the active window as the press's window when it handles the press, not
        when the press happened: a press it handles only after the click opened a dialog makes the
        dialog its silent point of reference, and the dialog is then never announced."""
        wait_until(lambda: "^^^^^ PROCESS OBJECT EVENT mouse:button:1p ^^^^^" in self._text()[self.seen:],
                   HANG, "Orca to handle the button press")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.out.close()

def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True, timeout=HANG)


def missing(said):
    """What of EXPECTED the utterances lack, in order: each expected one after the one before."""
    at = 0
    for what, pattern in EXPECTED:
        found = next((i for i in range(at, len(said)) if re.search(pattern, said[i])), None)
        if found is None:
            return what
        at = found + 1
    return None


def main():
    if shutil.which("orca") is None:
        print("skipped: Orca is not installed (apt-get install orca)")
        return SKIPPED
    atspi.start_buses()
    workdir = tempfile.mkdtemp(prefix="roomlayout-orca-")
    orca = Orca(workdir)
    p = None
    said = []
    try:
        print("== start", *orca.spoken(), sep="\n  ")
        p = Program(program_path(), env=atspi.A11Y_ENV)
        steps = [
            ("program started", lambda: None),
            ("Tab", lambda: key("Tab")),
            ("Tab", lambda: key("Tab")),
            ("Tab", lambda: key("Tab")),
            ("Tab", lambda: key("Tab")),
            ("click BT_Create", lambda: p.press_button("BT_Create")),
            ("drag tile 3 from (266, 30) to (366, 270)", lambda: p.drag((300, 60), [(320, 100), (400, 300)])),
            ("click BT_Save", lambda: p.press_button("BT_Save")),
            ("click BT_Load", lambda: p.press_button("BT_Load")),
            ("flat review on: KP_Subtract", lambda: key("KP_Subtract")),
            ("flat review, the top line: Insert+KP_Home", lambda: key("Insert+KP_Home")),
            *[("flat review, the next line: KP_Page_Up", lambda: key("KP_Page_Up"))] * 9,
            *[("flat review, the next item: KP_Right", lambda: key("KP_Right"))] * 2,
            ("flat review off: KP_Subtract", lambda: key("KP_Subtract")),
            ("mouse over tile 1", lambda: p.move_pointer(*p.panel_point(60, 60))),
            ("mouse over tile 3", lambda: p.move_pointer(*p.panel_point(400, 300))),
            # Pressed as a hand presses, for as long as Orca takes to handle the press.
            ("click Sys-Metrics", lambda: p.press_button("Button1", held=orca.wait_for_pressed_button)),
            ("Return (OK)", lambda: key("Return")),
        ]
        for what, action in steps:
            action()
            spoken = orca.spoken()
            said.extend(spoken)
            print(f"== {what}", *spoken, sep="\n  ")
    finally:
        if p is not None:
            p.stop()
        orca.stop()
        atspi.stop_buses()
    print(f"(Orca's debug log: {orca.log})")
    lacking = missing(said)
    if lacking:
        print(f"FAIL: Orca did not say {lacking}")
        return 1
    print("OK: Orca said every edit's name and role and read the metrics report")
    return 0


if __name__ == "__main__":
    sys.exit(main())
