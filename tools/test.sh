#!/usr/bin/env bash
# Sets up a Debian 12 machine as needed, builds everything, and runs every test under Wine.
# Usage: tools/test.sh [ctest arguments...]
#   BUILD_DIR overrides the build folder; TARGETS="a b" builds only those targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
bash "$here/tools/setup.sh" >/dev/null
bash "$here/tools/build-deps.sh"
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTESSARYN_DEPS="$cache/prefix" -DTESSARYN_WINEPREFIX="$build/wineprefix" >/dev/null
if [ -n "${TARGETS:-}" ]; then
  cmake --build "$build" --target ${TARGETS}
else
  cmake --build "$build"
fi
export WINEPREFIX="$build/wineprefix"
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$here/tools/in-display.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
