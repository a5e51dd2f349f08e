"""Configure on a machine that lacks a library the build needs: cmake must stop at configure, naming
the Debian package to install, rather than the compiler failing later on a missing header.

A library is hidden from a fresh configure of the source tree by a pkg-config that answers "not
found" for its module (and passes every other question to the real one), and, for a header that is
looked for directly, by telling CMake to ignore the directory that holds it.

Environment: ROOMLAYOUT_SOURCE_DIR (the source tree), CMAKE_COMMAND (the cmake to run).
"""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["ROOMLAYOUT_SOURCE_DIR"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
REAL_PKG_CONFIG = shutil.which("pkg-config")

# Answers "not found" for every module named in HIDDEN_MODULES, and like pkg-config otherwise.
FAKE_PKG_CONFIG = """#!/bin/sh
for arg in "$@"; do
  for hidden in $HIDDEN_MODULES; do
    [ "$arg" = "$hidden" ] && exit 1
  done
done
exec {real} "$@"
"""

# name, hidden pkg-config modules, extra cmake arguments, the Debian package the message must name
MISSING = [
    ("GTK 2 asked for", "gtk+-2.0", ["-DROOMLAYOUT_GTK=2"], "libgtk2.0-dev"),
    ("GTK 3 asked for", "gtk+-3.0", ["-DROOMLAYOUT_GTK=3"], "libgtk-3-dev"),
    ("either GTK", "gtk+-2.0 gtk+-3.0", [], "libgtk-3-dev"),
    ("X11", "x11", [], "libx11-dev"),
    ("GdkPixbuf", "gdk-pixbuf-2.0", [], "libgdk-pixbuf-2.0-dev"),
    ("xxHash", "libxxhash", ["-DCMAKE_IGNORE_PATH=/usr/include;/usr/local/include"], "libxxhash-dev"),
    ("pkg-config", "", ["-DPKG_CONFIG_EXECUTABLE=/nonexistent/pkg-config"], "pkg-config"),
]


class ConfigureTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="roomlayout-configure-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.pkg_config = os.path.join(self.work, "pkg-config")
        with open(self.pkg_config, "w") as f:
            f.write(FAKE_PKG_CONFIG.format(real=REAL_PKG_CONFIG))
        os.chmod(self.pkg_config, 0o755)

    def configure(self, name, hidden, extra):
        build = os.path.join(self.work, "build-" + name.replace(" ", "_"))
        env = dict(os.environ, HIDDEN_MODULES=hidden)
        command = [CMAKE, "-S", SOURCE, "-B", build, "-DBUILD_TESTING=OFF", "-DROOMLAYOUT_BENCH=OFF",
                   "-DPKG_CONFIG_EXECUTABLE=" + self.pkg_config, *extra]
        return subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=600)

    def test_configure_passes_with_every_library_there(self):
        # Nothing that the build needs hidden: the hiding is what makes the cases below fail. The
        # toolkit of the default (auto) is GTK 2 where it is installed, else GTK 3.
        has_gtk2 = subprocess.run([REAL_PKG_CONFIG, "--exists", "gtk+-2.0"]).returncode == 0
        for name, hidden, toolkit in [("nothing hidden", "", "GTK 2" if has_gtk2 else "GTK 3"),
                                      ("without GTK 2", "gtk+-2.0", "GTK 3")]:
            with self.subTest(name):
                result = self.configure(name, hidden, [])
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertIn("roomlayout: " + toolkit + " (", result.stdout)

    def test_configure_stops_naming_the_package_of_a_missing_library(self):
        for name, hidden, extra, package in MISSING:
            with self.subTest(missing=name):
                result = self.configure(name, hidden, extra)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("Configuring incomplete", result.stdout)
                self.assertIn("apt-get install " + package + "\n", result.stdout)


if __name__ == "__main__":
    unittest.main()
