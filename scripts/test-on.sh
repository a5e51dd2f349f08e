#!/usr/bin/env bash
# Runs the README's test command on a fresh Debian release, as a new user would meet it: makes a
# fresh minimal root of RELEASE with debootstrap (from the mirror of this machine's apt sources),
# clones the committed HEAD of this checkout into it and runs scripts/test.sh there, which installs
# everything it needs by itself. Needs root (it asks sudo for it otherwise) and a Debian host.
#
#   scripts/test-on.sh [--user] [--keep] [--without-gtk2] [--screenshot FILE] RELEASE [TEST_SH_OPTION...]
#
# RELEASE is a Debian code name that debootstrap knows: bookworm (12), trixie (13), sid (unstable).
#   --user          runs the test command as a user of the root with sudo rights instead of as root
#   --keep          keeps the root afterwards (its path is printed); it is removed otherwise
#   --without-gtk2  makes GTK 2 uninstallable in the root before anything is installed there (an
#                   apt preferences file), as on a release that has removed it (Debian 14 on):
#                   everything then builds and runs on GTK 3
#   --screenshot FILE  runs the README's other command instead, scripts/start.sh, on an Xvfb display
#                   with openbox (the only packages installed before it), and writes a PNG of the
#                   screen to FILE once the window shows
# Options after RELEASE go to scripts/test.sh (e.g. --no-sanitizers).
#
# Roots are made under $ROOMLAYOUT_ROOTS (default /var/tmp/roomlayout-roots). Everything mounted in
# a root (/proc, /sys, a /dev of its own with /dev/pts and /dev/shm) is mounted in a mount namespace
# of this script's own, so no mount is ever visible outside it, and is unmounted in reverse order
# on every exit, a failed test or an interrupt included. No mount of the host's /dev is made.
set -euo pipefail
# The whole script is one function, read before any of it runs: editing the file during a run
# (say, in the checkout under test) cannot change what a running copy does next.
main() {

  usage() {
    echo "usage: $0 [--user] [--keep] [--without-gtk2] [--screenshot FILE] RELEASE [TEST_SH_OPTION...]" >&2
    exit 2
  }

  # -- inside the private mount namespace: mount, run, unmount ------------------------------------
  if [[ ${1:-} == --in-namespace ]]; then
    shift
    target=$1 mode=$2
    shift 2
    mounted=()
    # Sends SIGNAL to every process whose root is the root (tests may leave a display or a bus).
    signal_root() {
      local proc
      for proc in /proc/[0-9]*; do
        if [[ ${proc#/proc/} != "$$" && $(readlink "$proc/root" 2>/dev/null) == "$target" ]]; then
          kill "-$1" "${proc#/proc/}" 2>/dev/null || true
        fi
      done
    }
    unmount_all() {
      local status=$? i
      trap - EXIT INT TERM
      # Processes still running inside would keep the mounts busy.
      signal_root TERM
      sleep 1
      signal_root KILL
      for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" || echo "cannot unmount ${mounted[i]}" >&2
      done
      exit "$status"
    }
    trap unmount_all EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mount_in() { # TYPE SOURCE PATH OPTIONS
      mkdir -p "$target$3"
      mount -t "$1" -o "$4" "$2" "$target$3"
      mounted+=("$target$3")
    }
    mount_in proc proc /proc nosuid,nodev,noexec
    mount_in sysfs sysfs /sys nosuid,nodev,noexec,ro
    # A /dev of the root's own: the usual character devices, a private pseudo-terminal instance and
    # shared memory, nothing of the host's disks.
    mount_in tmpfs dev /dev nosuid,mode=0755,size=64k
    mknod -m 666 "$target/dev/null" c 1 3
    mknod -m 666 "$target/dev/zero" c 1 5
    mknod -m 666 "$target/dev/full" c 1 7
    mknod -m 666 "$target/dev/random" c 1 8
    mknod -m 666 "$target/dev/urandom" c 1 9
    mknod -m 666 "$target/dev/tty" c 5 0
    ln -s /proc/self/fd "$target/dev/fd"
    ln -s /proc/self/fd/0 "$target/dev/stdin"
    ln -s /proc/self/fd/1 "$target/dev/stdout"
    ln -s /proc/self/fd/2 "$target/dev/stderr"
    ln -s pts/ptmx "$target/dev/ptmx"
    mount_in devpts devpts /dev/pts newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec
    mount_in tmpfs shm /dev/shm nosuid,nodev,mode=1777

    inside() { chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
    # Each step runs in the background and is waited for, so that a signal ends the wait at once
    # and the trap above stops what runs in the root and unmounts.
    if [[ $mode == root ]]; then
      inside bash -c 'cd /root/roomlayout && exec scripts/test.sh "$@"' test.sh "$@" &
      wait $!
    elif [[ $mode == screenshot ]]; then
      # A display to start the program on, and the tools to see it: the rest is start.sh's to install.
      cat >"$target/root/screenshot.sh" <<'SCREENSHOT'
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq && apt-get install -y -qq --no-install-recommends xvfb openbox x11-utils xdotool imagemagick >/dev/null
cd /root/roomlayout
tests/xvfb-run.sh --wm bash -c '
  scripts/start.sh &
  program=$!
  until xdotool search --onlyvisible --name "^Form1\$" >/dev/null; do
    kill -0 $program 2>/dev/null || { echo "scripts/start.sh ended before its window showed" >&2; exit 1; }
    sleep 1
  done
  sleep 2 # its first paint
  import -window root /root/screenshot.png
  kill $program'
SCREENSHOT
      inside bash -e /root/screenshot.sh &
      wait $!
    else
      # A user as a person sets one up on a fresh system: sudo installed, the user in its group.
      inside bash -c 'export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo >/dev/null
        useradd --create-home --shell /bin/bash --groups sudo tester
        echo "tester ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/tester
        mv /root/roomlayout /home/tester/roomlayout && chown -R tester:tester /home/tester/roomlayout' &
      wait $!
      inside runuser -u tester -- /usr/bin/env HOME=/home/tester USER=tester LOGNAME=tester \
        bash -c 'cd ~/roomlayout && exec scripts/test.sh "$@"' test.sh "$@" &
      wait $!
    fi
    exit 0
  fi

  # -- on the host: make the root, clone, run the above in a namespace, clean up -------------------
  if [[ $(id -u) -ne 0 ]]; then
    exec sudo -- "$0" "$@"
  fi
  mode=root keep=no gtk2=yes screenshot=
  while [[ ${1:-} == --* ]]; do
    case $1 in
      --user) mode=user ;;
      --keep) keep=yes ;;
      --without-gtk2) gtk2=no ;;
      --screenshot) [[ $# -ge 2 ]] || usage; mode=screenshot screenshot=$(realpath "$2"); shift ;;
      *) usage ;;
    esac
    shift
  done
  [[ $# -ge 1 ]] || usage
  release=$1
  shift

  repo=$(cd "$(dirname "$0")/.." && pwd)
  "$repo/scripts/deps.sh" roots
  commit=$(git -C "$repo" rev-parse HEAD)
  if [[ -n $(git -C "$repo" status --porcelain --untracked-files=no) ]]; then
    echo "note: the checkout has uncommitted changes; only the commit $commit is tested" >&2
  fi

  # The mirror this machine's apt takes its release from (not its security suite).
  mirror=${MIRROR:-$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
    awk '$1 !~ /-security$/ { print $2; exit }')}
  [[ -n $mirror ]] || { echo "no Debian mirror found in this machine's apt sources" >&2; exit 1; }

  base=${ROOMLAYOUT_ROOTS:-/var/tmp/roomlayout-roots}
  mkdir -p "$base"
  target=$(mktemp -d "$base/$release.XXXXXX")
  chmod 755 "$target" # the root's / as on any system (mktemp makes it 0700, which locks users out)
  started=$(date +%s)
  child=
  finish() {
    local status=$? elapsed
    trap - EXIT INT TERM
    # An interrupted run: the namespace stops what runs in the root and unmounts before it ends.
    if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
      kill -TERM "$child" 2>/dev/null || true
      wait "$child" 2>/dev/null || true
    fi
    elapsed=$(( $(date +%s) - started ))
    # The mounts lived in the namespace only; still, nothing is removed while anything is mounted.
    if grep -qF " $target/" /proc/self/mountinfo; then
      echo "something is still mounted in $target: it is kept" >&2
    elif [[ $keep == no ]]; then
      rm -rf --one-file-system "$target"
    else
      echo "the root is kept in $target"
    fi
    if [[ $status -eq 0 ]]; then
      echo "== Debian $release ($mode$([[ $gtk2 == yes ]] || echo ', without GTK 2')): $([[ $mode == screenshot ]] && echo 'the window showed' || echo 'all tests passed'), in $((elapsed / 60)) min $((elapsed % 60)) s"
    else
      echo "== Debian $release ($mode$([[ $gtk2 == yes ]] || echo ', without GTK 2')): FAILED (status $status) after $((elapsed / 60)) min $((elapsed % 60)) s" >&2
    fi
    exit "$status"
  }
  trap finish EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  echo "== A fresh minimal root of Debian $release from $mirror in $target"
  if ! debootstrap --variant=minbase "$release" "$target" "$mirror" >"$target.debootstrap.log" 2>&1; then
    tail -n 20 "$target.debootstrap.log" >&2
    rm -f "$target.debootstrap.log"
    exit 1
  fi
  rm -f "$target.debootstrap.log"

  # apt refuses an archive whose Release file is past its Valid-Until date. A mirror that holds a
  # frozen copy of the archive (unstable's Release is valid for a week only) would end the run there,
  # though its packages are as signed; such a root is told not to check the date.
  for release_file in "$target"/var/lib/apt/lists/*_Release; do
    valid_until=$(sed -n 's/^Valid-Until: //p' "$release_file")
    if [[ -n $valid_until && $(date -d "$valid_until" +%s) -lt $(date +%s) ]]; then
      echo "note: the mirror's $release Release file expired on $valid_until; apt in the root does not check it"
      printf '%s\n' \
        "// This root's mirror holds a Release file past its Valid-Until date ($valid_until); the" \
        "// packages are still checked against its signature. Written by roomlayout's scripts/test-on.sh." \
        'Acquire::Check-Valid-Until "false";' >"$target/etc/apt/apt.conf.d/99roomlayout-expired-release"
    fi
  done

  # A release without GTK 2: no package of GTK 2, of its accessibility modules or of its theme
  # engines can be installed, whatever depends on it.
  if [[ $gtk2 == no ]]; then
    echo "== GTK 2 made uninstallable in the root (/etc/apt/preferences.d/no-gtk2)"
    printf '%s\n' \
      "# This root stands for a Debian release that has removed GTK 2 (Debian 14 on)." \
      "# Written by roomlayout's scripts/test-on.sh --without-gtk2." \
      'Package: libgtk2.0* libgail* gtk2-engines* libatk-adaptor' \
      'Pin: release *' \
      'Pin-Priority: -1' >"$target/etc/apt/preferences.d/no-gtk2"
  fi

  # The root is thrown away after the run: dpkg need not flush every file it unpacks to the disk,
  # which on a busy machine makes installing the test packages take minutes longer.
  echo force-unsafe-io >"$target/etc/dpkg/dpkg.cfg.d/roomlayout-unsafe-io"

  echo "== A fresh clone of $commit"
  git clone --quiet --no-hardlinks "$repo" "$target/root/roomlayout"
  git -C "$target/root/roomlayout" checkout --quiet --detach "$commit"

  if [[ $mode == screenshot ]]; then
    echo "== scripts/start.sh on Debian $release, as root"
  else
    echo "== scripts/test.sh $* on Debian $release, as $mode"
  fi
  unshare --mount --propagation private -- "$0" --in-namespace "$target" "$mode" "$@" &
  child=$!
  wait "$child"
  if [[ $mode == screenshot ]]; then
    cp "$target/root/screenshot.png" "$screenshot"
    echo "== The window started by scripts/start.sh: $screenshot"
  fi
}

main "$@"; exit
