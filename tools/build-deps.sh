#!/usr/bin/env bash
# Cross-builds TinyXML, libyuv and GoogleTest into the cache prefix; a rerun only checks.
# One line for the phase; the output goes to the log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
. "$here/tools/phase-lib.sh"
phase_begin deps "${BUILD_DIR:-$here/build}/deps.log"
. "$cache/deps.env"
stamp_src=$(cat "$here/third_party/CMakeLists.txt" "$here/cmake/mingw-i686.cmake" | sha1sum | cut -c1-12)
prefix="$cache/prefix"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp_src" ]; then
  phase_skip "building dependencies" "already built in $prefix"
  exit 0
fi

build_deps() {
  rm -rf "$cache/deps-build" "$prefix"
  cmake -S "$here/third_party" -B "$cache/deps-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DTINYXML_DIR="$TINYXML_DIR" -DLIBYUV_DIR="$LIBYUV_DIR"
  cmake --build "$cache/deps-build"
  cmake --install "$cache/deps-build"
  mkdir -p "$prefix/include/rapidjson-root"
  ln -sfn /usr/include/rapidjson "$prefix/include/rapidjson-root/rapidjson"
  echo "$stamp_src" >"$prefix/.stamp"
}
phase "building dependencies (TinyXML, libyuv, GoogleTest) into $prefix" build_deps
