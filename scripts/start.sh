#!/usr/bin/env bash
# Installs what is missing, builds roomlayout and starts it in the current directory, where it
# keeps its layout file "screens.lay". Arguments go to the program (--help lists them). It builds in
# build-start/, a directory of its own, so that the build/ of the tests keeps its settings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-start
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DROOMLAYOUT_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target roomlayout
exec "$build/roomlayout" "$@"
