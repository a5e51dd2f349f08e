"""The Debian package as a user gets it.

CPack makes the package from this build, dpkg takes it apart into a scratch root (never the real
system), and the tests look at what a user would get: the control fields, the file list, the
menu entry, the icons, the manual page, and the installed program itself, started from the
scratch root on the current X display (run under tests/xvfb-run.sh --wm).
"""
import configparser
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Program  # noqa: E402

BUILD = os.environ["ROOMLAYOUT_BUILD_DIR"]
VERSION = os.environ["ROOMLAYOUT_VERSION"]
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]  # the icon sizes desktops look for
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")

# Every file the package installs, below /.
FILES = ({"usr/bin/roomlayout",
          "usr/share/applications/roomlayout.desktop",
          "usr/share/man/man1/roomlayout.1",
          "usr/share/icons/hicolor/scalable/apps/roomlayout.svg"}
         | {f"usr/share/icons/hicolor/{s}x{s}/apps/roomlayout.png" for s in SIZES})


def run(*args, env=None, check=True, timeout=120):
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=timeout)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited with {r.returncode}:\n{r.stdout}\n{r.stderr}")
    return r


def rgba_pixels(path):
    """The image's pixels as RGBA bytes, decoded by ImageMagick."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                          timeout=30).stdout


def png_header(path):
    """Width, height, bit depth and colour type from a PNG's IHDR chunk."""
    with open(path, "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is no PNG"
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, depth, colour


def mean_alpha(rgba):
    return sum(rgba[3::4]) / (len(rgba) // 4)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="roomlayout-package-")
        try:
            out = os.path.join(cls.work, "out")
            run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out,
                timeout=240)
            cls.arch = run("dpkg", "--print-architecture").stdout.strip()
            cls.deb = os.path.join(out, f"roomlayout_{VERSION}_{cls.arch}.deb")
            if not os.path.isfile(cls.deb):
                raise AssertionError(f"no {os.path.basename(cls.deb)} among {os.listdir(out)}")
            cls.root = os.path.join(cls.work, "root")
            run("dpkg", "-x", cls.deb, cls.root)
        except BaseException:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self, path):
        return os.path.join(self.root, path)

    # -- the package ---------------------------------------------------------------------------
    def test_control_fields(self):
        field = lambda name: run("dpkg-deb", "-f", self.deb, name).stdout.rstrip("\n")  # noqa: E731
        self.assertEqual(field("Package"), "roomlayout")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Architecture"), self.arch)
        self.assertEqual(field("Section"), "graphics")
        self.assertRegex(field("Maintainer"), r"^\S.* <[^@\s<>]+@[^@\s<>]+\.[^@\s<>]+>$")
        summary, *extended = field("Description").split("\n")
        self.assertTrue(summary.strip())
        self.assertGreaterEqual(len(extended), 2)
        for line in extended:
            self.assertTrue(line.startswith(" ") and len(line) <= 81, repr(line))

    def test_depends_names_the_libraries_the_program_links(self):
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout.strip()
        self.assertTrue(depends, "the package has no Depends field")
        names = {re.match(r"\s*([a-z0-9][a-z0-9.+-]*)", alternative).group(1)
                 for item in depends.split(",") for alternative in item.split("|")}
        self.assertLessEqual({"libc6", "libgtk2.0-0", "libx11-6"}, names, depends)
        # The C++ runtime is linked into the program, so the package does not need it.
        self.assertNotIn("libstdc++6", names, depends)
        # Every one of them is a package that dpkg knows here, where the program runs.
        for name in names:
            self.assertIn("install ok installed",
                          run("dpkg-query", "-W", "-f=${Status}", name, check=False).stdout, name)

    def test_contents(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        files, dirs = set(), set()
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            path = path.removeprefix("./")
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", line)
                dirs.add(path.rstrip("/"))
            else:
                self.assertEqual(mode, "-rwxr-xr-x" if path == "usr/bin/roomlayout" else "-rw-r--r--", line)
                files.add(path)
        self.assertEqual(files, FILES)
        # The directories are those that lead to the files, and no others.
        self.assertEqual(dirs - {""}, {"/".join(f.split("/")[:i]) for f in FILES for i in range(1, f.count("/") + 1)})

    def test_md5sums_cover_every_file(self):
        control = os.path.join(self.work, "control")
        run("dpkg-deb", "-e", self.deb, control)
        sums = {}
        with open(os.path.join(control, "md5sums")) as f:
            for line in f:
                digest, path = line.rstrip("\n").split("  ", 1)
                sums[path] = digest
        self.assertEqual(set(sums), FILES)
        for path, digest in sums.items():
            with open(self.installed(path), "rb") as f:
                self.assertEqual(hashlib.md5(f.read()).hexdigest(), digest, path)

    def test_installed_program_is_stripped_and_finds_its_libraries(self):
        exe = self.installed("usr/bin/roomlayout")
        sections = run("readelf", "-S", "--wide", exe).stdout
        self.assertNotIn(".debug_info", sections)
        self.assertNotIn(".symtab", sections)
        self.assertIn(".dynsym", sections)
        ldd = run("ldd", exe).stdout
        self.assertIn("libgtk-x11-2.0.so.0", ldd)
        self.assertNotIn("not found", ldd)

    # -- the files a desktop reads ---------------------------------------------------------------
    def test_desktop_entry_is_valid_and_starts_the_installed_program(self):
        path = self.installed("usr/share/applications/roomlayout.desktop")
        r = run("desktop-file-validate", path, check=False)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        d = entry["Desktop Entry"]
        self.assertEqual(d["Type"], "Application")
        self.assertEqual(d["Exec"], "roomlayout")
        self.assertEqual(d["Icon"], "roomlayout")
        self.assertEqual(d["Terminal"], "false")
        for key in ("Name", "GenericName", "Comment"):
            self.assertTrue(d[key].strip(), key)
        self.assertIn("Graphics", d["Categories"].split(";"))
        # Exec names the installed program when /usr/bin is on the PATH.
        self.assertEqual(shutil.which(d["Exec"], path=self.installed("usr/bin")),
                         self.installed("usr/bin/roomlayout"))

    def test_icons_of_every_size_show_the_same_art(self):
        base = self.installed("usr/share/icons/hicolor")
        reference = rgba_pixels(os.path.join(base, "48x48/apps/roomlayout.png"))
        self.assertGreater(mean_alpha(reference), 100)  # not an empty picture
        for size in SIZES:
            path = os.path.join(base, f"{size}x{size}/apps/roomlayout.png")
            self.assertEqual(png_header(path), (size, size, 8, 6), path)  # 8-bit RGBA
            # Resizing by area keeps the share of the icon that is covered, to half a step a pixel.
            self.assertAlmostEqual(mean_alpha(rgba_pixels(path)), mean_alpha(reference), delta=0.5,
                                   msg=f"{size}x{size}")

    def test_scalable_icon_draws_the_48_pixel_art(self):
        base = self.installed("usr/share/icons/hicolor")
        with open(os.path.join(base, "scalable/apps/roomlayout.svg"), encoding="utf-8") as f:
            svg = f.read()
        self.assertRegex(svg, r'<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48"')
        drawn = bytearray(48 * 48 * 4)
        rects = re.findall(r'<rect x="(\d+)" y="(\d+)" width="(\d+)" height="1" fill="#([0-9a-f]{6})"/>', svg)
        self.assertEqual(len(rects), svg.count("<rect"))
        for x, y, width, fill in rects:
            for i in range(int(x), int(x) + int(width)):
                at = (int(y) * 48 + i) * 4
                drawn[at:at + 4] = bytes.fromhex(fill) + b"\xff"
        self.assertEqual(bytes(drawn), rgba_pixels(os.path.join(base, "48x48/apps/roomlayout.png")))

    def test_manual_page_renders_without_warnings(self):
        path = self.installed("usr/share/man/man1/roomlayout.1")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
        r = run("man", "--warnings", "-l", path, env=env, check=False)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        text = re.sub(r".\x08", "", r.stdout)  # no overstriking, should a formatter leave any
        for words in ("ROOMLAYOUT(1)", "SYNOPSIS", "BT_Create", "BT_Save", "BT_Load", "Sys-Metrics",
                      "screens.lay", "Client1=PC,10,10", "EXIT STATUS", "Abort", f"roomlayout {VERSION}"):
            self.assertIn(words, text)
        # The NAME line as whatis and apropos read it.
        self.assertIn('"roomlayout - sketch how the workstations of a computer room are arranged"',
                      run("lexgrog", path).stdout)

    def test_cmake_install_honours_destdir_and_prefix(self):
        destdir = os.path.join(self.work, "destdir")
        run(CMAKE, "--install", BUILD, "--prefix", "/opt/roomlayout",
            env=dict(os.environ, DESTDIR=destdir))
        found = {os.path.relpath(os.path.join(d, f), destdir) for d, _, fs in os.walk(destdir) for f in fs}
        self.assertEqual(found, {"opt/roomlayout/" + f.removeprefix("usr/") for f in FILES})

    # -- the installed program -----------------------------------------------------------------
    def test_installed_program_opens_its_window_and_closes_with_status_zero(self):
        p = Program(self.installed("usr/bin/roomlayout"))
        try:
            # Its window icon is the 48 pixel icon of the theme.
            values = [int(v) for v in run("xprop", "-id", p.window, "-notype", "-f", "_NET_WM_ICON", "32c",
                                          "_NET_WM_ICON").stdout.split("=", 1)[1].split(",")]
            self.assertEqual(values[:2], [48, 48])
            argb = values[2:2 + 48 * 48]
            icon = b"".join(bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24]) for v in argb)
            self.assertEqual(icon, rgba_pixels(self.installed("usr/share/icons/hicolor/48x48/apps/roomlayout.png")))

            # The stripped program still names the functions of an error's stack trace.
            p.set_edit("Ed_Anz", "x")
            p.press_button("BT_Create")
            p.wait_dialog()
            log = p.stdout()
            self.assertIn('TApplication.HandleException "x" is an invalid integer', log)
            self.assertIn("TForm1::BT_CreateClick", log)
            p.key("Return")  # OK
            self.assertEqual(p.dialogs(), [])

            p.close_window()
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(p.stderr(), "")
        finally:
            p.stop()


if __name__ == "__main__":
    unittest.main()
