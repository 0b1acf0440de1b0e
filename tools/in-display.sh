#!/usr/bin/env bash
# Runs a command inside an Xvfb display with one persistent wineserver started in that
# display, then stops the server. The command's exit code is passed through; its output is
# its own, the start's goes to the log (the caller's, else build/display.log).
# Usage (from xvfb-run): tools/in-display.sh [--title TEXT] COMMAND...
#   TEXT: a line printed once the display is up, before the command runs.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tools/phase-lib.sh"
phase_begin display "${BUILD_DIR:-$here/build}/display.log"
title=
if [ "${1:-}" = --title ]; then
  title=$2
  shift 2
fi
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine makes Unix file names in the locale's character set: under none, C or POSIX (or one not
# installed) a wide name outside ASCII cannot be made at all. A working UTF-8 locale the user
# set is kept; anything else gives way to C.UTF-8, which every Debian 12 has. LC_ALL, since it
# is the one that beats whatever else is set.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  echo "display: the locale's character set is $(locale charmap 2>/dev/null || echo unknown)," \
    "not UTF-8: Wine runs under LC_ALL=C.UTF-8" >>"$TESSARYN_LOG"
  export LC_ALL=C.UTF-8
fi
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX
# Whatever ends this script (done, a failure, an interrupt), the server and every Wine
# process of the prefix go with it.
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
trap 'exit 130' INT TERM

start_display() {
  mkdir -p "$WINEPREFIX"
  wineserver -k || true
  wineserver -w || true
  wineserver -p
  if [ ! -f "$WINEPREFIX/.tessaryn-ready" ]; then
    wineboot -i || true
    # No window manager: unmanaged windows, or every hidden top-level window waits 2 s.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f || true
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f || true
    touch "$WINEPREFIX/.tessaryn-ready"
    # Services started during prefix creation leave the running object table unreachable
    # ("RPC server unavailable"): start them afresh, as on every later run.
    wineserver -k || true
    wineserver -w || true
    wineserver -p
  fi
  wineboot || true
}
if [ -f "$WINEPREFIX/.tessaryn-ready" ]; then
  phase "starting the display" start_display
else
  phase "starting the display (a first run makes the Wine prefix)" start_display
fi
if [ -n "$title" ]; then phase_note "$title"; fi
"$@"
exit $?
