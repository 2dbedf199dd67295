# The benchmark registry of scripts/bench.sh (host build; bench/README.md).
#
#   add_benchmark(<name> SOURCES <files...> [LIBRARIES <targets...>] [GOOGLE_BENCHMARK])
#       a host program bench_<name>, built by the `bench` target only, run with no arguments
#   add_benchmark(<name> COMMAND <words...>)
#       a command (a script of bench/, say), run as it is
#   add_pending_benchmark(<benchmark> <target> <note>)
#       a row the table shows before its benchmark exists
#
# Each prints its table rows on stdout (bench/support/BenchRow.h, or bench_row in
# bench/lib.sh); bench.sh runs them in the order they are added. The list is
# written to <build>/bench/benchmarks.tsv by write_benchmark_list().

add_custom_target(bench)
set_property(GLOBAL PROPERTY BENCH_LINES "")

function(add_benchmark NAME)
  cmake_parse_arguments(ARG "GOOGLE_BENCHMARK" "" "SOURCES;LIBRARIES;COMMAND" ${ARGN})
  if(ARG_SOURCES AND ARG_COMMAND OR NOT ARG_SOURCES AND NOT ARG_COMMAND)
    message(FATAL_ERROR "add_benchmark(${NAME}): give SOURCES or COMMAND")
  endif()
  if(ARG_SOURCES)
    set(target bench_${NAME})
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE bench_support ${ARG_LIBRARIES})
    if(ARG_GOOGLE_BENCHMARK)
      find_package(benchmark REQUIRED)
      target_link_libraries(${target} PRIVATE bench_google_benchmark)
    endif()
    add_dependencies(bench ${target})
    set(command "$<TARGET_FILE:${target}>")
  else()
    string(REPLACE ";" "\t" command "${ARG_COMMAND}")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY BENCH_LINES "run\t${NAME}\t${command}\n")
endfunction()

function(add_pending_benchmark BENCHMARK TARGET NOTE)
  set_property(GLOBAL APPEND_STRING PROPERTY BENCH_LINES "pending\t${BENCHMARK}\t${TARGET}\t${NOTE}\n")
endfunction()

function(write_benchmark_list)
  get_property(lines GLOBAL PROPERTY BENCH_LINES)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/benchmarks.tsv CONTENT "${lines}")
endfunction()
