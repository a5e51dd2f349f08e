#!/usr/bin/env bash
# Runs the README's test command as a contributor meets it on this machine: a fresh ordinary user
# without sudo, a clone of the committed HEAD in its home that it owns, and the settings a desktop
# user has: ~/.gtkrc-2.0 naming the Adwaita theme, ~/.config/gtk-3.0/settings.ini with a 20-point
# font, the locale tr_TR.UTF-8 (or LOCALE), and no session bus, so that with dbus-x11 installed the
# accessibility bridge has dbus-launch start one. The tests must pin what they rely on themselves.
#   scripts/test-as-user.sh [TEST_SH_OPTION...]      (default: --no-sanitizers --one-toolkit)
# Needs root, to add and remove the user, and everything that scripts/deps.sh test installs: the user
# cannot install anything, and deps.sh fails naming what is missing. At the end, however the run
# ended, what the user left running is stopped by its pids and the user and its home are removed;
# a cleanup that fails fails the run. A user that a killed run left behind goes at the next run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $(id -u) -eq 0 ]] || { echo "$0: needs root, to add and remove a user" >&2; exit 1; }
options=("$@")
[[ ${#options[@]} -gt 0 ]] || options=(--no-sanitizers --one-toolkit)
locale=${LOCALE:-tr_TR.UTF-8}
grep -qix "${locale/UTF-8/utf8}" <<<"$(locale -a)" ||
  { echo "$0: the locale $locale is not generated (scripts/deps.sh test makes tr_TR and de_DE)" >&2; exit 1; }
prefix=roomlayout-test-

# Stops what USER runs, by its pids, and removes the user with its home; false if it is still there.
remove_user() {
  local user=$1 pids
  mapfile -t pids < <(pgrep -u "$user" || true)
  if [[ ${#pids[@]} -gt 0 ]]; then
    echo "$0: stopping what $user left running:" $(ps -o pid=,comm= -p "$(IFS=,; echo "${pids[*]}")") >&2
    kill "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 100); do # of 0.1 s
      pgrep -u "$user" >/dev/null || break
      sleep 0.1
    done
    mapfile -t pids < <(pgrep -u "$user" || true)
    [[ ${#pids[@]} -eq 0 ]] || kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  userdel --remove "$user" 2>/dev/null || true
  ! getent passwd "$user" >/dev/null
}

# Users of runs that were killed before their cleanup: the pid in the name no longer runs.
while IFS=: read -r name _; do
  if [[ $name == "$prefix"* ]] && ! kill -0 "${name#"$prefix"}" 2>/dev/null; then
    remove_user "$name" || { echo "$0: cannot remove the stale user $name" >&2; exit 1; }
  fi
done < <(getent passwd)

user=$prefix$$
useradd --create-home --shell /bin/bash --user-group "$user"
cleanup() {
  local status=$?
  trap - EXIT
  if ! remove_user "$user"; then
    echo "$0: FAILED to remove the user $user and its home" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
echo "$0: the test command as the new user $user (uid $(id -u "$user")), in the locale $locale"

home=$(getent passwd "$user" | cut -d: -f6)
git clone --quiet --no-hardlinks "$root" "$home/roomlayout"
mkdir -p "$home/.config/gtk-3.0"
echo 'gtk-theme-name = "Adwaita"' >"$home/.gtkrc-2.0"
printf '[Settings]\ngtk-font-name = Sans 20\n' >"$home/.config/gtk-3.0/settings.ini"
chown -R "$user:$user" "$home"

# A login shell of the user's own: its HOME and PATH, and no session bus of the caller's.
status=0
runuser --login "$user" -c "cd ~/roomlayout && LANG=$locale LC_ALL=$locale scripts/test.sh ${options[*]@Q}" ||
  status=$?
[[ $status -eq 0 ]] || echo "$0: FAILED: scripts/test.sh ${options[*]} as the user $user exited with $status" >&2
exit "$status"
