#!/usr/bin/env bash
# Start-up of roomlayout against the bare GTK 2 window with the same controls, interleaved, on an
# Xvfb display of its own managed by openbox. Builds what it needs first, then prints the table.
#   bench/startup/run.sh [startup_probe options...]     e.g. --rounds 40 --raw /tmp/startup.csv
# BUILD_DIR chooses the build tree (default: build/ at the top of the source tree). EXTRA_PROGRAMS,
# a space-separated list, adds programs to the same interleaved run, for example an older build or
# the packaged program to compare with:  EXTRA_PROGRAMS=/usr/bin/roomlayout bench/startup/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target roomlayout bare_window startup_probe >/dev/null

"$root/tests/xvfb-run.sh" --wm -- \
  "$build/bench/startup/startup_probe" "$@" "$build/bench/startup/bare_window" "$build/roomlayout" \
  ${EXTRA_PROGRAMS:-}
