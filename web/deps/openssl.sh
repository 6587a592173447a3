# OpenSSL's libcrypto alone (the MD5 digest, Blowfish and random bytes the game uses), for a generic
# 32-bit target: no assembly, threads, shared objects, modules, sockets or engines.
build_step() {
  cd "$SRC"
  # Without the protocols and the algorithms nothing here uses, which halves the build.
  emconfigure ./Configure linux-generic32 no-asm no-threads no-shared no-dso no-sock no-engine \
    no-tests no-ui-console no-afalgeng no-module no-ssl no-tls no-dtls no-aria no-camellia no-cast \
    no-cms no-comp no-ct no-des no-dh no-dsa no-ec no-gost no-idea no-mdc2 no-ocb no-ocsp no-rc2 no-rc4 \
    no-rmd160 no-scrypt no-seed no-siphash no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ts no-whirlpool \
    --prefix="$PREFIX" --openssldir=/etc/ssl $WEB_CFLAGS
  # emconfigure hands the compiler in as emcc already; the generated prefix would double it.
  sed -i -e 's/^CROSS_COMPILE=.*/CROSS_COMPILE=/' Makefile
  emmake make -j "$JOBS" build_generated
  emmake make -j "$JOBS" libcrypto.a
  mkdir -p "$PREFIX/lib" "$PREFIX/include/openssl"
  cp libcrypto.a "$PREFIX/lib/"
  cp include/openssl/*.h "$PREFIX/include/openssl/"
}
