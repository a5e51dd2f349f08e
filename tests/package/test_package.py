"""The Debian package as a user gets it.

dpkg-buildpackage builds the source and binary packages from a scratch copy of the source tree (so
the checkout stays clean), lintian checks both as Debian's archive would, dpkg takes it apart into a scratch root (never
the real system), and the tests look at what lintian does not: the hardening of the program, what
the package installs against what `cmake --install` installs, the menu entry, the metainfo, the
icons, the manual page, and the installed program itself, started from the scratch root on the
current X display (run under tests/xvfb-run.sh --wm).
"""
import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Program  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ["ROOMLAYOUT_BUILD_DIR"]
VERSION = os.environ["ROOMLAYOUT_VERSION"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]  # the icon sizes desktops look for
WINDOW_ICON_SIZES = [16, 32, 48]  # the window icon the program carries
APP_ID = "io.github.roomlayout"
MAINTAINER = "roomlayout developers <roomlayout-devel@example.org>"


def run(*args, env=None, check=True, timeout=120, cwd=None):
    """Runs a tool in the C locale, whatever the user's: the tests read what readelf, dpkg and
    hardening-check print in English."""
    env = dict(os.environ if env is None else env, LC_ALL="C.UTF-8")
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=timeout, cwd=cwd)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited with {r.returncode}:\n{r.stdout}\n{r.stderr}")
    return r


def copy_source(target):
    """The files of the checkout that git knows or would add, without build trees."""
    listing = run("git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard").stdout
    for path in filter(None, listing.split("\0")):
        origin = os.path.join(SOURCE, path)
        if os.path.isfile(origin):  # a tracked file deleted in the checkout is left out
            os.makedirs(os.path.dirname(os.path.join(target, path)), exist_ok=True)
            shutil.copy2(origin, os.path.join(target, path))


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


def window_icons(window):
    """The window's _NET_WM_ICON images: {size: RGBA bytes}."""
    text = run("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON").stdout
    values = [int(v) for v in text.split("=", 1)[1].split(",")]
    icons = {}
    while values:
        width, height, values = values[0], values[1], values[2:]
        assert width == height, f"a {width}x{height} window icon"
        argb, values = values[:width * height], values[width * height:]
        icons[width] = b"".join(bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24]) for v in argb)
    return icons


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="roomlayout-package-")
        try:
            src = os.path.join(cls.work, "src")
            copy_source(src)
            env = dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={os.cpu_count() or 1}")
            started = time.monotonic()
            build = run("dpkg-buildpackage", "-us", "-uc", cwd=src, env=env, timeout=1200)
            print(f"\ndpkg-buildpackage took {time.monotonic() - started:.0f} s", file=sys.stderr)
            cls.arch = run("dpkg", "--print-architecture").stdout.strip()
            cls.deb = os.path.join(cls.work, f"roomlayout_{VERSION}_{cls.arch}.deb")
            cls.dbgsym = os.path.join(cls.work, f"roomlayout-dbgsym_{VERSION}_{cls.arch}.deb")
            cls.changes = os.path.join(cls.work, f"roomlayout_{VERSION}_{cls.arch}.changes")
            cls.dsc = os.path.join(cls.work, f"roomlayout_{VERSION}.dsc")
            for path in (cls.deb, cls.dbgsym, cls.changes, cls.dsc):
                if not os.path.isfile(path):
                    raise AssertionError(f"no {os.path.basename(path)} among {os.listdir(cls.work)}")
            # scripts/debian-qa.sh checks the same packages further when it is given them here:
            # the source and binary packages, the .changes and .buildinfo, and the build's log.
            out = os.environ.get("ROOMLAYOUT_PACKAGE_OUT")
            if out:
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                for name in os.listdir(cls.work):
                    if os.path.isfile(os.path.join(cls.work, name)):
                        shutil.copy2(os.path.join(cls.work, name), out)
                with open(os.path.join(out, f"roomlayout_{VERSION}_{cls.arch}.build"), "w", encoding="utf-8") as f:
                    f.write(build.stdout + build.stderr)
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

    def package_files(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        return {line.split(None, 5)[5].removeprefix("./") for line in listing if not line.startswith("d")}

    # -- the package ---------------------------------------------------------------------------
    def test_lintian_finds_no_error_warning_or_info_in_the_source_and_binary_packages(self):
        # The .changes names the .dsc and the .debs. Every tag, down to the pedantic ones, goes to
        # the log; errors, warnings and infos fail.
        suppress = []
        # debian/control declares the newest policy that unstable's lintian knows; the lintian of an
        # older release warns that it is older than that, and nothing else about it.
        probe = run("lintian", "--tags", "newer-standards-version", self.dsc, check=False, timeout=600)
        if "newer-standards-version" in probe.stdout:
            suppress = ["--suppress-tags", "newer-standards-version"]
        r = run("lintian", "--info", "--display-info", "--pedantic", "--fail-on", "error,warning,info",
                *suppress, self.changes, check=False, timeout=600)
        print(f"\nlintian {' '.join(suppress)}:\n" + (r.stdout or "(no tags)\n"), file=sys.stderr)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_source_package_holds_the_checkout_and_its_autopkgtests(self):
        # The .dsc unpacks to the files the checkout has, debian/tests included, and nothing more:
        # dpkg-source leaves out the version control's own files (.gitignore and the like).
        unpacked = os.path.join(self.work, "unpacked")
        run("dpkg-source", "--no-check", "-x", self.dsc, unpacked)
        found = {os.path.relpath(os.path.join(d, f), unpacked) for d, _, fs in os.walk(unpacked) for f in fs}
        listing = run("git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard").stdout
        expected = {p for p in listing.split("\0") if p and os.path.isfile(os.path.join(SOURCE, p))
                    and not os.path.basename(p).startswith(".git")}
        self.assertEqual(found, expected)
        with open(os.path.join(unpacked, "debian", "tests", "control"), encoding="utf-8") as f:
            tests = re.findall(r"^Tests: (.+)$", f.read(), re.M)
        self.assertEqual(tests, ["command-line", "save-and-load", "screen-reader"])
        for test in tests:
            self.assertTrue(os.access(os.path.join(unpacked, "debian", "tests", test), os.X_OK), test)

    def test_control_fields(self):
        field = lambda name: run("dpkg-deb", "-f", self.deb, name).stdout.rstrip("\n")  # noqa: E731
        # debian/changelog and project() in CMakeLists.txt name the same release.
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Maintainer"), MAINTAINER)
        self.assertEqual(field("Section"), "graphics")
        self.assertEqual(field("Homepage"), "")

    def test_depends_names_the_shared_libraries_the_program_links(self):
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout.strip()
        names = {re.match(r"\s*([a-z0-9][a-z0-9.+-]*)", alternative).group(1)
                 for item in depends.split(",") for alternative in item.split("|")}
        # The packages of this system that hold the libraries the program names as NEEDED (their
        # names change between releases: libgtk-3-0 became libgtk-3-0t64 with 64-bit time_t).
        program = self.installed("usr/bin/roomlayout")
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", run("readelf", "-d", program).stdout)
        # The C++ runtime is the system's, so that its security updates reach the program. The package
        # is built on GTK 3 everywhere (debian/rules), whichever toolkit the build tree has.
        self.assertLessEqual({"libc.so.6", "libgtk-3.so.0", "libX11.so.6", "libstdc++.so.6"}, set(needed))
        self.assertNotIn("libgtk-x11-2.0.so.0", needed)
        ldd = run("ldd", program).stdout
        self.assertNotIn("not found", ldd)
        paths = dict(re.findall(r"^\s*(\S+) => (/\S+)", ldd, re.M))
        for library in needed:
            # dpkg -S knows a library by the path its package ships, which may go through /usr-merge's
            # /lib link: try the path ldd gives and its other spelling.
            path = os.path.realpath(paths[library])
            spellings = {path, paths[library], re.sub(r"^/usr/lib/", "/lib/", path)}
            owners = set()
            for spelling in spellings:
                r = run("dpkg", "-S", spelling, check=False)
                owners |= {owner.strip().split(":")[0] for line in r.stdout.splitlines()
                           for owner in line.split(": ", 1)[0].split(",")}
            self.assertTrue(owners, f"no package ships {library} ({spellings})")
            self.assertTrue(owners & names, f"{library} is in {sorted(owners)}, none of them in Depends: {depends}")

    def test_program_is_hardened(self):
        report = run("hardening-check", self.installed("usr/bin/roomlayout"), check=False).stdout
        for check in ("Position Independent Executable", "Stack protected", "Fortify Source functions",
                      "Read-only relocations", "Immediate binding"):
            self.assertRegex(report, rf"\n {re.escape(check)}: yes", report)

    def test_debug_symbols_are_in_the_dbgsym_package(self):
        build_id = re.search(r"Build ID: ([0-9a-f]+)",
                             run("readelf", "-n", self.installed("usr/bin/roomlayout")).stdout).group(1)
        listing = run("dpkg-deb", "-c", self.dbgsym).stdout
        self.assertIn(f"usr/lib/debug/.build-id/{build_id[:2]}/{build_id[2:]}.debug", listing)

    def test_package_installs_what_cmake_installs_and_the_debian_documents(self):
        destdir = os.path.join(self.work, "destdir")
        run(CMAKE, "--install", BUILD, "--prefix", "/opt/roomlayout", env=dict(os.environ, DESTDIR=destdir))
        found = {os.path.relpath(os.path.join(d, f), destdir) for d, _, fs in os.walk(destdir) for f in fs}
        # cmake --install honours DESTDIR and the prefix, and leaves the man page for dh to compress.
        expected = {"opt/roomlayout/" + f.removeprefix("usr/").removesuffix(".gz")
                    for f in self.package_files() if not f.startswith(("usr/share/doc/", "usr/share/lintian/"))}
        self.assertEqual(found, expected)
        self.assertLessEqual({"usr/share/man/man1/roomlayout.1.gz",
                              "usr/share/doc/roomlayout/copyright",
                              "usr/share/doc/roomlayout/changelog.gz",
                              "usr/share/doc/roomlayout/changelog.Debian.gz",
                              f"usr/share/metainfo/{APP_ID}.metainfo.xml",
                              f"usr/share/applications/{APP_ID}.desktop"}
                             | {f"usr/share/icons/hicolor/{s}x{s}/apps/roomlayout.png" for s in SIZES},
                             self.package_files())

    def test_lintian_override_only_where_appstream_asks_for_a_homepage(self):
        # AppStream 1.0 asks for a homepage the project does not have, and lintian reports that as
        # appstream-metadata-validation-failed; Debian 12's lintian rejects an override of that tag.
        r = run("appstreamcli", "validate", "--no-net", "--no-color",
                os.path.join(SOURCE, "desktop", f"{APP_ID}.metainfo.xml"), check=False)
        asks = "url-homepage-missing" in r.stdout
        path = self.installed("usr/share/lintian/overrides/roomlayout")
        self.assertEqual(os.path.isfile(path), asks, r.stdout)
        if asks:
            with open(path, encoding="utf-8") as f:
                overrides = [line for line in f.read().splitlines() if line and not line.startswith("#")]
            self.assertEqual(overrides, ["roomlayout: appstream-metadata-validation-failed"])

    def test_copyright_names_the_licence_of_the_source(self):
        with open(self.installed("usr/share/doc/roomlayout/copyright"), encoding="utf-8") as f:
            copyright_file = f.read()
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        self.assertIn("Copyright (c) 2026 The roomlayout developers", licence)
        self.assertRegex(copyright_file, r"\nFiles: \*\nCopyright: 2026 The roomlayout developers\nLicense: Expat\n")
        # The licence text in the copyright file is the one of LICENSE, word for word.
        body = copyright_file.split("\nLicense: Expat\n ", 2)[-1]
        words = lambda text: re.sub(r"\s+\.?\s*", " ", text).strip()  # noqa: E731
        self.assertEqual(words(body), words(licence.split("\n\n", 2)[2]))

    # -- the files a desktop reads ---------------------------------------------------------------
    def test_desktop_entry_is_valid_and_starts_the_installed_program(self):
        path = self.installed(f"usr/share/applications/{APP_ID}.desktop")
        r = run("desktop-file-validate", path, check=False)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        d = entry["Desktop Entry"]
        self.assertEqual(d["Icon"], "roomlayout")
        self.assertIn("Graphics", d["Categories"].split(";"))
        # Exec names the installed program when /usr/bin is on the PATH, and Icon an installed icon.
        self.assertEqual(shutil.which(d["Exec"], path=self.installed("usr/bin")),
                         self.installed("usr/bin/roomlayout"))
        self.assertTrue(os.path.isfile(self.installed(f"usr/share/icons/hicolor/48x48/apps/{d['Icon']}.png")))

    def test_metainfo_is_valid_and_names_the_menu_entry(self):
        path = self.installed(f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        validate = ("appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", path)
        r = run(*validate, check=False)
        print(f"\n{' '.join(validate[:3])}:\n{r.stdout}{r.stderr}", file=sys.stderr)
        if r.returncode != 0:
            # The project has no website. A validator that asks for a homepage (AppStream 1.0 does) may
            # fail the file for that alone: that one tag made an info, it must pass.
            self.assertIn("url-homepage-missing", r.stdout, r.stdout + r.stderr)
            r = run(*validate, "--override=url-homepage-missing=info", check=False)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(path, encoding="utf-8") as f:
            metainfo = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", metainfo)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', metainfo)
        self.assertIn("<binary>roomlayout</binary>", metainfo)
        self.assertIn(f'<release version="{VERSION}"', metainfo)
        # The developer in the form that AppStream 1.0 reads and 0.16 lets pass.
        self.assertRegex(metainfo, r'<developer id="[a-z0-9.]+">\s*<name>The roomlayout developers</name>\s*</developer>')

    def test_icons_of_every_size_show_the_same_art(self):
        base = self.installed("usr/share/icons/hicolor")
        reference = rgba_pixels(os.path.join(base, "48x48/apps/roomlayout.png"))
        self.assertGreater(mean_alpha(reference), 100)  # not an empty picture
        # The 48 pixel icon is the XPM art itself, as ImageMagick decodes it.
        self.assertEqual(reference, rgba_pixels(os.path.join(SOURCE, "resources", "roomlayout.xpm")))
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
        path = self.installed("usr/share/man/man1/roomlayout.1.gz")
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat")
        r = run("man", "--warnings", "-l", path, env=env, check=False)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        text = re.sub(r".\x08", "", r.stdout)  # no overstriking, should a formatter leave any
        for words in ("ROOMLAYOUT(1)", "SYNOPSIS", "BT_Create", "BT_Save", "BT_Load", "Sys-Metrics",
                      "screens.lay", "Client1=PC,10,10", "EXIT STATUS", "Abort", f"roomlayout {VERSION}"):
            self.assertIn(words, text)
        options = text.split("\nOPTIONS\n", 1)[1].split("\nFILES\n", 1)[0]
        for words in ("-h, --help", "--help-all", "--help-gtk", "--version", "--display="):
            self.assertIn(words, options)
        # The NAME line as whatis and apropos read it.
        self.assertIn('"roomlayout - sketch how the workstations of a computer room are arranged"',
                      run("lexgrog", path).stdout)

    # -- the installed program -----------------------------------------------------------------
    def start(self, data_dirs):
        """The installed program, with the icon theme searched in `data_dirs`.

        It runs without the accessibility bridge (NO_AT_BRIDGE=1), as the window tests do: these
        tests read what the program itself writes, and the bridge's messages are the desktop's. With
        no session bus, the bridge has dbus-launch (dbus-x11) start one for the display, which fails
        to start the accessibility bus there and says so on standard error; inside a session, the
        accessibility registry it starts may write to the same place. The installed program with its
        bridge and a bus of its own is debian/tests/screen-reader's."""
        saved = os.environ.get("XDG_DATA_DIRS")
        os.environ["XDG_DATA_DIRS"] = ":".join(data_dirs)
        try:
            return Program(self.installed("usr/bin/roomlayout"), env={"NO_AT_BRIDGE": "1"})
        finally:
            if saved is None:
                del os.environ["XDG_DATA_DIRS"]
            else:
                os.environ["XDG_DATA_DIRS"] = saved

    def test_installed_program_opens_its_window_and_closes_with_status_zero(self):
        # The hicolor theme of the system, with the package's icons beside it as once installed.
        p = self.start([self.installed("usr/share"), "/usr/share"])
        try:
            # The window carries its own icon, the theme's art at the sizes window lists ask for,
            # whether or not the theme has it; no theme is looked through at start.
            icons = window_icons(p.window)
            self.assertEqual(sorted(icons), WINDOW_ICON_SIZES)
            self.assertEqual(icons[48], rgba_pixels(self.installed("usr/share/icons/hicolor/48x48/apps/roomlayout.png")))

            # Desktops that show the themed icon at any size find the menu entry by the window's class.
            entry = configparser.ConfigParser(interpolation=None, strict=True)
            entry.optionxform = str
            entry.read(self.installed(f"usr/share/applications/{APP_ID}.desktop"), encoding="utf-8")
            wm_class = run("xprop", "-id", p.window, "WM_CLASS").stdout.split("=", 1)[1]
            self.assertEqual(wm_class.strip(), f'"roomlayout", "{entry["Desktop Entry"]["StartupWMClass"]}"')

            # The stripped program still names the functions of an error's stack trace.
            p.set_edit("Ed_Anz", "x")
            p.press_button("BT_Create")
            p.wait_dialog()
            log = p.stdout()
            self.assertIn('TApplication.HandleException "x" is an invalid integer', log)
            self.assertIn("TForm1::BT_CreateClick", log)
            p.key("Return")  # OK
            p.wait_no_dialog()  # GTK 3 unmaps the dialog a moment after the key

            p.close_window()
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(p.stderr(), "")
        finally:
            p.stop()

    def test_installed_program_prints_its_version_and_usage_without_a_display(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        version = run(self.installed("usr/bin/roomlayout"), "--version", env=env)
        self.assertEqual((version.stdout, version.stderr), (f"roomlayout {VERSION}\n", ""))
        usage = run(self.installed("usr/bin/roomlayout"), "--help", env=env)
        self.assertIn("Usage:", usage.stdout)
        self.assertIn("--version", usage.stdout)

    def test_installed_program_carries_its_icon_where_the_theme_has_none(self):
        p = self.start([os.path.join(self.work, "no-data")])
        try:
            icons = window_icons(p.window)
            self.assertEqual(sorted(icons), WINDOW_ICON_SIZES)
            for size in WINDOW_ICON_SIZES:
                self.assertEqual(icons[size], rgba_pixels(
                    self.installed(f"usr/share/icons/hicolor/{size}x{size}/apps/roomlayout.png")), f"{size}x{size}")
        finally:
            p.stop()


if __name__ == "__main__":
    unittest.main()
