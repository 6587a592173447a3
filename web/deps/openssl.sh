# OpenSSL's libcrypto alone (the MD5 digest, Blowfish and random bytes the game uses), for a generic
# 32-bit target: no assembly, threads, shared objects, modules, sockets or engines.
build_step() {
  cd "$SRC"
  emconfigure ./Configure linux-generic32 no-asm no-threads no-shared no-dso no-sock no-engine \
    no-tests no-ui-console no-afalgeng no-module --prefix="$PREFIX" --openssldir=/etc/ssl $WEB_CFLAGS
  # emconfigure hands the compiler in as emcc already; the generated prefix would double it.
  sed -i -e 's/^CROSS_COMPILE=.*/CROSS_COMPILE=/' Makefile
  emmake make -j "$JOBS" build_generated
  emmake make -j "$JOBS" libcrypto.a
  mkdir -p "$PREFIX/lib" "$PREFIX/include/openssl"
  cp libcrypto.a "$PREFIX/lib/"
  cp include/openssl/*.h "$PREFIX/include/openssl/"
}
