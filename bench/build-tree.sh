# Sourced by the benchmarks' run.sh scripts: chooses and prepares the build tree to measure.
#   bench_tree ROOT TARGET...   sets $build, configures the tree if need be and builds the targets
# GTK=3 measures the GTK 3 build, in build-gtk3/ (the build tree of scripts/test.sh), GTK=2 the
# GTK 2 build in build-gtk2/; without GTK, build/ as configured. BUILD_DIR chooses another tree.
# A missing tree is configured for a release build; in every tree the benchmarks are switched on,
# and the toolkit is GTK's where that is set.
bench_tree() {
  local root=$1 build_type=
  shift
  case ${GTK:-auto} in
    auto) build=${BUILD_DIR:-$root/build} ;;
    2 | 3) build=${BUILD_DIR:-$root/build-gtk$GTK} ;;
    *) echo "$0: GTK is \"$GTK\": it must be 2, 3 or auto" >&2; exit 2 ;;
  esac
  [[ -f $build/CMakeCache.txt ]] || build_type=-DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake -S "$root" -B "$build" $build_type -DROOMLAYOUT_BENCH=ON ${GTK:+-DROOMLAYOUT_GTK=$GTK} >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}
