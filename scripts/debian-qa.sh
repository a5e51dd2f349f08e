#!/usr/bin/env bash
# Runs on the Debian package the checks that Debian's own QA runs, on the release this system is:
#   lintian      the source and binary packages, pedantic, every error, warning and info tag fails
#   blhc         the build log: every compiler and linker call with Debian's hardening flags
#   reprotest    a second build in a varied environment gives byte-identical .debs
#   autopkgtest  the tests in debian/tests/, run against the installed package
#   piuparts     install, purge, and upgrade from the previous version leave nothing behind
# Prints PASS or FAIL for each and exits non-zero if any failed. Run as root on Debian 12, 13 or
# unstable, on a machine or in a root of scripts/test-on.sh.
#
#   scripts/debian-qa.sh [--keep] [--only CHECK[,CHECK...]] [--packages DIR]
#
#   --keep      keeps the scratch directory with the packages, the build log and each check's log
#   --only      runs only the checks named (lintian, blhc, reprotest, autopkgtest, piuparts)
#   --packages  checks the packages and build log in DIR (the package test leaves them in
#               build/debian-package/) instead of building them again
#
# The package is built once, from a copy of the checkout's files that git knows; every check works
# on that build. piuparts and, outside a chroot, autopkgtest need a minimal root of this release: it
# is made once with debootstrap, from the mirror of this system's apt sources, and kept as a tarball
# in $ROOMLAYOUT_QA_CACHE (default /var/cache/roomlayout-qa) for later runs.
set -euo pipefail
# The whole script is one function, read before any of it runs: editing the file during a run
# cannot change what a running copy does next.
main() {

usage() {
  echo "usage: $0 [--keep] [--only CHECK[,CHECK...]] [--packages DIR]" >&2
  exit 2
}

args=("$@")
keep=no
packages=
checks=(lintian blhc reprotest autopkgtest piuparts)
while [[ $# -gt 0 ]]; do
  case $1 in
    --keep) keep=yes ;;
    --only) [[ $# -ge 2 ]] || usage; IFS=, read -r -a checks <<<"$2"; shift ;;
    --packages) [[ $# -ge 2 ]] || usage; packages=$(realpath "$2"); shift ;;
    *) usage ;;
  esac
  shift
done
for check in "${checks[@]}"; do
  [[ $check =~ ^(lintian|blhc|reprotest|autopkgtest|piuparts)$ ]] || usage
done
# piuparts and autopkgtest make roots and install packages: root it is, through sudo if need be.
if [[ $(id -u) -ne 0 ]]; then
  exec sudo -- "$0" "${args[@]}"
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
"$repo/scripts/deps.sh" qa
# The package's Build-Depends, as debian/control names them (the build checks them too).
if ! (cd "$repo" && dpkg-checkbuilddeps) 2>/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq "$repo" >/dev/null
fi

# The release and the mirror this system's apt takes it from (not its security or updates suite),
# as test-on.sh finds them. The release is the suite of the apt sources: unstable's os-release
# names the next release's code name (forky), its sources say sid.
read -r release mirror < <(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
  awk '$1 !~ /-(security|updates|backports)$/ { print; exit }') || true
mirror=${MIRROR:-$mirror}
[[ -n $release ]] || { echo "$0: cannot tell which Debian release this is" >&2; exit 1; }
[[ -n $mirror ]] || { echo "$0: no Debian mirror found in this system's apt sources" >&2; exit 1; }
# A chroot can make no user or UTS namespace: autopkgtest then runs on this root itself, and
# reprotest leaves out the variations that need one (see run_reprotest).
in_chroot=no
if ischroot; then in_chroot=yes; fi

work=$(mktemp -d /var/tmp/roomlayout-qa.XXXXXX)
chmod 755 "$work"
cleanup() {
  if [[ $keep == yes ]]; then echo "kept: $work"; else rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT

declare -A result=()
step() { # NAME: a check's heading, with the time it starts
  echo "== $1 ($(date -u +%H:%M:%S))"
}

# -- the build -----------------------------------------------------------------------------------
version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
src="$work/build/roomlayout-$version"
buildlog="$work/build/roomlayout_${version}_$arch.build"
mkdir -p "$work/build"
if [[ -n $packages ]]; then
  # The package test's build of the same files: the packages, the .changes and the build's log.
  [[ -f $packages/roomlayout_${version}_$arch.changes && -f $packages/${buildlog##*/} ]] ||
    { echo "$0: no packages of roomlayout $version with their build log in $packages" >&2; exit 1; }
  cp -p "$packages"/* "$work/build/"
  (cd "$work/build" && dpkg-source --no-check -x "roomlayout_$version.dsc" "$src" >/dev/null)
  echo "== The packages built by the package test in $packages"
else
  # The files git knows or would add; a tracked file deleted in the checkout is left out.
  mkdir -p "$src"
  (
    cd "$repo"
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' path; do
      if [[ -f $path ]]; then cp --parents -p -t "$src" -- "$path"; fi
    done
  )
  step "Build of roomlayout $version on Debian $release ($(cat /etc/debian_version))"
  build_started=$(date +%s)
  if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc) >"$buildlog" 2>&1; then
    tail -n 40 "$buildlog" >&2
    echo "FAIL build: dpkg-buildpackage failed; nothing else can be checked"
    exit 1
  fi
  echo "built in $(( $(date +%s) - build_started )) s"
fi
changes="$work/build/roomlayout_${version}_$arch.changes"
dsc="$work/build/roomlayout_$version.dsc"
deb="$work/build/roomlayout_${version}_$arch.deb"

# -- the base root of this release -----------------------------------------------------------------
base_tarball() {
  local cache=${ROOMLAYOUT_QA_CACHE:-/var/cache/roomlayout-qa} tarball root
  tarball="$cache/$release-$arch.tar.gz"
  # A root older than a week is made again, so that it does not lag far behind the mirror.
  if [[ ! -s $tarball || -n $(find "$tarball" -mtime +7) ]]; then
    mkdir -p "$cache"
    root=$(mktemp -d "$work/base.XXXXXX")
    echo "making a minimal root of $release from $mirror" >&2
    debootstrap --variant=minbase "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap.log" >&2; return 1; }
    tar -C "$root" --numeric-owner -czf "$tarball.new" . && mv "$tarball.new" "$tarball"
    rm -rf --one-file-system "$root"
  fi
  echo "$tarball"
}

# -- the checks ----------------------------------------------------------------------------------
run_lintian() {
  local suppress=()
  # The source declares the newest policy that unstable's lintian knows. An older release's lintian
  # reports a newer version than it knows as a warning asking for a newer lintian (and says nothing
  # for backports): on such a release that one tag is left out, and said so.
  if lintian --tags newer-standards-version "$dsc" | grep -q newer-standards-version; then
    echo "note: this lintian ($(lintian --version)) does not know the policy version of debian/control;" \
      "its tag newer-standards-version is left out"
    suppress=(--suppress-tags newer-standards-version)
  fi
  lintian --pedantic --info --display-info --fail-on error,warning,info "${suppress[@]}" "$changes"
}

run_blhc() {
  blhc --all --debian "$buildlog"
}

run_reprotest() {
  # The first build is the control: the second builds the .dsc again, varied in build path, time,
  # time zone, locale, umask, kernel, number of CPUs, home, PATH, environment, ASLR and, where
  # possible, host name and file order. It must give the same .deb files, byte for byte.
  local vary=(--vary=-user_group) control="$work/reprotest-control"
  # A variation of the user needs a second account with sudo rights: it is left out everywhere.
  if [[ $in_chroot == yes ]] || ! unshare --uts true 2>/dev/null; then
    vary+=(--vary=-domain_host) # needs a UTS namespace, which a chroot may not make
    echo "note: no UTS namespace here: the host name is not varied"
  fi
  if [[ ! -c /dev/fuse ]]; then
    vary+=(--vary=-fileordering) # disorderfs needs FUSE
    echo "note: no /dev/fuse here: the file order is not varied"
  fi
  # reprotest keeps a build's artifacts in source-root/ of its directory: the control's likewise.
  mkdir -p "$control/source-root"
  cp "$work/build/"*.deb "$control/source-root/"
  (cd "$work/build" && reprotest --no-clean-on-error --store-dir "$work/reprotest" --control-build "$control" \
    "${vary[@]}" "$(basename "$dsc")")
}

run_autopkgtest() {
  local runner user=()
  if [[ $in_chroot == yes ]]; then
    # This root is the test bed itself, and is thrown away afterwards (scripts/test-on.sh).
    runner=(null)
  else
    # The tests run as the test bed's root: as the unshare runner's own user, autopkgtest 5.28's
    # first step there (su to that user to unpack the source) exits with 126.
    user=(--user root)
    # The unshare runner maps root's subordinate IDs into the test bed's user namespace (unshare
    # --map-auto reads them from /etc/subuid and /etc/subgid): root gets the usual first range
    # where it has none.
    if ! grep -q '^root:' /etc/subuid 2>/dev/null || ! grep -q '^root:' /etc/subgid 2>/dev/null; then
      echo "note: giving root the subordinate IDs 100000-165535 for autopkgtest's unshare runner"
      usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root
    fi
    runner=(unshare --release "$release" --tarball "$(base_tarball)")
  fi
  autopkgtest "${user[@]}" --output-dir "$work/autopkgtest" "$deb" "$dsc" -- "${runner[@]}"
}

# What each failed test of autopkgtest printed: its summary line, then its standard output and
# error as autopkgtest kept them in the output directory. A root of scripts/test-on.sh is deleted
# after the run, so the log is the only place where this survives.
explain_autopkgtest() {
  local out="$work/autopkgtest" name verdict stream
  [[ -f $out/summary ]] || { echo "autopkgtest wrote no summary; its log:"; cat "$out/log" 2>/dev/null || true; return; }
  while read -r name verdict _; do
    [[ $verdict == FAIL ]] || continue
    for stream in stdout stderr; do
      if [[ -s $out/$name-$stream ]]; then
        echo "-- $name: its $stream"
        cat "$out/$name-$stream"
      else
        echo "-- $name: nothing on its $stream"
      fi
    done
  done <"$out/summary"
}

run_piuparts() {
  local tarball repo_dir="$work/previous"
  tarball=$(base_tarball)
  # The previous version of the package: this build, made older in its version only, from a local
  # repository piuparts's apt can read; piuparts installs it, upgrades to this build, and purges.
  mkdir -p "$repo_dir/pkg"
  dpkg-deb -R "$deb" "$repo_dir/pkg"
  sed -i "s/^Version: .*/Version: ${version}~previous/" "$repo_dir/pkg/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$repo_dir/pkg" "$repo_dir/roomlayout_${version}~previous_$arch.deb" >/dev/null
  rm -rf "$repo_dir/pkg"
  (cd "$repo_dir" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null)
  local options=(--basetgz "$tarball" --distribution "$release" --mirror "$mirror"
    --bindmount "$repo_dir" --extra-repo "deb [trusted=yes] file://$repo_dir ./")
  # GTK 3's dependencies bring in systemd (on Debian 12: dconf-service, dbus-user-session,
  # libpam-systemd), whose configuration makes these directories; purging roomlayout and its
  # dependencies leaves them, as it would for any GTK 3 program. They are systemd's, not the
  # package's: ignored, and only they.
  local path
  for path in /root/.ssh/ /var/cache/private/ /var/lib/private/ /var/lib/systemd/coredump/ \
    /var/lib/systemd/pstore/ /var/log/private/; do
    options+=(--ignore "$path")
  done
  # A mirror that keeps a frozen copy of unstable serves a Release file past its Valid-Until date;
  # its packages are still checked against the signature (scripts/test-on.sh does the same).
  local release_file valid_until
  for release_file in /var/lib/apt/lists/*_InRelease /var/lib/apt/lists/*_Release; do
    [[ -f $release_file ]] || continue
    valid_until=$(sed -n 's/^Valid-Until: //p' "$release_file" | head -n 1)
    if [[ -n $valid_until && $(date -d "$valid_until" +%s) -lt $(date +%s) ]]; then
      echo "note: $(basename "$release_file") expired on $valid_until: piuparts's apt does not check the date"
      options+=(--no-check-valid-until)
      break
    fi
  done
  piuparts "${options[@]}" "$deb"
}

failed=0
for check in "${checks[@]}"; do
  step "$check"
  started=$(date +%s)
  if "run_$check" >"$work/$check.log" 2>&1; then
    result[$check]=PASS
  else
    result[$check]=FAIL
    failed=1
  fi
  tail -n 30 "$work/$check.log"
  if [[ ${result[$check]} == FAIL ]] && declare -F "explain_$check" >/dev/null; then
    "explain_$check"
  fi
  echo "${result[$check]} $check ($(( $(date +%s) - started )) s)"
done

echo "== Debian QA of roomlayout $version on Debian $release ($(cat /etc/debian_version))"
for check in "${checks[@]}"; do
  echo "${result[$check]} $check"
done
exit $failed
}

main "$@"; exit
