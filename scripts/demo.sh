#!/usr/bin/env bash
# Builds the host and the packing tool, packs the demo game as an installation package and runs
# it on the emulated Android device, through the update module to Main.lua.
#   scripts/demo.sh [extra tessera run options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=$root/build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessera tessera-pack
"$build/tools/pack/tessera-pack" package "$root/demo" "$build/demo.zip"
exec "$build/app/tessera" run "$build/demo.zip" --data "$build/demo-data" --seconds 10 "$@"
