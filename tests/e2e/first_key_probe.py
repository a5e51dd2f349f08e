"""Closes the program with Alt+F4 as the first key of a fresh display, while openbox is slowed down.

Run by test_window.py on a display of its own (tests/xvfb-run.sh --wm), so that no key has been
sent on it before. Every write of openbox to the X server is held back 5 ms (strace's fault
injection); Alt goes down, F4 follows 60 ms later. Prints "closed" when the program ended with
status 0, "skip: <reason>" when openbox cannot be slowed down here; fails otherwise.
"""
import os
import shutil
import subprocess
import sys

from harness import HANG, Program, program_path, run, wait_until


def window_manager_pid():
    """The openbox of this display: the one whose environment names it."""
    display = f"DISPLAY={os.environ['DISPLAY']}".encode()
    for pid in run("pgrep", "-x", "openbox", check=False).stdout.split():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if display in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            pass
    raise AssertionError("no openbox on this display")


def traced(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(line for line in f if line.startswith("TracerPid:")).split()[1] != "0"


def main():
    if not shutil.which("strace"):
        print("skip: strace is not installed")
        return
    wm = window_manager_pid()
    program = Program(program_path())
    slow = None
    try:
        program.wait_focused()
        slow = subprocess.Popen(["strace", "-qq", "-o", "/dev/null", "-e", "trace=writev",
                                 "-e", "inject=writev:delay_exit=5000", "-p", str(wm)],
                                stderr=subprocess.PIPE, text=True)
        wait_until(lambda: traced(wm) or slow.poll() is not None, HANG, "strace to attach to openbox")
        if not traced(wm):
            print(f"skip: strace cannot attach to openbox here: {slow.stderr.read().strip()}")
            return
        run("xdotool", "keydown", "alt", "sleep", "0.06", "key", "F4", "keyup", "alt")
        status = program.wait_exit()
        assert status == 0, f"the program exited with {status}"
        print("closed")
    finally:
        if slow and slow.poll() is None:
            slow.terminate()
            slow.wait()
        program.stop()


if __name__ == "__main__":
    sys.exit(main())
