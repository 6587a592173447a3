# zlib, the static library only.
build_step() {
  cd "$SRC"
  CFLAGS="$WEB_CFLAGS" emconfigure ./configure --static --prefix="$PREFIX"
  emmake make -j "$JOBS" libz.a
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  cp libz.a "$PREFIX/lib/"
  cp zlib.h zconf.h "$PREFIX/include/"
}
