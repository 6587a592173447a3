# SDL2_ttf on our FreeType, without HarfBuzz, static.
build_step() {
  emcmake cmake -S "$SRC" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$WEB_CFLAGS" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF \
    -DSDL2TTF_HARFBUZZ=OFF \
    -DCMAKE_FIND_ROOT_PATH="$PREFIX_sdl2;$PREFIX_freetype;$PREFIX_zlib" \
    -DCMAKE_PREFIX_PATH="$PREFIX_sdl2;$PREFIX_freetype;$PREFIX_zlib"
  cmake --build build -j "$JOBS"
  cmake --install build
}
