#!/usr/bin/env bash
# One tile move with 40 tiles on the panel against bare gdk_window_invalidate_rect calls, on an Xvfb
# display of its own managed by openbox. Builds drag_bench first, runs the repetitions interleaved,
# then prints medians, spreads, rectangles per move and ratios. Then, where valgrind is installed,
# the instructions per step of each kind, counted by callgrind over STEPS steps, and their ratios:
# unlike the times, the same on a busy machine.
#   bench/drag/run.sh [drag_bench options...]      e.g. --benchmark_filter=TileMove$
# REPS sets the number of repetitions (default 15); STEPS the steps counted per kind (default 400,
# even; 0 counts none); BUILD_DIR the build tree (default build/); GTK=3 measures the GTK 3 build,
# in build-gtk3/ (GTK=2 the GTK 2 build in build-gtk2/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/build-tree.sh"
bench_tree "$root" drag_bench ||
  { echo "drag_bench could not be built; it needs Google Benchmark (libbenchmark-dev)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tests/xvfb-run.sh" --wm -- "$build/bench/drag/drag_bench" \
  --benchmark_repetitions="${REPS:-15}" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_display_aggregates_only=true \
  --benchmark_out="$work/drag.json" --benchmark_out_format=json "$@"
echo
python3 "$root/bench/drag/summarize.py" "$work/drag.json"

steps=${STEPS:-400}
[[ $steps == 0 ]] && exit 0
if ! command -v valgrind >/dev/null; then
  echo "instructions per step: n/a (no valgrind)"
  exit 0
fi
echo
"$root/tests/xvfb-run.sh" --wm -- valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*Marked*' \
  --callgrind-out-file="$work/callgrind" "$build/bench/drag/drag_bench" --instructions "$steps" \
  >"$work/steps.txt" 2>"$work/valgrind.log" || { cat "$work/steps.txt" "$work/valgrind.log" >&2; exit 1; }
python3 "$root/bench/drag/summarize.py" --instructions "$work/steps.txt" "$work"/callgrind*
