#!/usr/bin/env bash
# Start-up of roomlayout against the bare window of its toolkit with the same controls (GTK 2 or
# GTK 3, as the build tree was configured), interleaved, on an Xvfb display of its own managed by
# openbox. Builds what it needs first, then prints the table.
#   bench/startup/run.sh [startup_probe options...]     e.g. --rounds 40 --raw /tmp/startup.csv
#   GTK=3 bench/startup/run.sh                           the GTK 3 build, in build-gtk3/
# BUILD_DIR chooses the build tree (default: build/ at the top of the source tree). EXTRA_PROGRAMS,
# a space-separated list, adds programs to the same interleaved run, for example an older build or
# the packaged program to compare with:  EXTRA_PROGRAMS=/usr/bin/roomlayout bench/startup/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/build-tree.sh"
bench_tree "$root" roomlayout bare_window startup_probe

"$root/tests/xvfb-run.sh" --wm -- \
  "$build/bench/startup/startup_probe" "$@" "$build/bench/startup/bare_window" "$build/roomlayout" \
  ${EXTRA_PROGRAMS:-}
