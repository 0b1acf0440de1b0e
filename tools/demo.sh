#!/usr/bin/env bash
# The demo: on a fresh Debian 12 machine sets up, builds, and inside one Xvfb display runs the
# reference host with the module for a few seconds ("NO SIGNAL" first), then a sender streaming
# the virtual desktop (a clock ticking beside colour bars). Leaves the YUV4MPEG2 files, the
# snapshot as BMP and PNG, the host's lines and summary; ends by saying which file shows what.
# One line per phase; the output of each phase goes to build/demo.log.
# Usage: tools/demo.sh            (BUILD_DIR and DEMO_DIR override the folders)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
out=${DEMO_DIR:-$build/demo}
. "$here/tools/phase-lib.sh"
port=${DEMO_PORT:-1088}
host_seconds=${DEMO_SECONDS:-12}
sender_delay=4  # seconds of "NO SIGNAL" before the sender connects

# ---- Inside the display, with the persistent wineserver running ----
run_demo() {
  # Both sides share the access text; a demo value unless the caller set one.
  export TESSARYN_SCREEN_ACCESS_TEXT=${TESSARYN_SCREEN_ACCESS_TEXT:-Dm0x7Qa}
  win() { printf 'Z:%s' "$1" | tr / '\\'; }

  cat >"$out/demo-config.xml" <<XML
<?xml version="1.0" encoding="UTF-8" ?>
<config><ListenPort>$port</ListenPort><ListenPort2>$((port + 20000))</ListenPort2></config>
XML

  # The desktop the sender captures: a clock that moves, and beside it colour bars (white,
  # yellow, cyan, green, magenta, red, blue, black) that show any swapped colour channel.
  # Not local: the exit trap needs them after the function returns.
  scratch=$(mktemp -d)
  convert -size 30x300 xc:white xc:yellow xc:cyan xc:lime xc:magenta xc:red xc:blue xc:black \
    +append +repage "$scratch/bars.png"
  xclock -update 1 -geometry 300x300+490+362 &
  clock=$!
  display -geometry +800+362 -title "colour bars" "$scratch/bars.png" &
  bars=$!
  trap 'kill "$clock" "$bars" 2>/dev/null || true; rm -rf "$scratch"' EXIT

  wine "$build/hostapp/tessaryn-host.exe" --module "$(win "$build/ScreenPlugin/Tessaryn_Screen.dll")" \
    --config "$(win "$out/demo-config.xml")" --format I420 --fps 10 --seconds "$host_seconds" \
    --out "$(win "$out/demo.y4m")" --snapshot "$(win "$out/snapshot.bmp")" >"$out/host.jsonl" \
    2> >(tee "$scratch/host.err" >&2) &
  local host=$!
  sleep "$sender_delay"  # "NO SIGNAL" meanwhile; the sender then streams until the host ends
  # With the first port held by another program the module listens on the second: the sender
  # goes where the host says it listens.
  local listening
  listening=$(sed -n 's/^tessaryn-host: listening on port \([0-9]*\).*/\1/p' "$scratch/host.err" | head -n1)
  wine "$build/sender/screen-sender.exe" --host 127.0.0.1 --port "${listening:-$port}" --source screen --fps 10 \
    --seconds "$host_seconds" --encoding zlib || true  # cut off when the host ends
  wait "$host"
  grep '"summary"' "$out/host.jsonl" >"$out/summary.json" || true
}

if [ "${1:-}" = "--in-display" ]; then
  phase "running the demo (${sender_delay} s NO SIGNAL, then the desktop; ${host_seconds} s in all)" run_demo
  exit 0
fi

# ---- Set-up, build, the display, then the report ----
phase_begin demo "$build/demo.log"
bash "$here/tools/setup.sh"
bash "$here/tools/build-deps.sh"
build_demo() {
  local cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTESSARYN_DEPS="$cache/prefix" \
    -DTESSARYN_WINEPREFIX="$build/wineprefix"
  cmake --build "$build" --target Tessaryn_Screen tessaryn-host screen-sender
}
phase "building the module, the host and the sender in $build" build_demo
mkdir -p "$out"
rm -f "$out"/demo*.y4m "$out"/snapshot.bmp "$out"/snapshot.png "$out"/summary.json "$out"/host.jsonl
export WINEPREFIX="$build/wineprefix" BUILD_DIR="$build" DEMO_DIR="$out" DEMO_PORT="$port" \
  DEMO_SECONDS="$host_seconds"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tools/in-display.sh" bash "$here/tools/demo.sh" --in-display
phase "writing the snapshot as PNG" convert "$out/snapshot.bmp" "$out/snapshot.png"

# The report: the host's lines, how the sender ended, then which file shows what.
phase_note "the host's lines (one a second, then the summary):"
cat "$out/host.jsonl"
sender_end=$(grep '^screen-sender:' "$TESSARYN_LOG" | tail -n1 || true)
[ -n "$sender_end" ] && phase_note "the sender's last line: $sender_end"
# "WxH at R fps, S MB" from a YUV4MPEG2 file's header.
describe() {
  head -c 80 "$1" | head -n1 | awk -v bytes="$(stat -c %s "$1")" '{
    for (i = 2; i <= NF; i++) {
      if ($i ~ /^W/) w = substr($i, 2)
      if ($i ~ /^H/) h = substr($i, 2)
      if ($i ~ /^F/) { split(substr($i, 2), f, ":"); rate = f[1] / f[2] }
    }
    printf "%sx%s at %g fps, %.0f MB", w, h, rate, bytes / 1e6
  }'
}
phase_note "the files in $out:"
missing=0
show() {  # file, what it shows
  if [ -f "$out/$1" ]; then
    printf '  %-16s %s\n' "$1" "$2"
  else
    printf '  %-16s missing: %s\n' "$1" "see $TESSARYN_LOG"
    missing=1
  fi
}
show demo.y4m "NO SIGNAL, before the sender connects: $( [ -f "$out/demo.y4m" ] && describe "$out/demo.y4m")"
show demo-2.y4m "the desktop the sender streams, a clock beside colour bars: $( [ -f "$out/demo-2.y4m" ] && describe "$out/demo-2.y4m")"
show snapshot.png "the last frame (snapshot.bmp: the same as BMP)"
show host.jsonl "the host's lines, one a second; summary.json: its closing summary"
show demo-config.xml "the module's configuration for the run (its two listen ports)"
exit $missing
