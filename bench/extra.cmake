# bench_rankd drives boxvault-rankd's request handling over HTTP in-process, with cpp-httplib's client.
if(TARGET bench_rankd)
  pkg_check_modules(BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(bench_rankd PRIVATE boxvault_rankd_core PkgConfig::BENCH_HTTPLIB)
endif()
