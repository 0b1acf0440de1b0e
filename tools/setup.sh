#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 machine (run as root).
# Idempotent: a second run only checks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}

pkgs=(cmake ninja-build dpkg-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686
      mingw-w64-i686-dev libz-mingw-w64-dev wine wine32:i386 xvfb xauth x11-apps
      fonts-liberation rapidjson-dev googletest imagemagick)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Dependency sources: TinyXML and libyuv come from Debian's source packages.
src=/etc/apt/sources.list.d/debian.sources
mkdir -p "$cache/src"
if [ ! -f "$cache/src/.done" ]; then
  if [ -f "$src" ] && ! grep -q '^Types:.*deb-src' "$src"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
    apt-get update -q
  elif [ ! -f "$src" ] && ! grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/tessaryn-src.list
    apt-get update -q
  fi
  (cd "$cache/src" && rm -rf ./* && apt-get source -q tinyxml libyuv >/dev/null)
  touch "$cache/src/.done"
fi
tinyxml=$(ls -d "$cache"/src/tinyxml-*/ | head -n1)
libyuv=$(ls -d "$cache"/src/libyuv-*/ | head -n1)
printf 'TINYXML_DIR=%s\nLIBYUV_DIR=%s\n' "${tinyxml%/}" "${libyuv%/}" > "$cache/deps.env"
echo "setup: ok (tinyxml ${tinyxml%/}, libyuv ${libyuv%/})"
