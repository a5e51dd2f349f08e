"""The real program's command line: the usage and the version print without a display and end at
once; a wrong option is refused; the toolkit's options still work."""
import os
import re
import subprocess
import unittest

from harness import HANG, gtk_major, program_path

# An option of the toolkit's own that takes no value: GTK 3 has no --sync.
TOOLKIT_OPTION = "--sync" if gtk_major() == 2 else "--g-fatal-warnings"

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
VERSION = os.environ["ROOMLAYOUT_VERSION"]
NO_DISPLAY = "roomlayout: cannot open the display; set DISPLAY to an X11 display\n"


def start(args, display=False, stdout=subprocess.PIPE):
    env = {k: v for k, v in os.environ.items() if display or k != "DISPLAY"}
    env["LC_ALL"] = "C"  # the toolkit's own words in English
    return subprocess.run([program_path(), *args], env=env, stdout=stdout, stderr=subprocess.PIPE,
                          text=True, timeout=HANG)


class OptionsTest(unittest.TestCase):
    def test_usage_and_version_print_and_end_without_a_display(self):
        # A window opened by mistake would never end, and the run would stop at HANG.
        usage = ["Usage:", "roomlayout [OPTION", "- sketch how the workstations of a computer room are arranged",
                 "The rooms are saved in the file screens.lay in the current directory"]
        main = ["-h, --help", "--help-all", "--help-gtk", "--version", "--display=DISPLAY"]
        gtk = ["\nGTK+ Options\n", "--gtk-module=MODULES", TOOLKIT_OPTION]
        cases = [
            # args, what stdout holds, what it does not
            (["--help"], usage + main, gtk),
            (["-h"], usage + main, gtk),
            (["--help-all"], usage + main + gtk, []),
            (["--help-gtk"], usage + gtk, ["--version"]),
        ]
        for display in (False, True):
            for args, present, absent in cases:
                with self.subTest(args=args, display=display):
                    r = start(args, display)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    for text in present:
                        self.assertIn(text, r.stdout)
                    for text in absent:
                        self.assertNotIn(text, r.stdout)
            with self.subTest(args=["--version"], display=display):
                r = start(["--version"], display)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, f"roomlayout {VERSION}\n", ""))

    def test_version_is_the_release_of_the_debian_changelog(self):
        with open(os.path.join(SOURCE, "debian", "changelog"), encoding="utf-8") as f:
            top = re.match(r"roomlayout \(([^)]+)\)", f.readline())
        self.assertIsNotNone(top)
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$")
        self.assertEqual(top.group(1), VERSION)

    def test_version_that_cannot_be_written_fails(self):
        with open("/dev/full", "w") as full:
            r = start(["--version"], stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertIn("roomlayout: cannot write the version: No space left on device", r.stderr)

    def test_wrong_options_are_refused_with_status_2(self):
        cases = [
            # args, the toolkit's reason
            (["--no-such-option"], "Unknown option --no-such-option"),
            (["-x"], "Unknown option -x"),
            (["--display"], "Missing argument for --display"),
        ]
        for display in (False, True):
            for args, reason in cases:
                with self.subTest(args=args, display=display):
                    r = start(args, display)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(r.stderr, f"roomlayout: {reason}\n"
                                               "Run 'roomlayout --help' to see the options.\n")

    def test_toolkit_options_pass_to_the_display_as_before(self):
        # The toolkit's options are taken as before; without a display to open, the program says so
        # as it did, whatever they are.
        for args in ([], [TOOLKIT_OPTION], ["--display=:4093"], ["--name", "room", "--class=Room"]):
            with self.subTest(args=args):
                r = start(args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", NO_DISPLAY))


if __name__ == "__main__":
    unittest.main()
