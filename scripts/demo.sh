#!/usr/bin/env bash
# Builds the host, the packing tool and the development server, starts tessera-devserver on
# free loopback ports, packs the demo game as an installation package and runs it on the
# emulated Android device: the update module asks the version server, Main.lua logs in to the
# lobby and talks to the game server. The update module also downloads a content package from
# the server's HTTP folder, with progress lines, installs it and the game runs its scripts; a
# second run finds it installed and downloads nothing. The server is stopped when the demo ends.
#   scripts/demo.sh [extra tessera run options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=$root/build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessera tessera-pack tessera-devserver
# The package carries its script bundles in assets/streamingassets.zip, extracted on the first
# start into the data folder.
"$build/tools/pack/tessera-pack" package "$root/demo" "$build/demo.zip" --streaming-archive

data=$build/demo-data
http=$build/demo-http
mkdir -p "$data" "$http"
# The lobby's avatar picture, fetched by the texture manager from the server's HTTP folder.
cp "$root/demo/WebRoot/avatar.png" "$http/"

# The downloadable content package on the server's HTTP folder: content.json and the script
# bundles of demo/Content/Lua, with a manifest naming the file and its MD5. The update module
# downloads and installs it on the first run; later runs find it installed.
content=$build/demo-content
rm -rf "$content"
mkdir -p "$content/lua"
"$build/tools/pack/tessera-pack" lua "$root/demo/Content/Lua" "$content/lua" >/dev/null
cp "$root/demo/Content/content.json" "$content/"
rm -f "$http/DLC_content.zip"
(cd "$content" && bsdtar --format zip -cf "$http/DLC_content.zip" content.json lua)
md5=$(md5sum "$http/DLC_content.zip" | cut -d' ' -f1)
printf '{"file": "DLC_content.zip", "md5": "%s"}\n' "$md5" > "$http/DLC_content.json"

# The server prints "READY version=P lobby=P game=P http=P" once its ports are bound; it stops
# on SIGTERM.
rm -f "$build/devserver.ready" "$build/demo-reports.ndjson"
"$build/tools/devserver/tessera-devserver" --settings "$root/demo/settings.json" \
    --script "$root/demo/devserver.json" --http-root "$http" \
    --reports "$build/demo-reports.ndjson" \
    < /dev/null > "$build/devserver.ready" 2> "$build/devserver.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q '^READY' "$build/devserver.ready" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$build/devserver.log" >&2; exit 1; }
    sleep 0.1
done
ready=$(grep '^READY' "$build/devserver.ready") || { echo "tessera-devserver did not start" >&2; exit 1; }
echo "devserver: $ready (log: $build/devserver.log)"
version_port=$(sed -n 's/.*version=\([0-9]*\).*/\1/p' <<<"$ready")

# The demo learns the version server from the data folder's settings.json (laid over the
# game's own); the lobby and the game server come from the servers' replies.
cat > "$data/settings.json" <<JSON
{"network": {"version_host": "127.0.0.1", "version_port": $version_port}}
JSON
status=0
# The lobby as the player sees it, once the avatar has come (build/demo/lobby.png); its music
# and button sound, as mixed, go to demo-audio.wav.
mkdir -p "$build/demo"
"$build/app/tessera" run "$build/demo.zip" --data "$data" --seconds 20 \
    --services "$root/demo/services.json" --input "$root/demo/input.json" \
    --screenshot "55:$build/demo/lobby.png" --screenshot "55:$build/demo/lobby-1920x1080.png" \
    --screenshot "75:$build/demo/machine.png" \
    --audio-out "$build/demo-audio.wav" "$@" || status=$?
# The slot machine in play (its "SlotDemo:" lines above): its window, reels and win bar.
echo "slot machine: $build/demo/machine.png"
# The lobby at the other two screen shapes (its "Layout:" lines): a long phone whose safe area
# leaves out the camera notch, and a portrait one.
for shape in "2400x1080 --safe-area 60,0,2280,1080" "1080x1920"; do
    size=${shape%% *}
    # shellcheck disable=SC2086
    "$build/app/tessera" run "$build/demo.zip" --data "$data" --seconds 4 \
        --resolution $shape --screenshot "55:$build/demo/lobby-$size.png" "$@" \
        | grep "Layout:" || status=$?
done
# The lobby's capture (CameraCapture, cropped to the design's aspect).
[ -f "$data/capture/lobby.png" ] && echo "capture: $data/capture/lobby.png"
# The machine's win, captured once the counter has counted it up.
[ -f "$data/capture/win.png" ] && echo "capture of the win: $data/capture/win.png"
# The collector writes one line per report it received (the start report, the script error).
echo "collector: $(wc -l < "$build/demo-reports.ndjson") reports ($build/demo-reports.ndjson)"
exit "$status"
