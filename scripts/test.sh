#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test headless: the unit
# tests, the in-process window tests and the end-to-end tests (each on an Xvfb display of its own,
# with openbox), then the unit and window tests again under AddressSanitizer and UBSan, and last
# each fuzz target for 20 s.
#   scripts/test.sh [--no-sanitizers] [--debian-qa]
# --no-sanitizers leaves out the sanitizer build and the fuzzing (for a second release in CI, where
# time is short); the plain suite, the package test included, always runs. --debian-qa runs Debian's
# own QA of the package after the plain suite (scripts/debian-qa.sh, docs/debian-qa.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
sanitizers=yes
debian_qa=no
for arg in "$@"; do
  case $arg in
    --no-sanitizers) sanitizers=no ;;
    --debian-qa) debian_qa=yes ;;
    *) echo "usage: $0 [--no-sanitizers] [--debian-qa]" >&2; exit 2 ;;
  esac
done
"$root/scripts/deps.sh" test

echo "== Build and test"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMLAYOUT_WERROR=ON -DBUILD_TESTING=ON -DROOMLAYOUT_BENCH=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure --no-tests=error -j"$jobs"
if [[ $debian_qa == yes ]]; then
  echo "== Debian's own QA of the package"
  "$root/scripts/debian-qa.sh" --packages "$root/build/debian-package"
fi
if [[ $sanitizers == no ]]; then
  echo "== The plain suite passed (the sanitizer build and the fuzzing were left out)"
  exit 0
fi

echo "== Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DROOMLAYOUT_WERROR=ON \
  -DROOMLAYOUT_SANITIZE=ON -DROOMLAYOUT_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
  ctest --test-dir "$root/build-asan" --output-on-failure --no-tests=error -j"$jobs" -L 'unit|gui'

echo "== Fuzz each target for 20 s under AddressSanitizer and UndefinedBehaviorSanitizer"
JOBS=$jobs "$root/fuzz/run.sh" 20
echo "== All tests passed"
