#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 machine (run as root): the packages (with
# the i386 architecture added to dpkg for wine32) and the TinyXML and libyuv sources from
# Debian's source packages (with a deb-src entry added to apt), kept in the cache folder.
# Idempotent: a second run only checks. One line per phase; the output goes to the log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSARYN_CACHE:-/var/cache/tessaryn-build}
. "$here/tools/phase-lib.sh"
phase_begin setup "${BUILD_DIR:-$here/build}/setup.log"

pkgs=(cmake ninja-build dpkg-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686
      mingw-w64-i686-dev libz-mingw-w64-dev wine wine32:i386 xvfb xauth x11-apps
      fonts-liberation rapidjson-dev googletest imagemagick)

install_packages() {
  # wine32 is an i386 package: dpkg must know the architecture before the lists are read.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "$@"
}

fetch_sources() {
  local list=/etc/apt/sources.list.d/debian.sources
  if [ -f "$list" ] && ! grep -q '^Types:.*deb-src' "$list"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$list"
    apt-get update -q
  elif [ ! -f "$list" ] && ! grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/tessaryn-src.list
    apt-get update -q
  fi
  cd "$cache/src"
  rm -rf ./*
  apt-get source -q tinyxml libyuv
  touch "$cache/src/.done"
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  phase "installing packages (${#missing[@]} missing)" install_packages "${missing[@]}"
else
  phase_skip "installing packages" "all installed"
fi

mkdir -p "$cache/src"
if [ ! -f "$cache/src/.done" ]; then
  phase "fetching sources (TinyXML, libyuv) into $cache/src" fetch_sources
else
  phase_skip "fetching sources" "already in $cache/src"
fi
tinyxml=$(ls -d "$cache"/src/tinyxml-*/ 2>/dev/null | head -n1 || true)
libyuv=$(ls -d "$cache"/src/libyuv-*/ 2>/dev/null | head -n1 || true)
if [ -z "$tinyxml" ] || [ -z "$libyuv" ]; then
  phase_note "the TinyXML or libyuv sources are missing in $cache/src; remove $cache/src/.done to fetch them again"
  exit 1
fi
printf 'TINYXML_DIR=%s\nLIBYUV_DIR=%s\n' "${tinyxml%/}" "${libyuv%/}" >"$cache/deps.env"
echo "setup: tinyxml ${tinyxml%/}, libyuv ${libyuv%/}" >>"$TESSARYN_LOG"
