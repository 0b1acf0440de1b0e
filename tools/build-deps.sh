#!/usr/bin/env bash
# Cross-builds TinyXML, libyuv and GoogleTest into the cache prefix; a rerun only checks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
. "$cache/deps.env"
stamp_src=$(cat "$here/third_party/CMakeLists.txt" "$here/cmake/mingw-i686.cmake" | sha1sum | cut -c1-12)
prefix="$cache/prefix"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp_src" ]; then
  exit 0
fi
rm -rf "$cache/deps-build" "$prefix"
cmake -S "$here/third_party" -B "$cache/deps-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DTINYXML_DIR="$TINYXML_DIR" -DLIBYUV_DIR="$LIBYUV_DIR" >/dev/null
cmake --build "$cache/deps-build" >/dev/null
cmake --install "$cache/deps-build" >/dev/null
mkdir -p "$prefix/include/rapidjson-root"
ln -sfn /usr/include/rapidjson "$prefix/include/rapidjson-root/rapidjson"
echo "$stamp_src" > "$prefix/.stamp"
echo "deps: built into $prefix"
