# The environment of Debian's emscripten for our builds. Sourced; needs WEB_DEPS (the cache folder).
# Its tools find Debian's node modules (acorn) there; its own cache of system libraries (libc,
# libc++, ...), built on first use, lives beside our libraries, so a fresh clone starts clean and the
# next build finds it made.
export NODE_PATH=/usr/share/nodejs
export EM_CACHE=$WEB_DEPS/emcache
# Debian freezes the system-wide cache; ours may be written.
export EM_FROZEN_CACHE=
# Each compiler call would check the tool versions again; the cache's stamp below holds them.
export EMCC_SKIP_SANITY_CHECK=1
# Debian's package ships the system libraries built: ours starts as a copy of them, so only what they
# lack is built here.
if [ ! -f "$EM_CACHE/sysroot_install.stamp" ] && [ -f /usr/share/emscripten/cache/sysroot_install.stamp ]; then
  rm -rf "$EM_CACHE"
  mkdir -p "$EM_CACHE"
  cp -a /usr/share/emscripten/cache/. "$EM_CACHE/"
fi
mkdir -p "$EM_CACHE"
for tool in emcc em++ emcmake emconfigure emmake emar; do
  command -v "$tool" >/dev/null || { echo "web: $tool is missing (scripts/install-deps installs emscripten)" >&2; exit 1; }
done
