#!/usr/bin/env bash
# The demo: on a fresh Debian 12 machine sets up, builds, and inside one Xvfb display runs the
# reference host with the module for a few seconds ("NO SIGNAL" first), then a sender streaming
# the virtual desktop (a clock ticking beside colour bars). Leaves the YUV4MPEG2 files, the
# snapshot as BMP and PNG, the host's lines and summary; ends by saying which file shows what.
# The sender starts once the host says which port the module listens on (it waits for that up
# to 60 s); a host that ends before ends the demo with the host's own lines and exit code.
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
if [ "${1:-}" = "--in-display" ]; then
  # Both sides share the access text; a demo value unless the caller set one.
  export TESSARYN_SCREEN_ACCESS_TEXT=${TESSARYN_SCREEN_ACCESS_TEXT:-Dm0x7Qa}
  win() { printf 'Z:%s' "$1" | tr / '\\'; }
  listen_wait=60  # seconds the host may take to say where the module listens (a first start is slow)

  cat >"$out/demo-config.xml" <<XML
<?xml version="1.0" encoding="UTF-8" ?>
<config><ListenPort>$port</ListenPort><ListenPort2>$((port + 20000))</ListenPort2></config>
XML

  scratch=$(mktemp -d)
  clock= bars=
  # The host's stderr goes to a file of its own (read while it runs) and into the log once.
  host_lines_to_log() {
    if [ -f "$scratch/host.err" ] && [ ! -f "$scratch/host.logged" ]; then
      echo "---- the host's own lines (stderr):"
      cat "$scratch/host.err"
      touch "$scratch/host.logged"
    fi >>"$TESSARYN_LOG"
  }
  # A host still running here has failed: it goes with the rest.
  end_host() {
    if [ -f "$scratch/host.pid" ] && [ ! -f "$scratch/host.rc" ]; then
      kill "$(cat "$scratch/host.pid")" 2>/dev/null || true
    fi
  }
  trap 'end_host; host_lines_to_log; kill $clock $bars 2>/dev/null || true; rm -rf "$scratch"' EXIT

  # The desktop the sender captures: a clock that moves, and beside it colour bars (white,
  # yellow, cyan, green, magenta, red, blue, black) that show any swapped colour channel.
  draw_bars() {
    convert -size 30x300 xc:white xc:yellow xc:cyan xc:lime xc:magenta xc:red xc:blue xc:black \
      +append +repage "$scratch/bars.png"
  }
  phase "drawing the desktop (a clock beside colour bars)" draw_bars
  xclock -update 1 -geometry 300x300+490+362 >>"$TESSARYN_LOG" 2>&1 &
  clock=$!
  display -geometry +800+362 -title "colour bars" "$scratch/bars.png" >>"$TESSARYN_LOG" 2>&1 &
  bars=$!

  # The host runs in the background: its process id in host.pid, its exit code in host.rc once
  # it ends.
  : >"$scratch/host.err"
  (
    set +e
    wine "$build/hostapp/tessaryn-host.exe" --module "$(win "$build/ScreenPlugin/Tessaryn_Screen.dll")" \
      --config "$(win "$out/demo-config.xml")" --format I420 --fps 10 --seconds "$host_seconds" \
      --out "$(win "$out/demo.y4m")" --snapshot "$(win "$out/snapshot.bmp")" \
      >"$out/host.jsonl" 2>"$scratch/host.err" </dev/null &
    echo $! >"$scratch/host.pid"
    wait $!
    { echo $? >"$scratch/host.rc.new" && mv "$scratch/host.rc.new" "$scratch/host.rc"; } 2>/dev/null
  ) &
  host=$!

  # The sender goes only where the host says the module listens (with the first port held by
  # another program it listens on the second), and only once it says so: a slow start would
  # otherwise send it to the busy port. A host that ends first has failed: no sender then.
  printf '%s: starting the host ... ' "$TESSARYN_PHASE_NAME"
  start=$SECONDS listening=
  while [ -z "$listening" ] && [ ! -f "$scratch/host.rc" ] && [ $((SECONDS - start)) -lt $listen_wait ]; do
    sleep 0.2
    listening=$(sed -n 's/^tessaryn-host: listening on port \([0-9]*\).*/\1/p; T; q' "$scratch/host.err")
  done
  if [ -z "$listening" ]; then
    if [ -f "$scratch/host.rc" ]; then
      rc=$(cat "$scratch/host.rc")
      echo "FAILED (the host ended with exit code $rc before it listened)"
      [ "$rc" -ne 0 ] || rc=1
    else
      echo "FAILED (the host did not say where it listens within $listen_wait s)"
      rc=1
    fi
    if [ -s "$scratch/host.err" ]; then
      phase_note "the host's lines:"
      sed 's/^/  /' "$scratch/host.err"
    else
      phase_note "the host wrote no line"
    fi
    host_lines_to_log
    phase_note "no sender started, no demo recorded (the previous demo's files in $out were removed); the whole output: $TESSARYN_LOG"
    exit "$rc"
  fi
  echo "done ($(phase_duration $((SECONDS - start))))"
  if [ "$listening" = "$port" ]; then
    phase_note "the host listens on $listening"
  elif [ "$listening" = "$((port + 20000))" ]; then
    phase_note "the host listens on $listening: $port is taken"
  else
    phase_note "the host listens on $listening"
  fi

  run_sender() {
    sleep "$sender_delay"  # "NO SIGNAL" meanwhile; the sender then streams until the host ends
    wine "$build/sender/screen-sender.exe" --host 127.0.0.1 --port "$listening" --source screen --fps 10 \
      --seconds "$host_seconds" --encoding zlib || true  # cut off when the host ends
    # The host ends after its seconds; waiting is bounded all the same.
    local waited=0
    while [ ! -f "$scratch/host.rc" ] && [ $waited -lt $((10 * (host_seconds + listen_wait))) ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    host_lines_to_log
    if [ ! -f "$scratch/host.rc" ]; then
      echo "demo: the host did not end within $((host_seconds + listen_wait)) s"
      return 1
    fi
    local rc
    rc=$(cat "$scratch/host.rc")
    if [ "$rc" -ne 0 ]; then
      echo "demo: the host ended with exit code $rc"
      return "$rc"
    fi
    grep '"summary"' "$out/host.jsonl" >"$out/summary.json" || true
  }
  phase "streaming the desktop to port $listening (${sender_delay} s NO SIGNAL first; ${host_seconds} s in all)" run_sender
  wait "$host"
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
