#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build" (compile and run the
# program), "package" (also build the Debian package with dpkg-buildpackage), "test" (also every
# test, the package's checks, the benchmarks and the fuzzers), "qa" (the tools of Debian's own QA
# of the package, scripts/debian-qa.sh) or "roots" (what scripts/test-on.sh needs to test on a
# fresh root of another Debian release). Run as root it installs directly, else through sudo.
# Source it or run it. The names are those of Debian 12, 13 and unstable alike: where a library's
# version is in the name, the package of the release's default version is named (libclang-rt-dev,
# not libclang-rt-14-dev).
#
# The toolkit: GTK 2 where the release has it (a build then chooses it, see docs/toolkits.md), and
# for "test" GTK 3's development files beside it, so that the window tests run on both. On a release
# where GTK 2 cannot be installed (removed, as from Debian 14 on, or pinned away by apt preferences),
# GTK 3 alone, and none of GTK 2's accessibility modules: GTK 3 carries its own bridge.
set -euo pipefail

sudo=
if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
fi
apt_updated=no
apt_update() {
  if [[ $apt_updated == no ]]; then
    [[ -z $sudo ]] || command -v sudo >/dev/null ||
      { echo "$0: run this as root, or install sudo for this user" >&2; exit 1; }
    $sudo apt-get update -qq
    apt_updated=yes
  fi
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# Whether apt can install PACKAGE: it has a candidate (a package pinned below 0 has none).
installable() {
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ { print $2 }')
  [[ -n $candidate && $candidate != '(none)' ]]
}
# GTK 2 is there, or can be installed. Package lists that know nothing of it yet (a fresh system
# that has never run apt-get update) are brought up to date first.
gtk2_available() {
  installed libgtk2.0-dev && return 0
  installable libgtk2.0-dev && return 0
  apt_update
  installable libgtk2.0-dev
}
if gtk2_available; then
  gtk_packages=(libgtk2.0-dev)
  gtk=2
else
  gtk_packages=(libgtk-3-dev)
  gtk=3
fi

build_packages=(cmake g++ make pkg-config "${gtk_packages[@]}" libx11-dev libxxhash-dev fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxfixes-dev libxtst-dev
  xvfb openbox xdotool x11-utils imagemagick python3 clang libclang-rt-dev valgrind acl attr)
# Saving on a FAT file system through FUSE, as on a USB stick (tests/ini/inifile_fat_test.cpp).
test_packages+=(dosfstools fusefat)
# Slowing openbox down for one window test (tests/e2e/first_key_probe.py).
test_packages+=(strace)
# The languages that the window tests show the dialogs' OK button in (tests/gui/CMakeLists.txt):
# their locales are generated after the installation.
test_packages+=(locales)
test_locales=(de_DE.UTF-8 ja_JP.UTF-8 tr_TR.UTF-8)
# Building the Debian package (debian/control's Build-Depends, on top of the build list): the
# package is built on GTK 3 on every release.
package_packages=(build-essential debhelper dpkg-dev appstream libgtk-3-dev)
# What a contributor's desktop has beside them, so that the tests meet it (scripts/test-as-user.sh):
# dbus-launch, which GTK's accessibility bridge runs to start a session bus where there is none, and
# GTK 2's Adwaita theme, which a user's ~/.gtkrc-2.0 names (in the themes below, where GTK 2 is).
test_packages+=(dbus-x11)
# Checking the package and what it installs (tests/package).
test_packages+=(git lintian devscripts appstream desktop-file-utils man-db)
# Reading the program as a screen reader does (tests/e2e/test_access.py): the session bus, the
# accessibility bus and registry, and the AT-SPI client for Python; with GTK 2 its accessibility
# modules too, and GTK 3's development files for the second build of the window tests.
test_packages+=(dbus at-spi2-core python3-gi gir1.2-atspi-2.0)
if [[ $gtk == 2 ]]; then
  test_packages+=(libgail-common libatk-adaptor libgtk-3-dev)
fi
# What Orca itself says of the program (tests/e2e/orca_session.py): the screen reader alone, its
# speech logged with no speech server. Only the Orca script needs them: the tests read AT-SPI
# through gi.
screen_reader_packages=(python3-pyatspi orca)
# The window under Debian's themes (tests/gui/desktops.cpp): GTK 2's themes with every engine they
# use, and GTK 3's Breeze (Adwaita and HighContrast are built into GTK 3). A theme that is missing
# makes its tests skip, naming the package.
theme_packages=(breeze-gtk-theme)
if [[ $gtk == 2 ]]; then
  theme_packages+=(gnome-themes-extra gnome-accessibility-themes gtk2-engines gtk2-engines-murrine
    gtk2-engines-pixbuf greybird-gtk-theme)
fi
# Adds the packages named to the test packages. Where GTK 2 is gone, a package that still depends on
# one of its packages cannot be installed (Debian's python3-pyatspi depends on libatk-adaptor, which
# holds GTK 2's bridge module; breeze-gtk-theme, which carries a GTK 2 theme too, on GTK 2's pixmap
# engine): it is left out, and said so.
add_unless_bound_to_gtk2() {
  local p
  for p in "$@"; do
    if [[ $gtk == 2 ]] || installed "$p" || apt-get install --simulate -qq "$p" >/dev/null 2>&1; then
      test_packages+=("$p")
    else
      echo "note: $p cannot be installed on this release without GTK 2; it is left out" >&2
    fi
  done
}

# Debian's own QA of the package (scripts/debian-qa.sh, which installs the package's Build-Depends
# itself with apt-get build-dep): lintian, blhc, reprotest with the tools of its variations
# (faketime for the time, disorderfs for the file order), autopkgtest, piuparts, and debootstrap for
# their roots, uidmap for autopkgtest's unshare runner; dpkg-dev's dpkg-scanpackages makes the
# local repository of piuparts.
qa_packages=(build-essential lintian blhc reprotest faketime disorderfs diffoscope-minimal autopkgtest piuparts
  debootstrap dpkg-dev git uidmap)

# Making a fresh root of a Debian release and cloning the checkout into it (scripts/test-on.sh).
roots_packages=(debootstrap git)

packages=("${build_packages[@]}")
case ${1:-build} in
  build) ;;
  package) packages+=("${package_packages[@]}") ;;
  test) add_unless_bound_to_gtk2 "${screen_reader_packages[@]}" "${theme_packages[@]}"; packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
  qa) packages=("${qa_packages[@]}") ;; # the package's Build-Depends: apt-get build-dep (debian-qa.sh)
  roots) packages=("${roots_packages[@]}") ;;
  *) echo "usage: $0 [build|package|test|qa|roots]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_update
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Generates the test locales that `locale -a` does not list (it writes "tr_TR.utf8"): each is
# listed in /etc/locale.gen, where a fresh root has it commented out or not at all, and locale-gen
# generates what the file lists. --keep-existing keeps the locales that are there, also those that
# the file does not list (made with localedef).
generate_locales() {
  local locale wanted=()
  for locale in "${test_locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${locale%.UTF-8}.utf8" || wanted+=("$locale")
  done
  [[ ${#wanted[@]} -gt 0 ]] || return 0
  echo "Generating the locales: ${wanted[*]}"
  for locale in "${wanted[@]}"; do
    [[ -f /etc/locale.gen ]] && $sudo sed -i "s/^# *\($locale UTF-8\)\$/\1/" /etc/locale.gen
    grep -qx "$locale UTF-8" /etc/locale.gen 2>/dev/null || echo "$locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen --keep-existing >/dev/null
}
if [[ ${1:-build} == test ]]; then
  generate_locales
fi
