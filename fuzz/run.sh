#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan and UBSan (in build-fuzz/) and runs them, as
# many at a time as JOBS (default 2), each in one process:
#   fuzz/run.sh [SECONDS]                  each target for SECONDS (default 30)
#   fuzz/run.sh --runs N [TARGET...]       each target (or those named) for N executions
#   fuzz/run.sh SECONDS TARGET...          only the targets named (intconv, inifile, inifile_cache,
#                                          commatext)
# Each target starts from its seeds in fuzz/corpus/<target>/ (the INI store's real-world files of
# tests/ini/corpus/ too) and grows a working corpus in build-fuzz/corpus/<target>/, which is not
# part of the repository. Reproducers of earlier findings in fuzz/crashes/<target>/ run first.
# A crash, a sanitizer report, a broken invariant, a leak or a hang (60 s on one input) fails the
# script; the input that did it is left in build-fuzz/artifacts/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ROOMLAYOUT_FUZZ_BUILD:-$root/build-fuzz}
jobs=${JOBS:-2}

limit=(-max_total_time=30)
if [[ ${1:-} == --runs ]]; then
  limit=(-runs="$2")
  shift 2
elif [[ $# -gt 0 ]]; then
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(intconv inifile inifile_cache commatext)

declare -A max_len=([intconv]=300 [inifile]=512 [inifile_cache]=512 [commatext]=1024)
declare -A dict=([inifile_cache]=inifile)
declare -A extra_seeds=([inifile]="$root/tests/ini/corpus" [inifile_cache]="$root/tests/ini/corpus")

echo "== Build the fuzz targets (clang, ASan, UBSan)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMLAYOUT_FUZZ=ON \
  -DBUILD_TESTING=OFF -DROOMLAYOUT_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its earlier findings, then the fuzzing. What it prints goes to $build/fuzz_TARGET.out;
# the status, 0 when nothing was found, to $build/fuzz_TARGET.status.
fuzz_one() {
  local t=$1 status=0
  local exe=$build/fuzz/fuzz_$t corpus=$build/corpus/$t artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  local common=(-max_len="${max_len[$t]}" -timeout=60 -dict="$root/fuzz/${dict[$t]:-$t}.dict" -artifact_prefix="$artifacts/")
  local seeds=("$root/fuzz/corpus/$t")
  [[ -n ${extra_seeds[$t]:-} ]] && seeds+=("${extra_seeds[$t]}")
  {
    if compgen -G "$root/fuzz/crashes/$t/*" >/dev/null; then
      echo "== fuzz_$t: earlier findings"
      "$exe" "${common[@]}" "$root/fuzz/crashes/$t/"* || status=$?
    fi
    if [[ $status -eq 0 ]]; then
      echo "== fuzz_$t: ${limit[*]}"
      "$exe" "${common[@]}" "${limit[@]}" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$build/fuzz_$t.log" 2>&1 ||
        status=$?
      grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|INFO: seed corpus|Done )' "$build/fuzz_$t.log" || true
      [[ $status -eq 0 ]] || tail -n 60 "$build/fuzz_$t.log"
    fi
    [[ $status -eq 0 ]] || echo "fuzz_$t FAILED (status $status); the input is in $artifacts/"
  } >"$build/fuzz_$t.out" 2>&1
  echo "$status" >"$build/fuzz_$t.status"
}

for t in "${targets[@]}"; do
  [[ -n ${max_len[$t]:-} ]] || { echo "no such fuzz target: $t" >&2; exit 2; }
done
# Up to $jobs targets at a time, each on one core; their reports follow in the order of the targets.
for t in "${targets[@]}"; do
  rm -f "$build/fuzz_$t.status"
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do
    wait -n || true
  done
  fuzz_one "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  cat "$build/fuzz_$t.out"
  [[ $(cat "$build/fuzz_$t.status" 2>/dev/null) == 0 ]] || failed=1
done
if [[ $failed -ne 0 ]]; then
  echo "Fuzzing found something: see above" >&2
  exit 1
fi
echo "== Fuzzing found nothing"
