#!/usr/bin/env bash
# Cross-builds the C libraries of the browser build from Debian's source packages, each at the
# version of its -dev package installed here:
#
#   web/deps/build.sh CACHE
#
# Each library goes into CACHE/NAME-VERSION-KEY, KEY a digest of its build step, this file, the
# compiler's version and the keys of the libraries it builds on, so a second build finds them all
# made and starts at once, and a changed step builds that library (and those on top of it) again.
# Writes CACHE/prefixes.cmake, the folders for the game's CMake configuration.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: web/deps/build.sh CACHE" >&2; exit 2; }
mkdir -p "$1"
WEB_DEPS=$(cd "$1" && pwd)
. "$here/env.sh"
. "$here/source.sh"
JOBS=${BOXVAULT_WEB_JOBS:-$(nproc)}
WEB_CFLAGS="-O2"
emcc_version=$(emcc --version | head -n 1)
mkdir -p "$WEB_DEPS/logs"

declare -A KEY
cmake_lines=()

# library NAME DEVPKG [DEPENDS...]
library() {
  local name=$1 dev=$2
  shift 2
  local installed
  installed=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null) \
    || { echo "web deps: $dev is not installed (scripts/install-deps installs it)" >&2; exit 1; }
  local deps_keys="" d
  for d in "$@"; do
    deps_keys+="$d=${KEY[$d]};"
  done
  local key
  key=$(cat "$here/$name.sh" "$here/build.sh" "$here/source.sh" \
    | { cat; echo "$installed|$emcc_version|$WEB_CFLAGS|$deps_keys"; } | sha256sum | cut -c 1-12)
  KEY[$name]=$key
  local prefix="$WEB_DEPS/$name-${installed//[:~+]/_}-$key"
  local var="PREFIX_${name//-/_}"
  printf -v "$var" '%s' "$prefix"
  export "${var?}"
  cmake_lines+=("set(BOXVAULT_WEB_${name//-/_}_DIR \"$prefix\")")
  if [ -f "$prefix/.built" ]; then
    return
  fi
  local started=$SECONDS
  local src="$WEB_DEPS/src/$name"
  fetch_source "$dev" "$src"
  rm -rf "$prefix"
  local log="$WEB_DEPS/logs/$name.log"
  if ! (
    set -euo pipefail
    SRC=$src PREFIX=$prefix
    . "$here/$name.sh"
    cd "$src"
    build_step
  ) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "web deps: $name did not build (the whole log: $log)" >&2
    exit 1
  fi
  echo "$fetched_version" >"$prefix/.built"
  rm -rf "$src"
  echo "web deps: $name $fetched_version built in $((SECONDS - started)) s"
}

library zlib zlib1g-dev
library libpng libpng-dev zlib
library sdl2 libsdl2-dev
library sdl2-image libsdl2-image-dev sdl2 libpng zlib
library freetype libfreetype-dev zlib
library sdl2-ttf libsdl2-ttf-dev sdl2 freetype zlib
library sdl2-mixer libsdl2-mixer-dev sdl2
library libxml2 libxml2-dev
library openssl libssl-dev

printf '%s\n' "# Written by web/deps/build.sh: where each cross-built library is." "${cmake_lines[@]}" \
  >"$WEB_DEPS/prefixes.cmake.new"
mv "$WEB_DEPS/prefixes.cmake.new" "$WEB_DEPS/prefixes.cmake"
