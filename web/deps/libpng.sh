# libpng on zlib, static, without its tools and tests.
build_step() {
  emcmake cmake -S "$SRC" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$WEB_CFLAGS" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DZLIB_INCLUDE_DIR="$PREFIX_zlib/include" -DZLIB_LIBRARY="$PREFIX_zlib/lib/libz.a"
  cmake --build build -j "$JOBS" --target png_static
  cmake --install build
}
