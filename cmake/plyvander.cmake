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

# plyvander_tests(<folder> LIBS <targets>...)
# One GoogleTest program per test folder, built from every tests/<folder>/*_test.cpp: tests/geometry/ becomes
# geometry_tests. CTest lists each test of it on its own (gtest_discover_tests), so one test can still be run
# with `ctest -R`, and the program takes --gtest_filter.
function(plyvander_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "_gui_test\\.cpp$")
  set(exe ${folder}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} plyvander_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE PLYVANDER_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# plyvander_gui_tests(<folder> LIBS <targets>...)
# The tests that open windows: every tests/<folder>/*_gui_test.cpp in one GoogleTest program, <folder>_gui_tests.
# Each test runs on a fresh virtual screen of its own (xvfb-run, 1280 x 1024, 24-bit, no window manager) with
# Mesa's software OpenGL; the lock keeps two screens from racing for the same display number.
function(plyvander_gui_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gui_test.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${folder}_gui_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} plyvander_gui_test_support plyvander_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE PLYVANDER_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  # (The environment goes through `env` in front of the virtual screen: a test property cannot carry a list
  # of variables through the test discovery.)
  set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;LIBGL_ALWAYS_SOFTWARE=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/gui_leaks.supp;xvfb-run;-a;-s;-screen 0 1280x1024x24")
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 RESOURCE_LOCK virtual_screen)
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
  if(PLYVANDER_SANITIZE OR PLYVANDER_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE
                           "$<$<CONFIG:Release,RelWithDebInfo>:-O3;-fno-math-errno;-ffp-contract=off>")
  endforeach()
endfunction()
