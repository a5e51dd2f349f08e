#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build" (compile and run the
# program), "package" (also build the Debian package with dpkg-buildpackage), "test" (also every
# test, the package's checks, the benchmarks and the fuzzers), "qa" (the tools of Debian's own QA
# of the package, scripts/debian-qa.sh) or "roots" (what scripts/test-on.sh needs to test on a
# fresh root of another Debian release). Run as root it installs directly, else through sudo.
# Source it or run it. The names are those of Debian 12, 13 and unstable alike: where a library's
# version is in the name, the package of the release's default version is named (libclang-rt-dev,
# not libclang-rt-14-dev).
set -euo pipefail

build_packages=(cmake g++ make pkg-config libgtk2.0-dev libx11-dev libxxhash-dev fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxfixes-dev
  xvfb openbox xdotool x11-utils imagemagick python3 clang libclang-rt-dev valgrind acl attr)
# inih: a timing reference of the INI benchmark, never part of the program.
test_packages+=(libinih-dev)
# Building the Debian package (debian/control's Build-Depends, on top of the build list): the
# package is built on GTK 3 on every release.
package_packages=(build-essential debhelper dpkg-dev appstream libgtk-3-dev)
# Checking the package and what it installs (tests/package).
test_packages+=(git lintian devscripts appstream desktop-file-utils man-db)
# Reading the program as a screen reader does (tests/e2e/test_access.py): the session bus, the
# accessibility bus and registry, GTK 2's accessibility modules and the AT-SPI client for Python.
test_packages+=(dbus at-spi2-core libgail-common libatk-adaptor python3-pyatspi)
# What Orca itself says of the program (tests/e2e/orca_session.py): the screen reader alone, its
# speech logged with no speech server.
test_packages+=(orca)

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
  test) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
  qa) packages=("${qa_packages[@]}") ;; # the package's Build-Depends: apt-get build-dep (debian-qa.sh)
  roots) packages=("${roots_packages[@]}") ;;
  *) echo "usage: $0 [build|package|test|qa|roots]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "$0: run this as root, or install sudo for this user" >&2; exit 1; }
    sudo=sudo
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
