#!/usr/bin/env bash
# Builds the INI benchmarks (RelWithDebInfo, in build-bench/) and prints each figure as
#   <what>: <ours> vs <reference> = <ratio>
# from medians over interleaved repetitions of one run:
#  - loading the 10 MB file of rooms, the real-world corpus concatenated and a lab's file of 1,000
#    rooms (about 1 MB), against the floor of any loader: the file read whole and its line ends found;
#  - one save of a 40-tile room, its writes collected, first with no file and then over the saved
#    file, against one g_file_set_contents of the same bytes (plain, which flushes the data only
#    when it replaces a file with content, and asked to be durable, which flushes data and directory
#    as the store does), in a directory on ext4 (or whatever $EXT_DIR is on, default /tmp) and on
#    /dev/shm;
#  - one save of a 40-tile room as the last room of a file of 1,000 rooms, over it, against the
#    durable g_file_set_contents_full of the same bytes, in the ext4 directory;
#  - the system calls of one such save, counted with strace, against the same references;
#  - the instructions of one such save in the process, counted with callgrind, against the durable
#    reference: unlike the times, the same on a busy machine; and those of one load of each file
#    against the floor's;
#  - the peak memory that a load, a save after it and the split of a record add, for each hostile
#    shape, in multiples of the file's size;
#  - the processor time per MB of those at growing sizes, against the smallest size.
#   bench/ini/run.sh [--saves-only] [REPETITIONS]     (default 9)
# --saves-only measures the saves alone (times, system calls, instructions): no load, no shape.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
saves_only=false
if [[ ${1:-} == --saves-only ]]; then
  saves_only=true
  shift
fi
build=${ROOMLAYOUT_BENCH_BUILD:-$root/build-bench}
reps=${1:-9}
ext_dir=${EXT_DIR:-/tmp}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DROOMLAYOUT_BENCH=ON >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target ini_bench ini_shapes >/dev/null

echo "== $(uptime)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

bench() { # TMPDIR FILTER JSON
  TMPDIR=$1 "$build/bench/ini/ini_bench" --benchmark_filter="$2" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json --benchmark_min_time=0.2 >"$3" 2>/dev/null
}
$saves_only || bench "$ext_dir" 'BM_Load' "$out/load.json"
bench "$ext_dir" 'BM_SaveRoom|BM_SaveLastRoom' "$out/save-ext.json"
bench /dev/shm 'BM_SaveRoom' "$out/save-shm.json"

python3 - "$out" "$ext_dir" <<'PY'
import json, os, statistics, sys, collections
out, ext_dir = sys.argv[1], sys.argv[2]
def medians(name):
    runs = collections.defaultdict(list)
    for b in json.load(open(f"{out}/{name}.json"))["benchmarks"]:
        if b.get("run_type") == "iteration" and "error_occurred" not in b:
            unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            runs[b["run_name"]].append(b["real_time"] * unit)
    return {k: statistics.median(v) for k, v in runs.items()}
def line(what, ours, ref, refname):
    if ours is None or ref is None:
        print(f"{what}: n/a"); return
    print(f"{what}: TIniFile {ours:.3f} ms vs {refname} {ref:.3f} ms = {ours / ref:.2f}")
if os.path.exists(f"{out}/load.json"):  # not with --saves-only
    load = medians("load")
    for arg, label in (("0", "10 MB file of rooms"), ("1", "real-world corpus concatenated"), ("2", "1,000-room file")):
        ours = load.get(f"BM_LoadTIniFile/{arg}")
        line(f"load {label}", ours, load.get(f"BM_LoadFloor/{arg}"), "the file read and its line ends found")
for name, where in (("save-ext", ext_dir), ("save-shm", "/dev/shm")):
    m = medians(name)
    for arg, case in (("0", "first save"), ("1", "save over the file")):
        ours = m.get(f"BM_SaveRoomTIniFile/{arg}/real_time")
        line(f"{case} of a 40-tile room in {where}", ours,
             m.get(f"BM_SaveRoomGFileSetContents/{arg}/0/real_time"), "g_file_set_contents")
        line(f"{case} of a 40-tile room in {where}", ours,
             m.get(f"BM_SaveRoomGFileSetContents/{arg}/1/real_time"), "g_file_set_contents_full durable")
    if name == "save-ext":
        line(f"save of a 40-tile room as the last of 1,000 rooms in {where}", m.get("BM_SaveLastRoomTIniFile/real_time"),
             m.get("BM_SaveLastRoomGFileSetContents/real_time"), "g_file_set_contents_full durable")
PY

# The saves that --one-save makes, by name.
case_name() { # CASE
  case $1 in
    first) echo "first save of a 40-tile room" ;;
    over) echo "save over the file of a 40-tile room" ;;
    last) echo "save of a 40-tile room as the last of 1,000 rooms" ;;
  esac
}

# The system calls of one save, counted by strace between the two marks the bench makes around it.
if command -v strace >/dev/null; then
  count() { # WHO CASE
    TMPDIR=$ext_dir strace -f -qq -o "$out/trace" "$build/bench/ini/ini_bench" --one-save "$1" "$2"
    awk '/getppid/ { marks++; next } marks == 1 { calls++ } END { print calls + 0 }' "$out/trace"
  }
  for case in first over last; do
    what=$(case_name "$case")
    ours=$(count store "$case")
    for who in glib glib-durable; do
      ref=$(count "$who" "$case")
      name=$([[ $who == glib ]] && echo g_file_set_contents || echo "g_file_set_contents_full durable")
      awk -v w="$what" -v o="$ours" -v r="$ref" -v n="$name" \
        'BEGIN { printf "system calls of one %s: TIniFile %d vs %s %d = %.2f\n", w, o, n, r, o / r }'
    done
  done
else
  echo "system calls of one save: n/a (no strace)"
fi

# The instructions that one such save (or, below, one load) runs in the process (the kernel's work
# not counted), counted by callgrind in the function that makes it alone: the same figure on a busy
# machine.
instructions() { # MARK ARGUMENTS...: ini_bench ARGUMENTS, counted in the function MARK
  local mark=$1
  shift
  TMPDIR=$ext_dir valgrind --tool=callgrind --collect-atstart=no --toggle-collect="*$mark*" \
    --callgrind-out-file="$out/callgrind" "$build/bench/ini/ini_bench" "$@" >/dev/null 2>&1
  awk '/^summary:/ { print $2 }' "$out/callgrind"
}
if command -v valgrind >/dev/null; then
  for case in first over last; do
    what=$(case_name "$case")
    ours=$(instructions MarkedSave --one-save store "$case")
    ref=$(instructions MarkedSave --one-save glib-durable "$case")
    awk -v w="$what" -v o="$ours" -v r="$ref" \
      'BEGIN { printf "instructions of one %s: TIniFile %d vs g_file_set_contents_full durable %d = %.1f\n", w, o, r, o / r }'
  done
else
  echo "instructions of one save: n/a (no valgrind)"
fi

if $saves_only; then
  echo "== $(uptime)"
  exit 0
fi

# The instructions of one load, against the floor's.
if command -v valgrind >/dev/null; then
  for file in rooms corpus; do
    what=$([[ $file == rooms ]] && echo "the 10 MB file of rooms" || echo "the real-world corpus concatenated")
    ours=$(instructions MarkedLoad --one-load store "$file")
    ref=$(instructions MarkedLoad --one-load floor "$file")
    awk -v w="$what" -v o="$ours" -v r="$ref" \
      'BEGIN { printf "instructions of one load of %s: TIniFile %d vs the file read and its line ends found %d = %.2f\n", w, o, r, o / r }'
  done
else
  echo "instructions of one load: n/a (no valgrind)"
fi

shapes=(long-line equals-lines letter-lines letter-cr-lines header-lines comma-record random nuls rooms)
sizes=(8 16 32)
for shape in "${shapes[@]}"; do
  for mb in "${sizes[@]}"; do
    TMPDIR=$ext_dir "$build/bench/ini/ini_shapes" "$shape" "$mb"
  done
done >"$out/shapes.txt"
python3 - "$out/shapes.txt" "${sizes[0]}" "${sizes[-1]}" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    shape, mb, *fields = line.split()
    rows[(shape, int(mb))] = {k: float(v) for k, v in (f.split("=") for f in fields)}
small, big = int(sys.argv[2]), int(sys.argv[3])
shapes = sorted({s for s, _ in rows}, key=lambda s: list(rows).index((s, small)))
for shape in shapes:
    r = rows[(shape, big)]
    for work in ("load", "save", "split"):
        print(f"peak memory added by {work}, {shape} {big} MB: {r[work]:.2f} x file vs bound "
              f"{8 if work == 'split' else 4} x = {r[work] / (8 if work == 'split' else 4):.2f}")
for shape in shapes:
    for work in ("load", "save", "split"):
        a, b = rows[(shape, small)][f"{work}_ms_per_mb"], rows[(shape, big)][f"{work}_ms_per_mb"]
        print(f"processor time per MB of {work}, {shape}: {big} MB {b:.2f} ms/MB vs {small} MB {a:.2f} ms/MB = {b / a if a else float('nan'):.2f}")
PY
echo "== $(uptime)"
