#!/usr/bin/env bash
# Where the resident memory of a started program lies: for each program given, started on an Xvfb
# display of its own with openbox, the resident kilobytes of every file it maps (from
# /proc/PID/smaps, half a second after its window "Form1" is mapped, after one start that is not
# measured), and the total. The files
# that only some of the programs map come first; each program's own file is "[the program itself]".
#   bench/startup/resident.sh PROGRAM...
# With no program: the bare window and roomlayout of the build tree (BUILD_DIR, default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
if [[ $# -eq 0 ]]; then
  cmake --build "$build" -j2 --target roomlayout bare_window >/dev/null
  set -- "$build/bench/startup/bare_window" "$build/roomlayout"
fi
programs=()
for program in "$@"; do
  [[ -x $program ]] || { echo "resident.sh: $program is no program" >&2; exit 2; }
  programs+=("$(realpath "$program")")
done
set -- "${programs[@]}"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$root/tests/xvfb-run.sh" --wm -- bash -c '
  out=$1; shift
  # GTK 3 probes the server'"'"'s GL visuals in the first client of a display, loading Mesa (tens of
  # MB), and leaves what it found on the root window for later clients: a start that is not
  # measured comes first, so that each program is measured as every later start on a display is.
  "$1" & pid=$!
  xdotool search --sync --onlyvisible --name "^Form1\$" >/dev/null
  kill $pid; wait $pid 2>/dev/null || true
  i=0
  for program in "$@"; do
    "$program" & pid=$!
    xdotool search --sync --onlyvisible --name "^Form1\$" >/dev/null
    sleep 0.5
    awk "/^[0-9a-f]+-/ { file = \$6 == \"\" ? \"[anonymous]\" : \$6 } /^Rss:/ { kb[file] += \$2 }
         END { for (f in kb) print kb[f], f }" /proc/$pid/smaps >"$out/$i"
    kill $pid; wait $pid 2>/dev/null || true
    i=$((i + 1))
  done' resident "$out" "$@"

python3 - "$out" "$@" <<'PY'
import os, sys
out, programs = sys.argv[1], sys.argv[2:]
names = [os.path.basename(p) for p in programs]
tables = []
for i, program in enumerate(programs):
    rows = {}
    for line in open(os.path.join(out, str(i))):
        kb, name = line.rstrip("\n").split(" ", 1)
        rows["[the program itself]" if name == program else name] = int(kb)
    tables.append(rows)
files = sorted(set().union(*tables), key=lambda f: (all(f in t for t in tables), -max(t.get(f, 0) for t in tables)))
print("resident KiB".ljust(60) + "".join(n[:16].rjust(18) for n in names))
for f in files:
    print(f[-58:].ljust(60) + "".join(str(t.get(f, "-")).rjust(18) for t in tables))
print("total".ljust(60) + "".join(str(sum(t.values())).rjust(18) for t in tables))
PY
