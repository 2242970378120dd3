# plyvander_library(<name> [DEPS <targets>...])
# One static library per source folder: every .cpp in the folder and in its internal/ subfolder.
function(plyvander_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cpp)
  # A folder's main.cpp is its program's entry, never part of the library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The test files of an optimised build compile at -O1: the code under test is the libraries', built as they
# ship, and a test file's large test bodies take about a quarter less compile time than at -O2.
function(plyvander_test_build_options exe)
  target_compile_options(${exe} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
endfunction()

# plyvander_tests(<folder> LIBS <targets>... [SHARDS <n>])
# One GoogleTest program per test folder, built from every tests/<folder>/*_test.cpp: tests/geometry/ becomes
# geometry_tests. CTest runs it as plyvander_register_tests says (each test on its own, or in <n> shards).
function(plyvander_tests folder)
  cmake_parse_arguments(ARG "" "SHARDS" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "_gui_test\\.cpp$")
  set(exe ${folder}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} plyvander_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE PLYVANDER_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  plyvander_test_build_options(${exe})
  plyvander_register_tests(${exe} "${ARG_SHARDS}" 600)
endfunction()

# plyvander_tricks_off_tests(<program>)
# Runs the tests of suite GivingPagesBack of a GoogleTest program once more with every speed trick off
# (PLYVANDER_TRICKS_OFF=all), as "<program>.tricks_off": they hold with the tricks on and off alike, and
# check that memory goes back to the system exactly where a trick says so. Registered the same way
# whether ctest runs each test on its own or in shards.
function(plyvander_tricks_off_tests exe)
  set(name "${exe}.tricks_off")
  add_test(NAME ${name} COMMAND ${exe} --gtest_filter=GivingPagesBack.*
           --gtest_output=xml:${CMAKE_BINARY_DIR}/Testing/gtest/${exe}-tricks_off.xml)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT PLYVANDER_TRICKS_OFF=all)
endfunction()

# plyvander_gui_tests(<folder> LIBS <targets>... [SHARDS <n>])
# The tests that open windows: every tests/<folder>/*_gui_test.cpp in one GoogleTest program, <folder>_gui_tests.
# Each run of it (one test, or a shard) gets a fresh virtual screen of its own (1280 x 1024, 24-bit, no window
# manager; tests/support/run_on_virtual_screen) with Mesa's software OpenGL. Every screen picks a free display
# number itself, so that several run at once.
function(plyvander_gui_tests folder)
  cmake_parse_arguments(ARG "" "SHARDS" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gui_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${folder}_gui_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} plyvander_gui_test_support plyvander_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE PLYVANDER_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  plyvander_test_build_options(${exe})
  # (The environment goes through `env` in front of the virtual screen: a test property cannot carry a list
  # of variables through the test discovery.)
  set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;LIBGL_ALWAYS_SOFTWARE=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/gui_leaks.supp;${PROJECT_SOURCE_DIR}/tests/support/run_on_virtual_screen")
  plyvander_register_tests(${exe} "${ARG_SHARDS}" 300)
endfunction()

# plyvander_register_tests(<program> <shards> <timeout_s>)
# Registers a GoogleTest program with CTest in one of two ways, chosen each time ctest runs:
# - each test on its own, a process of its own (the default): gtest_discover_tests lists them after the build,
#   so that `ctest -R ControlWiring` runs some and a failure names its test;
# - with PLYVANDER_TEST_SHARDS=1 in ctest's environment (./scripts/test sets it), the program in <shards>
#   runs (default 4), "<program>.shard_<i>_of_<n>", each running every n-th test in one process (GoogleTest's
#   sharding: every test in exactly one shard). A process, and for the window tests a virtual screen, per
#   shard instead of per test is most of what the suite costs less. Each shard writes every test's result to
#   Testing/gtest/<program>-<i>.xml in the build folder, which ./scripts/test counts.
function(plyvander_register_tests exe shards timeout_s)
  if(NOT shards)
    set(shards 4)
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${timeout_s})
  # The discovery's script is the last of the folder's test scripts; the chooser takes its place.
  get_property(scripts DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK scripts each_test_script)
  get_target_property(emulator ${exe} CROSSCOMPILING_EMULATOR)
  set(command "")
  if(emulator)
    foreach(word IN LISTS emulator)
      string(APPEND command " [==[${word}]==]")
    endforeach()
  endif()
  set(results "${CMAKE_BINARY_DIR}/Testing/gtest")
  set(chooser "if(\"\$ENV{PLYVANDER_TEST_SHARDS}\" STREQUAL \"\")\n  include([==[${each_test_script}]==])\nelse()\n")
  foreach(i RANGE 1 ${shards})
    math(EXPR index "${i} - 1")
    set(name "${exe}.shard_${i}_of_${shards}")
    string(APPEND chooser "  add_test([==[${name}]==]${command} [==[$<TARGET_FILE:${exe}>]==] "
                          "[==[--gtest_output=xml:${results}/${exe}-${i}.xml]==])\n"
                          "  set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY "
                          "[==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT 3600 ENVIRONMENT "
                          "[==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
  endforeach()
  string(APPEND chooser "endif()\n")
  set(chooser_script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_registration.cmake")
  file(GENERATE OUTPUT "${chooser_script}" CONTENT "${chooser}")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${scripts} "${chooser_script}")
endfunction()

# plyvander_speed_options(<targets>...)
# The libraries a slice runs through, in optimised builds (Release, RelWithDebInfo; not the sanitizer or
# fuzzing builds): -O3 (more inlining and unrolling in the per-cell loops) and math functions that never
# set errno (nothing here reads it), so that a square root is the processor's instruction alone. Neither
# changes a floating-point result. Contraction into fused multiply-adds would (one rounding in place of
# two), so it is switched off: a build for a processor that has them computes what every other build
# computes. A one-core slice of the boat runs about 6 % fewer instructions and 3-5 % faster for some
# 14 % more compile time of these libraries; link-time optimisation and calls without the PLT gained
# nothing measurable and are not used.
function(plyvander_speed_options)
  if(PLYVANDER_SANITIZE)
    # The sanitizer build keeps its checks (every one is still made at -O1) but runs these libraries at -O1:
    # a test that slices spends most of its time in them, and takes about half the -O0 time.
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE "$<$<CONFIG:Debug>:-O1>")
    endforeach()
    return()
  endif()
  if(PLYVANDER_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE
                           "$<$<CONFIG:Release,RelWithDebInfo>:-O3;-fno-math-errno;-ffp-contract=off>")
  endforeach()
endfunction()
