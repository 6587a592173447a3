# bench_rankd and bench_rankd_idle drive boxvault-rankd's request handling over HTTP in-process, with
# cpp-httplib's client; IdleConnections.h holds idle sockets open on a server for any benchmark.
pkg_check_modules(BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
foreach(name bench_rankd bench_rankd_idle)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE boxvault_rankd_core PkgConfig::BENCH_HTTPLIB)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endforeach()
