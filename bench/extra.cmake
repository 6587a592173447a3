# bench_rankd drives boxvault-rankd's request handling over HTTP in-process.
if(TARGET bench_rankd)
  target_link_libraries(bench_rankd PRIVATE boxvault_rankd_core)
endif()
# bench_startup launches boxvault-sim from start to the title, with and without a loopback rankd.
if(TARGET bench_startup)
  target_compile_definitions(bench_startup PRIVATE BOXVAULT_SIM_PATH="$<TARGET_FILE:boxvault-sim>"
    BOXVAULT_RANKD_PATH="$<TARGET_FILE:boxvault-rankd>")
  add_dependencies(bench_startup boxvault-sim boxvault-rankd)
endif()
