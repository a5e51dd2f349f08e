#!/usr/bin/env bash
# Installs what is missing, builds roomlayout and starts it in the current directory, where it
# keeps its layout file "screens.lay".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DROOMLAYOUT_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target roomlayout
exec "$root/build/roomlayout"
