#!/usr/bin/env bash
# Sets up a Debian 12 machine as needed, builds everything, and runs every test under Wine.
# One line per phase, the output of every step in build/test.log (a failing phase shows its
# end); ctest's own output comes in full on the console and goes to the log as well, and its
# exit code is ours.
# Usage: tools/test.sh [ctest arguments...]
#   BUILD_DIR overrides the build folder; TARGETS="a b" builds only those targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
. "$here/tools/phase-lib.sh"

# ---- Inside the display (the script calls itself there): ctest, its output on the console
# and in the log ----
if [ "${1:-}" = "--in-display" ]; then
  shift
  printf '\n==== running the tests (%s)\n' "$(date -u '+%H:%M:%S')" >>"$TESSARYN_LOG"
  jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
  set +e
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" 2>&1 | tee -a "$TESSARYN_LOG"
  exit "${PIPESTATUS[0]}"  # ctest's, not tee's
fi

# ---- Set-up, build, then the tests inside one display ----
phase_begin test "$build/test.log"
bash "$here/tools/setup.sh"
bash "$here/tools/build-deps.sh"

build_all() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTESSARYN_DEPS="$cache/prefix" -DTESSARYN_WINEPREFIX="$build/wineprefix"
  if [ -n "${TARGETS:-}" ]; then
    cmake --build "$build" --target ${TARGETS}
  else
    cmake --build "$build"
  fi
}
phase "building ${TARGETS:-everything} in $build" build_all

export WINEPREFIX="$build/wineprefix"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tools/in-display.sh" --title "running the tests (ctest's output follows)" \
  bash "$here/tools/test.sh" --in-display "$@"
