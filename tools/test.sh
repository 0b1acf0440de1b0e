#!/usr/bin/env bash
# Sets up a Debian 12 machine as needed, builds everything, and runs every test under Wine.
# One line per phase, the output of the set-up and the build in build/test.log (its end is
# shown when a phase fails); ctest's own output comes in full and its exit code is ours.
# Usage: tools/test.sh [ctest arguments...]
#   BUILD_DIR overrides the build folder; TARGETS="a b" builds only those targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
. "$here/tools/phase-lib.sh"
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
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tools/in-display.sh" --title "running the tests (ctest's output follows)" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
