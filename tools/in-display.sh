#!/usr/bin/env bash
# Runs a command inside an Xvfb display with one persistent wineserver started in that
# display, then stops the server. The command's exit code is passed through.
# Usage (from xvfb-run): tools/in-display.sh COMMAND...
set -u
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
wineserver -p
if [ ! -f "$WINEPREFIX/.tessaryn-ready" ]; then
  wineboot -i >/dev/null 2>&1
  # No window manager: unmanaged windows, or every hidden top-level window waits 2 s.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f >/dev/null 2>&1
  touch "$WINEPREFIX/.tessaryn-ready"
  # Services started during prefix creation leave the running object table unreachable
  # ("RPC server unavailable"): start them afresh, as on every later run.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  wineserver -p
fi
wineboot >/dev/null 2>&1
# Whatever ends this script (done, a failure, an interrupt), the server and every Wine
# process of the prefix go with it.
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
trap 'exit 130' INT TERM
"$@"
exit $?
