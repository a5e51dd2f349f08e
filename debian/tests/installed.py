"""The window tests of the installed package, on the source tree's end-to-end test tools.

autopkgtest runs these tests in the unpacked source tree. Its tests/e2e drive a program given by
its path as a user's hand does (harness) and read it as a screen reader does (atspi); here that
path is always the installed /usr/bin/roomlayout, never a build of the source tree. The X display
with openbox is the source tree's too: each test's script runs under tests/xvfb-run.sh --wm.
"""
import contextlib
import os
import sys
import tempfile

PROGRAM = "/usr/bin/roomlayout"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
# The tools read which program they test, and so its toolkit, from here.
os.environ["ROOMLAYOUT"] = PROGRAM

import harness  # noqa: E402

# BT_Create's five tiles for the default room: top-left corners in the panel.
FIVE = [(10, 10), (138, 20), (266, 30), (394, 40), (522, 50)]


@contextlib.contextmanager
def window(cwd, env=None):
    """The installed program's window, started in `cwd`; killed on the way out if it still runs."""
    if not os.access(PROGRAM, os.X_OK):
        raise AssertionError(f"{PROGRAM} is not installed")
    program = harness.Program(PROGRAM, cwd=cwd, env=env)
    try:
        yield program
    finally:
        program.stop()


def closed(program, run):
    """Closes the window through the window manager; the run must end with status 0, silent."""
    program.close_window()
    status = program.wait_exit()
    assert status == 0, f"the {run} run exited with {status}: {program.stderr()}"
    assert program.stdout() == "", f"the {run} run logged: {program.stdout()}"


def scratch_dir(prefix):
    """A directory of the test's own, in autopkgtest's scratch space where there is one."""
    return tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("AUTOPKGTEST_TMP"))
