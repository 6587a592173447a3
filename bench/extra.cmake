# bench_rankd drives boxvault-rankd processes over HTTP against a Redis and a PostgreSQL cluster it starts
# itself (with the tests' cluster helper); bench_rankd_idle drives the request handling in-process with
# cpp-httplib's client; tests/support/IdleConnections.h holds idle sockets open on a server;
# bench_rankd_auth floods a boxvault-rankd process with wrong-password logins (tests/support/RequestFlood.h).
pkg_check_modules(BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
foreach(name bench_rankd bench_rankd_idle bench_rankd_auth)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE boxvault_rankd_core PkgConfig::BENCH_HTTPLIB)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  endif()
endforeach()
foreach(name bench_rankd bench_rankd_auth)
  if(TARGET ${name})
    add_dependencies(${name} boxvault-rankd)
  endif()
endforeach()
# bench_startup launches boxvault-sim from start to the title, with and without a loopback rankd.
if(TARGET bench_startup)
  target_compile_definitions(bench_startup PRIVATE BOXVAULT_SIM_PATH="$<TARGET_FILE:boxvault-sim>"
    BOXVAULT_RANKD_PATH="$<TARGET_FILE:boxvault-rankd>"
    BOXVAULT_DESKTOP_PATH="${CMAKE_BINARY_DIR}/apps/boxvault/boxvault")
  # The rankd spawn helper of the tests (tests/support/RankdSpawn.h), which needs no gtest.
  target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_startup boxvault-sim boxvault-rankd)
  if(TARGET boxvault)
    add_dependencies(bench_startup boxvault)
  endif()
endif()
# bench_solver runs boxvault-sim's solver through the whole game and replays its journal.
if(TARGET bench_solver)
  target_compile_definitions(bench_solver PRIVATE BOXVAULT_SIM_PATH="$<TARGET_FILE:boxvault-sim>")
  target_link_libraries(bench_solver PRIVATE nlohmann_json::nlohmann_json)
  add_dependencies(bench_solver boxvault-sim)
endif()
