#!/usr/bin/env bash
# The demo: on a fresh Debian 12 machine sets up, builds, and inside one Xvfb display runs the
# reference host with the module for a few seconds ("NO SIGNAL" first), then a sender streaming
# the virtual desktop (a clock ticking on it). Leaves the YUV4MPEG2 files, the snapshot as BMP
# and PNG, and prints the host's summary.
# Usage: tools/demo.sh            (BUILD_DIR and DEMO_DIR override the folders)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
out=${DEMO_DIR:-$build/demo}

if [ "${1:-}" != "--in-display" ]; then
  bash "$here/tools/setup.sh" >/dev/null
  bash "$here/tools/build-deps.sh"
  cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTESSARYN_DEPS="$cache/prefix" \
    -DTESSARYN_WINEPREFIX="$build/wineprefix" >/dev/null
  cmake --build "$build" --target Tessaryn_Screen tessaryn-host screen-sender
  mkdir -p "$out"
  rm -f "$out"/demo*.y4m "$out"/snapshot.bmp "$out"/snapshot.png "$out"/summary.json
  export WINEPREFIX="$build/wineprefix" BUILD_DIR="$build" DEMO_DIR="$out"
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$here/tools/in-display.sh" bash "$here/tools/demo.sh" --in-display
  convert "$out/snapshot.bmp" "$out/snapshot.png"
  echo "demo: files in $out:"
  ls -l "$out"
  echo "demo: the host's lines (one a second, then the summary)"
  cat "$out/host.jsonl"
  exit 0
fi

# ---- Inside the display, with the persistent wineserver running ----
port=${DEMO_PORT:-1088}
host_seconds=${DEMO_SECONDS:-12}
# Both sides share the access text; a demo value unless the caller set one.
export TESSARYN_SCREEN_ACCESS_TEXT=${TESSARYN_SCREEN_ACCESS_TEXT:-Dm0x7Qa}
win() { printf 'Z:%s' "$1" | tr / '\\'; }

cat > "$out/demo-config.xml" <<XML
<?xml version="1.0" encoding="UTF-8" ?>
<config><ListenPort>$port</ListenPort><ListenPort2>$((port + 20000))</ListenPort2></config>
XML

# Something that moves on the desktop the sender captures.
xclock -update 1 -geometry 300x300+490+362 &
clock=$!
trap 'kill "$clock" 2>/dev/null || true' EXIT

wine "$build/hostapp/tessaryn-host.exe" --module "$(win "$build/ScreenPlugin/Tessaryn_Screen.dll")" \
  --config "$(win "$out/demo-config.xml")" --format I420 --fps 10 --seconds "$host_seconds" \
  --out "$(win "$out/demo.y4m")" --snapshot "$(win "$out/snapshot.bmp")" >"$out/host.jsonl" &
host=$!
sleep 4  # "NO SIGNAL" meanwhile; the sender then streams until the host ends
wine "$build/sender/screen-sender.exe" --host 127.0.0.1 --port "$port" --source screen --fps 10 \
  --seconds "$host_seconds" --encoding zlib || true  # cut off when the host ends
wait "$host"
rc=$?
grep '"summary"' "$out/host.jsonl" >"$out/summary.json" || true
kill "$clock" 2>/dev/null || true
exit $rc
