#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build" (compile and run the
# program) or "test" (also every test, the benchmarks and the fuzzers). Source it or run it.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libgtk2.0-dev libx11-dev libxxhash-dev fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxfixes-dev
  xvfb openbox xdotool x11-utils imagemagick python3 clang libclang-rt-14-dev valgrind acl attr)
# inih: a timing reference of the INI benchmark, never part of the program.
test_packages+=(libinih-dev)
# Making the Debian package and checking what it installs (tests/package).
test_packages+=(dpkg-dev desktop-file-utils man-db)
# Reading the program as a screen reader does (tests/e2e/test_access.py): the session bus, the
# accessibility bus and registry, GTK 2's accessibility modules and the AT-SPI client for Python.
test_packages+=(dbus at-spi2-core libgail-common libatk-adaptor python3-pyatspi)

packages=("${build_packages[@]}")
[[ ${1:-build} == test ]] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
