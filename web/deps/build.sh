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

# plan NAME DEVPKG [DEPENDS...]: the library's key and folder (PREFIX_NAME, also for the steps of the
# libraries built on it).
declare -A DEV
plan() {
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
  DEV[$name]=$dev
  local prefix="$WEB_DEPS/$name-${installed//[:~+]/_}-$key"
  local var="PREFIX_${name//-/_}"
  printf -v "$var" '%s' "$prefix"
  export "${var?}"
  cmake_lines+=("set(BOXVAULT_WEB_${name//-/_}_DIR \"$prefix\")")
}

# make_lib NAME: fetches and builds the library unless its folder is already made.
make_lib() {
  local name=$1
  local var="PREFIX_${name//-/_}"
  local prefix=${!var}
  if [ -f "$prefix/.built" ]; then
    return
  fi
  local started=$SECONDS
  local src="$WEB_DEPS/src/$name"
  fetch_source "${DEV[$name]}" "$src"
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
    return 1
  fi
  echo "$fetched_version" >"$prefix/.built"
  rm -rf "$src"
  echo "web deps: $name $fetched_version built in $((SECONDS - started)) s"
}

plan zlib zlib1g-dev
plan libpng libpng-dev zlib
plan sdl2 libsdl2-dev
plan sdl2-image libsdl2-image-dev sdl2 libpng zlib
plan freetype libfreetype-dev zlib
plan sdl2-ttf libsdl2-ttf-dev sdl2 freetype zlib
plan sdl2-mixer libsdl2-mixer-dev sdl2
plan libxml2 libxml2-dev
plan openssl libssl-dev

# The source lists are read once, before the three chains below share them.
for name in "${!DEV[@]}"; do
  var="PREFIX_${name//-/_}"
  if [ ! -f "${!var}/.built" ]; then
    private_apt
    break
  fi
done
# Three chains side by side: much of each build is its configuration's probing, one compiler call
# at a time, which leaves cores idle.
(make_lib zlib && make_lib libpng && make_lib sdl2 && make_lib sdl2-image && make_lib freetype \
  && make_lib sdl2-ttf && make_lib sdl2-mixer) &
chain_sdl=$!
(make_lib libxml2) &
chain_xml=$!
(make_lib openssl) &
chain_ssl=$!
failed=0
for pid in $chain_sdl $chain_xml $chain_ssl; do
  wait "$pid" || failed=1
done
[ "$failed" = 0 ] || exit 1

printf '%s\n' "# Written by web/deps/build.sh: where each cross-built library is." "${cmake_lines[@]}" \
  >"$WEB_DEPS/prefixes.cmake.new"
mv "$WEB_DEPS/prefixes.cmake.new" "$WEB_DEPS/prefixes.cmake"
