#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build" (compile and run the
# program), "package" (also make its Debian package) or "test" (also every test, the benchmarks
# and the fuzzers). Run as root it installs directly, else through sudo. Source it or run it.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libgtk2.0-dev libx11-dev fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxfixes-dev
  xvfb openbox xdotool x11-utils imagemagick python3 clang libclang-rt-14-dev valgrind)
# Making the Debian package and checking what it installs (tests/package).
test_packages+=(dpkg-dev desktop-file-utils man-db)

packages=("${build_packages[@]}")
case ${1:-build} in
  build) ;;
  package) packages+=(dpkg-dev) ;;
  test) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [build|package|test]" >&2; exit 2 ;;
esac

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
