#!/usr/bin/env bash
# One tile move with 40 tiles on the panel against bare gdk_window_invalidate_rect calls, on an Xvfb
# display of its own managed by openbox. Builds drag_bench first, runs the repetitions interleaved,
# then prints medians, spreads, rectangles per move and ratios. Then, where valgrind is installed,
# the instructions per step of each kind, counted by callgrind over STEPS steps, and their ratios:
# unlike the times, the same on a busy machine. Last, where strace is installed, the bytes that a move
# through the main loop sends to the X server on a display that shares no memory with the program,
# as one across the network does.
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
if [[ $steps != 0 ]] && command -v valgrind >/dev/null; then
  echo
  "$root/tests/xvfb-run.sh" --wm -- valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*Marked*' \
    --callgrind-out-file="$work/callgrind" "$build/bench/drag/drag_bench" --instructions "$steps" \
    >"$work/steps.txt" 2>"$work/valgrind.log" || { cat "$work/steps.txt" "$work/valgrind.log" >&2; exit 1; }
  python3 "$root/bench/drag/summarize.py" --instructions "$work/steps.txt" "$work"/callgrind*
elif [[ $steps != 0 ]]; then
  echo "instructions per step: n/a (no valgrind)"
fi

if ! command -v strace >/dev/null; then
  echo "bytes sent to the X server per move: n/a (no strace)"
  exit 0
fi
echo
"$root/tests/xvfb-run.sh" --wm --no-shm -- strace -f -qq -e trace=connect,write,writev,sendmsg -e signal=none \
  -o "$work/trace" "$build/bench/drag/drag_bench" --benchmark_filter='TileMove_Event_MainLoop$' \
  --benchmark_min_time=0.5 --benchmark_out="$work/remote.json" --benchmark_out_format=json >/dev/null
python3 "$root/bench/drag/summarize.py" --display-bytes "$work/remote.json" "$work/trace"
