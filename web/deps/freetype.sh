# FreeType with its optional codecs off (no bzip2, PNG, HarfBuzz or Brotli inside fonts), static. Its
# gzip reader uses our zlib: left to itself it builds a copy of zlib whose symbols clash with it.
build_step() {
  emcmake cmake -S "$SRC" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$WEB_CFLAGS" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    -DZLIB_INCLUDE_DIR="$PREFIX_zlib/include" -DZLIB_LIBRARY="$PREFIX_zlib/lib/libz.a"
  cmake --build build -j "$JOBS"
  cmake --install build
}
