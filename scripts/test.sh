#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test headless, in steps:
#   plain           build/: the unit tests, the in-process window tests and the end-to-end tests (each
#                   on an Xvfb display of its own, with openbox)
#   gtk3            build-gtk3/: every test that opens a window, again on GTK 3 (see below)
#   sanitizers      build-asan/: the unit and window tests under AddressSanitizer and UBSan
#   sanitizers-gtk3 build-asan-gtk3/: the window tests under both, on GTK 3
#   fuzzing         each fuzz target for 20 s under both (fuzz/run.sh, in build-fuzz/)
# and, with --debian-qa, Debian's own QA of the package that the plain suite built. Every step runs
# whatever became of the others, and the run ends with one line per step, saying how it ended: passed,
# which tests failed, or that its build failed. It fails when any step failed.
#   scripts/test.sh [--no-sanitizers | --sanitizers-only] [--one-toolkit] [--skip=STEP,...]
#                   [--debian-qa[=CHECK,...]]
# --no-sanitizers leaves out the sanitizers and the fuzzing; --sanitizers-only runs them alone,
# without the plain suite (CI runs the two halves side by side). --one-toolkit leaves out the second
# toolkit's steps (gtk3, sanitizers-gtk3); --skip leaves out the steps named. CI leaves out on each
# release what another place runs (.ci/run says which).
# --debian-qa runs Debian's own QA of the package after the plain suite (scripts/debian-qa.sh,
# docs/debian-qa.md): every check, or those named (lintian, blhc, reprotest, autopkgtest, piuparts).
#
# Two toolkits: build/ is configured as a user's build is (ROOMLAYOUT_GTK=auto: GTK 2 where it is
# installed, else GTK 3). Where that chose GTK 2 and GTK 3 is installed too (scripts/deps.sh test
# installs both where the release has GTK 2), a second tree build-gtk3/ is configured on GTK 3
# and runs every test that opens a window (labels gui and e2e); the tests that do not touch the
# toolkit (the INI store, the package, the documents) ran in build/ already, so that tree builds only
# what the window tests run (the target window_tests). Under the sanitizers likewise: the unit and
# window tests in the default tree, the window tests again on GTK 3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
steps=(plain gtk3 sanitizers sanitizers-gtk3 fuzzing)
declare -A skip=()
debian_qa=no
qa_checks=()
usage() {
  echo "usage: $0 [--no-sanitizers | --sanitizers-only] [--one-toolkit] [--skip=STEP,...] [--debian-qa[=CHECK,...]]" >&2
  echo "  STEP: ${steps[*]}" >&2
  exit 2
}
for arg in "$@"; do
  case $arg in
    --no-sanitizers) skip[sanitizers]=1 skip[sanitizers-gtk3]=1 skip[fuzzing]=1 ;;
    --sanitizers-only) skip[plain]=1 skip[gtk3]=1 ;;
    --one-toolkit) skip[gtk3]=1 skip[sanitizers-gtk3]=1 ;;
    --skip=*)
      IFS=, read -r -a named <<<"${arg#--skip=}"
      for s in "${named[@]}"; do
        [[ " ${steps[*]} " == *" $s "* ]] || usage
        skip[$s]=1
      done
      ;;
    --debian-qa) debian_qa=yes ;;
    --debian-qa=*) debian_qa=yes qa_checks=(--only "${arg#--debian-qa=}") ;;
    *) usage ;;
  esac
done
[[ ${#skip[@]} -lt ${#steps[@]} ]] || usage
# Each part's heading says when it started, in seconds from the start of the run.
started=$SECONDS
part() { echo "== $* (at $((SECONDS - started)) s)"; }
"$root/scripts/deps.sh" test

# The toolkits: auto picks GTK 2 wherever its development files are installed; the second toolkit's
# steps exist where GTK 3 is installed beside it.
toolkit=3
pkg-config --exists gtk+-2.0 && toolkit=2
second_gtk3=no
if [[ $toolkit == 2 ]] && pkg-config --exists gtk+-3.0; then
  second_gtk3=yes
fi

# How each step ended, one line each, and how many failed.
summary=()
failures=0
# What went wrong in the step that runs, for its line.
outcome=

# The tests of the last ctest run in BUILD that failed: "N failed (NAME, ...)".
failed_tests() {
  local log=$1/Testing/Temporary/LastTestsFailed.log names shown
  if [[ ! -s $log ]]; then
    echo "ctest failed"
    return
  fi
  mapfile -t names < <(cut -d: -f2- "$log")
  printf -v shown '%s, ' "${names[@]:0:5}"
  shown=${shown%, }
  [[ ${#names[@]} -le 5 ]] || shown+=", and $((${#names[@]} - 5)) more"
  echo "${#names[@]} failed ($shown)"
}

# Configures BUILD, builds TARGET and runs the tests of LABELS there (all of them when LABELS is
# empty); on a failure $outcome says which part failed. BUILD TARGET LABELS CMAKE_OPTION...
tree() {
  local build=$1 target=$2 labels=$3
  shift 3
  if ! cmake -S "$root" -B "$build" -DROOMLAYOUT_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null; then
    outcome="cmake failed"
    return 1
  fi
  if ! cmake --build "$build" -j"$jobs" --target "$target"; then
    outcome="the build failed"
    return 1
  fi
  # ctest writes this list only when a test fails; one from an earlier run would name the wrong tests.
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  if ! ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" ${labels:+-L "$labels"}; then
    outcome=$(failed_tests "$build")
    return 1
  fi
}

# GLib before 2.76 (Debian 12) hands GObjects out of blocks of its slice allocator, which stay
# reachable in its caches: LeakSanitizer would not see a widget or a layout that the program never
# frees. G_SLICE=always-malloc gives each object a block of its own, as later GLib always does.
sanitized() { # BUILD LABELS TARGET CMAKE_OPTION...
  local build=$1 labels=$2 target=$3
  shift 3
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" G_SLICE=always-malloc \
    tree "$build" "$target" "$labels" -DCMAKE_BUILD_TYPE=Debug -DROOMLAYOUT_SANITIZE=ON -DROOMLAYOUT_BENCH=OFF "$@"
}

# Runs one step, and notes how it ended. NAME HEADING COMMAND...: NAME is the step's line in the
# summary, HEADING what its heading adds.
step() {
  local name=$1 heading=$2
  shift 2
  part "$name: $heading"
  local begun=$SECONDS
  outcome=
  if "$@"; then
    summary+=("$name: passed, in $((SECONDS - begun)) s")
    return 0
  fi
  summary+=("$name: ${outcome:-failed}: see above (after $((SECONDS - begun)) s)")
  failures=$((failures + 1))
  return 1
}
left_out() { summary+=("$1: left out"); }
# Runs a step unless --skip named it: KEY, then what step takes.
optional_step() {
  local key=$1
  shift
  if [[ -n ${skip[$key]:-} ]]; then left_out "$1"; else step "$@" || true; fi
}

plain_tree() { tree "$root/build" all '' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMLAYOUT_BENCH=ON; }
debian_qa() { "$root/scripts/debian-qa.sh" --packages "$root/build/debian-package" "${qa_checks[@]}"; }
gtk3_tree() {
  tree "$root/build-gtk3" window_tests 'gui|e2e' -DROOMLAYOUT_GTK=3 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMLAYOUT_BENCH=ON
}
fuzzing() { JOBS=$jobs "$root/fuzz/run.sh" 20; }

if [[ -z ${skip[plain]:-} ]]; then
  if step "plain suite on GTK $toolkit (build/)" "build and run every test" plain_tree; then
    [[ $debian_qa == no ]] || step "Debian's QA" "the checks of the package that the plain suite built" debian_qa || true
  else
    [[ $debian_qa == no ]] || summary+=("Debian's QA: not run, as the plain suite failed (it checks the package that suite builds)")
  fi
else
  left_out "plain suite on GTK $toolkit (build/)"
  [[ $debian_qa == no ]] || left_out "Debian's QA"
fi
if [[ $second_gtk3 == yes ]]; then
  optional_step gtk3 "window tests on GTK 3 (build-gtk3/)" "build on GTK 3 and test every window again" gtk3_tree
fi
optional_step sanitizers "sanitizers on GTK $toolkit (build-asan/)" \
  "the unit and window tests under AddressSanitizer and UBSan" sanitized "$root/build-asan" 'unit|gui' all
if [[ $second_gtk3 == yes ]]; then
  optional_step sanitizers-gtk3 "sanitizers on GTK 3 (build-asan-gtk3/)" \
    "build on GTK 3 and test the windows under AddressSanitizer and UBSan" \
    sanitized "$root/build-asan-gtk3" gui window_tests -DROOMLAYOUT_GTK=3
fi
optional_step fuzzing "fuzzing (build-fuzz/)" "each target for 20 s under AddressSanitizer and UBSan" fuzzing

part "How each step ended"
printf '%s\n' "${summary[@]}"
[[ $failures -eq 0 ]]
