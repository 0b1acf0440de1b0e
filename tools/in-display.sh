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
# Wine takes only an absolute prefix path; a relative one is taken from the caller's folder.
case $WINEPREFIX in /*) ;; *) WINEPREFIX=$PWD/$WINEPREFIX ;; esac
export WINEPREFIX
# Whatever ends this script (done, a failure, an interrupt), the server and every Wine
# process of the prefix go with it.
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
trap 'exit 130' INT TERM

# What every prefix is set to, a made one and one made by an earlier version alike: the marker
# holds a digest of this function, so a change here reaches an existing prefix once.
prefix_settings() {
  # No window manager: unmanaged windows, or every hidden top-level window waits 2 s.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f
  # A crash prints its backtrace and ends the process at once: the crash dialog would wait
  # for a click that nobody gives under Xvfb, and the test until ctest's time-out.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
}
settings=$(declare -f prefix_settings | sha1sum | cut -c1-12)
settings_marker=$WINEPREFIX/.tessaryn-settings

start_display() {
  local changed=0
  mkdir -p "$WINEPREFIX"
  wineserver -k || true
  wineserver -w || true
  wineserver -p
  if [ ! -f "$WINEPREFIX/.tessaryn-ready" ]; then
    wineboot -i || true
    rm -f "$settings_marker"
    touch "$WINEPREFIX/.tessaryn-ready"
    changed=1
  fi
  if [ "$(cat "$settings_marker" 2>/dev/null)" != "$settings" ]; then
    prefix_settings
    echo "$settings" >"$settings_marker"
    changed=1
  fi
  if [ $changed -eq 1 ]; then
    # Services started while the prefix is made or set leave the running object table
    # unreachable ("RPC server unavailable"): start them afresh, as on every later run.
    wineserver -k || true
    wineserver -w || true
    wineserver -p
  fi
  wineboot || true
}
if [ ! -f "$WINEPREFIX/.tessaryn-ready" ]; then
  phase "starting the display (a first run makes the Wine prefix)" start_display
elif [ "$(cat "$settings_marker" 2>/dev/null)" != "$settings" ]; then
  phase "starting the display (and bringing the Wine prefix's settings up to date)" start_display
else
  phase "starting the display" start_display
fi
if [ -n "$title" ]; then phase_note "$title"; fi
"$@"
exit $?
