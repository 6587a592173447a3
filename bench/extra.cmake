# bench_rankd drives boxvault-rankd processes over HTTP against a Redis and a PostgreSQL cluster it starts
# itself (with the tests' cluster helper).
if(TARGET bench_rankd)
  target_link_libraries(bench_rankd PRIVATE boxvault_rankd_core)
  target_include_directories(bench_rankd PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_rankd boxvault-rankd)
endif()
