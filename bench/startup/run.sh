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
# The toolkit: GTK=3 measures the GTK 3 build, in build-gtk3/ (the build tree of scripts/test.sh).
case ${GTK:-auto} in
  auto) build=${BUILD_DIR:-$root/build} ;;
  2 | 3) build=${BUILD_DIR:-$root/build-gtk$GTK} ;;
  *) echo "$0: GTK is \"$GTK\": it must be 2, 3 or auto" >&2; exit 2 ;;
esac

# A missing tree is configured for a release build; in every tree the benchmarks are switched on,
# and the toolkit is GTK's where that is set.
build_type=
[[ -f $build/CMakeCache.txt ]] || build_type=-DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake -S "$root" -B "$build" $build_type -DROOMLAYOUT_BENCH=ON ${GTK:+-DROOMLAYOUT_GTK=$GTK} >/dev/null
cmake --build "$build" -j2 --target roomlayout bare_window startup_probe >/dev/null

"$root/tests/xvfb-run.sh" --wm -- \
  "$build/bench/startup/startup_probe" "$@" "$build/bench/startup/bare_window" "$build/roomlayout" \
  ${EXTRA_PROGRAMS:-}
