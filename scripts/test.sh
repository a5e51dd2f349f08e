#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test headless: the unit
# tests, the in-process window tests and the end-to-end tests (each on an Xvfb display of its own,
# with openbox), then the unit and window tests again under AddressSanitizer and UBSan, and last
# each fuzz target for 20 s.
#   scripts/test.sh [--no-sanitizers | --sanitizers-only] [--one-toolkit] [--debian-qa[=CHECK,...]]
# --no-sanitizers leaves out the sanitizer build and the fuzzing (for a second release in CI, where
# time is short); --sanitizers-only runs them alone, without the plain suite (CI runs the two halves
# side by side). --one-toolkit leaves out the second toolkit's tree described below (CI runs it on
# this machine, not on every release).
# --debian-qa runs Debian's own QA of the package after the plain suite (scripts/debian-qa.sh,
# docs/debian-qa.md): every check, or those named (lintian, blhc, reprotest, autopkgtest, piuparts).
#
# Two toolkits: build/ is configured as a user's build is (ROOMLAYOUT_GTK=auto: GTK 2 where it is
# installed, else GTK 3). Where that chose GTK 2 and GTK 3 is installed too (scripts/deps.sh test
# installs both where the release has GTK 2), a second tree build-gtk3/ is configured on GTK 3
# and runs every test that opens a window (labels gui and e2e); the tests that do not touch the
# toolkit (the INI store, the package, the documents) ran in build/ already, so that tree builds only
# what the window tests run (the target window_tests). Under the sanitizers likewise: the unit and
# window tests in the default tree, the window tests again on GTK 3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
sanitizers=yes
plain=yes
toolkits=both
debian_qa=no
qa_checks=()
usage() {
  echo "usage: $0 [--no-sanitizers | --sanitizers-only] [--one-toolkit] [--debian-qa[=CHECK,...]]" >&2
  exit 2
}
for arg in "$@"; do
  case $arg in
    --no-sanitizers) sanitizers=no ;;
    --sanitizers-only) plain=no ;;
    --one-toolkit) toolkits=one ;;
    --debian-qa) debian_qa=yes ;;
    --debian-qa=*) debian_qa=yes qa_checks=(--only "${arg#--debian-qa=}") ;;
    *) usage ;;
  esac
done
[[ $sanitizers == yes || $plain == yes ]] || usage
"$root/scripts/deps.sh" test

# The second toolkit: auto picks GTK 2 wherever its development files are installed.
second_gtk3=no
if [[ $toolkits == both ]] && pkg-config --exists gtk+-2.0 && pkg-config --exists gtk+-3.0; then
  second_gtk3=yes
fi
window_tests='gui|e2e'
# Each part's heading says when it started, in seconds from the start of the run.
started=$SECONDS
part() { echo "== $* (at $((SECONDS - started)) s)"; }

if [[ $plain == yes ]]; then
  part "Build and test"
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMLAYOUT_WERROR=ON -DBUILD_TESTING=ON -DROOMLAYOUT_BENCH=ON >/dev/null
  cmake --build "$root/build" -j"$jobs"
  ctest --test-dir "$root/build" --output-on-failure --no-tests=error -j"$jobs"
  if [[ $debian_qa == yes ]]; then
    part "Debian's own QA of the package"
    "$root/scripts/debian-qa.sh" --packages "$root/build/debian-package" "${qa_checks[@]}"
  fi

  if [[ $second_gtk3 == yes ]]; then
    part "Build on GTK 3 and test every window again"
    cmake -S "$root" -B "$root/build-gtk3" -DROOMLAYOUT_GTK=3 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMLAYOUT_WERROR=ON \
      -DBUILD_TESTING=ON -DROOMLAYOUT_BENCH=ON >/dev/null
    cmake --build "$root/build-gtk3" -j"$jobs" --target window_tests
    ctest --test-dir "$root/build-gtk3" --output-on-failure --no-tests=error -j"$jobs" -L "$window_tests"
  fi
fi
if [[ $sanitizers == no ]]; then
  part "The plain suite passed (the sanitizer builds and the fuzzing were left out)"
  exit 0
fi

sanitized() { # BUILD_DIR LABELS TARGET [CMAKE_OPTION...]
  local build=$1 labels=$2 target=$3
  shift 3
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DROOMLAYOUT_WERROR=ON \
    -DROOMLAYOUT_SANITIZE=ON -DROOMLAYOUT_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -j"$jobs" --target "$target"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" -L "$labels"
}
part "Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
sanitized "$root/build-asan" 'unit|gui' all
if [[ $second_gtk3 == yes ]]; then
  part "Build on GTK 3 and test the windows under AddressSanitizer and UndefinedBehaviorSanitizer"
  sanitized "$root/build-asan-gtk3" gui window_tests -DROOMLAYOUT_GTK=3
fi

part "Fuzz each target for 20 s under AddressSanitizer and UndefinedBehaviorSanitizer"
JOBS=$jobs "$root/fuzz/run.sh" 20
if [[ $plain == yes ]]; then
  part "All tests passed"
else
  part "The sanitizer builds and the fuzzing passed (the plain suite was left out)"
fi
