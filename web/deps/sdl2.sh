# SDL2 with its emscripten drivers (video on a canvas with WebGL, audio through Web Audio), static.
build_step() {
  emcmake cmake -S "$SRC" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$WEB_CFLAGS" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  cmake --build build -j "$JOBS"
  cmake --install build
}
