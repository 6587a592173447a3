# SDL2 with its emscripten drivers (video on a canvas with WebGL, audio through Web Audio), static.
# Built from the source tree's own emscripten configuration (include/SDL_config_emscripten.h, which
# SDL_config.h picks for emscripten) by compiling the portable sources and the emscripten, dummy and
# generic back ends: SDL's CMake set-up would spend minutes probing a platform this header describes.
build_step() {
  local s=$SRC/src dirs=() d
  for d in "" atomic audio audio/emscripten audio/disk audio/dummy cpuinfo dynapi events file \
    filesystem/emscripten haptic haptic/dummy joystick joystick/emscripten joystick/virtual \
    loadso/dlopen locale locale/emscripten misc misc/emscripten power power/emscripten render \
    render/opengles2 render/software sensor sensor/dummy stdlib thread thread/generic timer timer/unix \
    video video/emscripten video/dummy video/yuv2rgb; do
    dirs+=("$s/$d")
  done
  mkdir -p obj "$PREFIX/lib" "$PREFIX/include/SDL2"
  local d2
  for d2 in "${dirs[@]}"; do
    find "$d2" -maxdepth 1 -name '*.c'
  done | sort >sources.txt
  # shellcheck disable=SC2016
  xargs -P "$JOBS" -I {} sh -c 'o=obj/$(echo "$1" | sed "s|/|_|g").o; emcc $2 -w -I"$3/include" -c "$1" -o "$o"' \
    sh {} "$WEB_CFLAGS" "$SRC" <sources.txt
  emar rcs "$PREFIX/lib/libSDL2.a" obj/*.o
  cp "$SRC"/include/*.h "$PREFIX/include/SDL2/"
  # What the add-on libraries' CMake set-ups look for: the targets and the version.
  local version
  version=$(sed -n 's/^#define SDL_\(MAJOR_VERSION\|MINOR_VERSION\|PATCHLEVEL\) *\([0-9]*\).*/\2/p' \
    "$SRC/include/SDL_version.h" | paste -sd.)
  mkdir -p "$PREFIX/lib/cmake/SDL2"
  cat >"$PREFIX/lib/cmake/SDL2/SDL2Config.cmake" <<CONFIG
get_filename_component(_sdl2_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(SDL2_VERSION $version)
if(NOT TARGET SDL2::SDL2-static)
  add_library(SDL2::SDL2-static STATIC IMPORTED)
  set_target_properties(SDL2::SDL2-static PROPERTIES IMPORTED_LOCATION "\${_sdl2_prefix}/lib/libSDL2.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_sdl2_prefix}/include;\${_sdl2_prefix}/include/SDL2")
  add_library(SDL2::SDL2 INTERFACE IMPORTED)
  set_target_properties(SDL2::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES SDL2::SDL2-static)
endif()
set(SDL2_FOUND TRUE)
CONFIG
  cat >"$PREFIX/lib/cmake/SDL2/SDL2ConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION $version)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CONFIG
}
