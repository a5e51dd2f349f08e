#!/usr/bin/env bash
# Runs the unit tests and the in-process window tests under valgrind memcheck, the window tests on
# an Xvfb display of their own, and fails on any memory error or any definite or indirect leak that
# tests/valgrind.supp does not explain. Builds build/ first. Takes a few minutes.
#   scripts/valgrind.sh            # every suite
#   scripts/valgrind.sh gui_test   # the suites named
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
logs=$build/valgrind
"$root/scripts/deps.sh" test
cmake -S "$root" -B "$build" -DROOMLAYOUT_WERROR=ON >/dev/null
cmake --build "$build" -j"${JOBS:-2}"
mkdir -p "$logs"
rm -f "$logs"/*.log

# Memory figures mean nothing under valgrind, and the writer killed 200 times takes minutes there.
declare -A suites=(
  [text_test]="$build/tests/unit/text_test"
  [base_test]="$build/tests/unit/base_test"
  [report_test]="$build/tests/unit/report_test"
  [classes_test]="$build/tests/unit/classes_test"
  [ini_test]="$build/tests/ini/ini_test --gtest_filter=-*LoadingMemory*:CrashSafety.*"
  [fault_test]="$build/tests/faults/fault_test"
  [gui_test]="$build/tests/gui/gui_test"
)
names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(text_test base_test report_test classes_test ini_test fault_test gui_test)

failed=()
for name in "${names[@]}"; do
  [[ -n ${suites[$name]:-} ]] || { echo "no such suite: $name" >&2; exit 2; }
  echo "== valgrind $name"
  status=0
  # shellcheck disable=SC2086
  "$root/tests/xvfb-run.sh" --wm valgrind --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --suppressions="$root/tests/valgrind.supp" --num-callers=40 --track-origins=yes \
    --log-file="$logs/$name.%p.log" ${suites[$name]} >"$logs/$name.out" 2>&1 || status=$?
  tail -n 3 "$logs/$name.out"
  # Forked children (death tests, lock holders) write logs of their own: every one must be clean.
  if [[ $status -ne 0 ]] || grep -lq 'ERROR SUMMARY: [1-9]' "$logs/$name".*.log; then
    grep -h -A40 'ERROR SUMMARY: [1-9]\|^==[0-9]*== [A-Z]' "$logs/$name".*.log | head -n 120 || true
    failed+=("$name")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "valgrind found errors in: ${failed[*]} (logs in $logs/)" >&2
  exit 1
fi
echo "== valgrind: no errors and no leaks in ${names[*]}"
