# bench_rankd drives boxvault-rankd's request handling over HTTP in-process.
if(TARGET bench_rankd)
  target_link_libraries(bench_rankd PRIVATE boxvault_rankd_core)
endif()
