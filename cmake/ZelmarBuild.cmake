# Shared build settings: warnings, sanitizers, ccache, tests and benchmarks.

option(ZELMAR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZELMAR_TSAN "Build with ThreadSanitizer (the tests that start threads)" OFF)
option(ZELMAR_BENCHMARKS "Build the benchmarks" ON)
option(ZELMAR_FUZZ "Build the libFuzzer harnesses (needs clang); ordinary tests are left out" OFF)
option(ZELMAR_UNITY "Compile each target's sources four to a compile unit (every tree but the fuzz tree)" OFF)

# Four sources to a unit share the headers' compile time; not more, so that a header change still
# rebuilds few units.
if(ZELMAR_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 4)
endif()

# Debian's python3 (which the project installs) before any launcher found first on the path: the
# tests start the interpreter for every test program and fuzz smoke run.
# ccache caches a compile that uses a precompiled header only with this sloppiness; it hashes the
# header's digest (NAME.pch.sum, from scripts/pch_launcher.py), since the header holds its build
# folder's paths and a new clone would miss the cache. Set here so that plain ninja caches too.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(ZELMAR_CCACHE ccache)
find_program(ZELMAR_ENV env)
set(ZELMAR_PCH_LAUNCHER "")
if(ZELMAR_CCACHE AND ZELMAR_ENV)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZELMAR_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=1 ${ZELMAR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZELMAR_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=1 ${ZELMAR_CCACHE})
  set(ZELMAR_PCH_LAUNCHER ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/pch_launcher.py ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# A precompiled header made by clang holds no time stamp, so that it is the same in every build.
set(ZELMAR_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZELMAR_PCH_OPTIONS -Xclang -fno-pch-timestamp)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Where the source tree's resources live, for programs run from the build tree.
# Every program lands in one bin folder, so programs find one another beside themselves.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

set(ZELMAR_SOURCE_RESOURCES ${CMAKE_SOURCE_DIR}/resources)

# Every target of ours links this: a warning in our code fails the build in every tree (system and
# third-party headers, included as system headers, stay quiet).
add_library(zelmar_warnings INTERFACE)
target_compile_options(zelmar_warnings INTERFACE -Wall -Wextra -Werror)

# The clang trees link with lld: it writes the large sanitized test programs several times faster.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang looks for ld.lld beside itself first, then on the path.
  file(REAL_PATH "${CMAKE_CXX_COMPILER}" clang_path)
  get_filename_component(clang_dir "${clang_path}" DIRECTORY)
  find_program(ZELMAR_LLD NAMES ld.lld HINTS "${clang_dir}")
  if(ZELMAR_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "No ld.lld: this clang build links with the default linker")
  endif()
endif()

# Debug builds (the sanitizer trees): line tables only, enough for sanitizer reports; -O1 keeps the
# checks and halves the tests' CPU time.
set(CMAKE_C_FLAGS_DEBUG "-O1 -g1")
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1")

if(ZELMAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Built with clang, the sanitizer tree also builds the libFuzzer harnesses and runs their short
# smoke runs (see ZelmarFuzz.cmake): the libraries carry libFuzzer's coverage hooks, which cost
# the tests little; the test programs' own code goes without them.
set(ZELMAR_FUZZ_SMOKES OFF)
if(ZELMAR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZELMAR_FUZZ_SMOKES ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
elseif(ZELMAR_SANITIZE)
  message(STATUS "The fuzz harnesses need clang: this ${CMAKE_CXX_COMPILER_ID} build has no fuzz smoke runs")
endif()

if(ZELMAR_FUZZ AND (ZELMAR_SANITIZE OR ZELMAR_TSAN))
  message(FATAL_ERROR "ZELMAR_FUZZ brings its own sanitizers: configure it in a build folder of its own")
endif()

if(ZELMAR_SANITIZE AND ZELMAR_TSAN)
  message(FATAL_ERROR "ZELMAR_SANITIZE and ZELMAR_TSAN exclude each other: use two build folders")
endif()

# ThreadSanitizer slows code down a great deal unoptimised; -O1 keeps the reports exact enough
# (also in a tree of another build type).
if(ZELMAR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

# Every test executable that starts threads (directly, or through the queues, IO threads, work
# loops and connections it drives) joins this target and carries the label "threads":
# `make tsan` builds only these under ThreadSanitizer and runs them.
add_custom_target(zelmar_thread_tests)

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)

# The main program shared by every test executable.
add_library(zelmar_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/ZelmarTestMain.cpp)
target_compile_definitions(zelmar_test_main PRIVATE ZELMAR_SOURCE_RESOURCES="${ZELMAR_SOURCE_RESOURCES}")
target_link_libraries(zelmar_test_main PUBLIC GTest::gtest PRIVATE zelmar_warnings)

# The tests' precompiled header (GoogleTest, GoogleMock, standard headers), made once and reused by
# every test executable; a compile uses it only with its options, so it has no definitions and
# -fPIC (which Qt asks for), and every test takes -fPIC too.
# The tests' own code runs little: the sanitizer trees compile it unoptimised, which builds quicker.
set(ZELMAR_TEST_CODE_OPTIMISATION "")
if((ZELMAR_SANITIZE OR ZELMAR_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(ZELMAR_TEST_CODE_OPTIMISATION -O0)
endif()
add_library(zelmar_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/ZelmarTestPch.cpp)
target_link_libraries(zelmar_test_pch PRIVATE GTest::gtest GTest::gmock)
target_compile_options(zelmar_test_pch PRIVATE -fPIC ${ZELMAR_PCH_OPTIONS} ${ZELMAR_TEST_CODE_OPTIMISATION} $<$<BOOL:${ZELMAR_FUZZ_SMOKES}>:-fno-sanitize=fuzzer-no-link>)
if(ZELMAR_PCH_LAUNCHER)
  set_target_properties(zelmar_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "${ZELMAR_PCH_LAUNCHER}")
endif()
target_precompile_headers(zelmar_test_pch PRIVATE
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <chrono> <cstdint> <cstring> <functional> <map> <memory> <optional> <set> <string>
  <string_view> <vector>)

# The libraries' precompiled header (standard headers) in the clang trees but the fuzz tree, to
# compile quicker; the release tree has it too, so that it compiles the test tree's units. A compile
# uses it only with its code model and optimisation, so every library and program there is
# position-independent (programs -fPIC, not -fPIE); a target may add definitions.
# Given to every library and program but the tests (which have theirs) once all folders are added.
set(ZELMAR_LIBRARY_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT ZELMAR_FUZZ)
  set(ZELMAR_LIBRARY_PCH ON)
  add_library(zelmar_library_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/ZelmarTestPch.cpp)
  set_target_properties(zelmar_library_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(zelmar_library_pch PRIVATE ${ZELMAR_PCH_OPTIONS})
  if(ZELMAR_PCH_LAUNCHER)
    set_target_properties(zelmar_library_pch PROPERTIES CXX_COMPILER_LAUNCHER "${ZELMAR_PCH_LAUNCHER}")
  endif()
  target_precompile_headers(zelmar_library_pch PRIVATE
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <filesystem> <functional> <iostream> <limits> <map> <memory> <mutex> <optional> <set> <sstream>
    <string> <string_view> <thread> <vector>)
endif()

function(_zelmar_library_pch_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR t MATCHES "^zelmar_(test|library)_pch$")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(own OR reused OR "-O0" IN_LIST options)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${t} PRIVATE -fPIC)
    else()
      set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    target_precompile_headers(${t} REUSE_FROM zelmar_library_pch)
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zelmar_library_pch_in(${sub})
  endforeach()
endfunction()
if(ZELMAR_LIBRARY_PCH)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zelmar_library_pch_in "${CMAKE_SOURCE_DIR}")
endif()

# One factor for every time limit of the run: a CTest limit given through zelmar_time_limit, and
# every deadline of the on-screen scripts (tools/window-test-support.sh reads it from the test's
# environment, ZELMAR_TEST_ENV). A loaded or slow machine makes the tests slower, never red: raise
# the factor there (`make test` sets it, 2 unless given; by hand: cmake -DZELMAR_TEST_TIME_SCALE=3).
set(ZELMAR_TEST_TIME_SCALE "1" CACHE STRING "Factor for every test time limit and on-screen deadline")
if(NOT ZELMAR_TEST_TIME_SCALE MATCHES "^[0-9]+(\\.[0-9]+)?$" OR ZELMAR_TEST_TIME_SCALE MATCHES "^0+(\\.0*)?$")
  message(FATAL_ERROR "ZELMAR_TEST_TIME_SCALE must be a number above 0 (like 2 or 1.5), not '${ZELMAR_TEST_TIME_SCALE}'")
endif()
# zelmar_time_limit(VAR SECONDS): SECONDS times the factor (to a tenth of it), rounded up.
function(zelmar_time_limit var seconds)
  string(REGEX MATCH "^[0-9]+" whole "${ZELMAR_TEST_TIME_SCALE}")
  set(tenth 0)
  if(ZELMAR_TEST_TIME_SCALE MATCHES "\\.([0-9])")
    set(tenth ${CMAKE_MATCH_1})
  endif()
  math(EXPR limit "(${seconds} * (${whole} * 10 + ${tenth}) + 9) / 10")
  if(limit LESS 1)
    set(limit 1)
  endif()
  set(${var} ${limit} PARENT_SCOPE)
endfunction()
set(ZELMAR_TEST_ENV "ZELMAR_TEST_TIME_SCALE=${ZELMAR_TEST_TIME_SCALE}")

# Tests on a virtual display of their own (zelmar_xvfb_run) are long: they start first, so that they
# run beside the rest of the run rather than after it.
set(ZELMAR_ON_SCREEN COST 500)
# A script that runs the programs for many seconds starts early too: left to its place in the
# list, it would start last and keep the run going after everything else is done.
set(ZELMAR_LONG_SCRIPT COST 100)

# Each on-screen test runs on an X server of its own through tools/run-on-screen-test.sh: the
# server takes a display number no other server holds (Xvfb picks it, -displayfd), so tests of one
# run, and runs of other trees beside it, never share a display; and the test fails when it leaves
# a process running. zelmar_xvfb_run(VAR) gives the command (`${VAR} -s "-screen 0 WxHx24" COMMAND`);
# ZELMAR_XVFB_RUN is empty when Xvfb is not installed.
find_program(ZELMAR_XVFB Xvfb)
set(ZELMAR_XVFB_RUN "")
if(ZELMAR_XVFB)
  set(ZELMAR_XVFB_RUN ${CMAKE_SOURCE_DIR}/tools/run-on-screen-test.sh)
endif()
function(zelmar_xvfb_run var)
  set(${var} ${ZELMAR_XVFB_RUN} PARENT_SCOPE)
endfunction()

# At the end of every CTest run of the tree, a process of the tree's programs still running fails
# the run, named, and is ended (scripts/left-running.sh); one started before the run is not its.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CTestCustom.cmake CONTENT
  "set(CTEST_CUSTOM_PRE_TEST \"${CMAKE_SOURCE_DIR}/scripts/left-running.sh --before ${CMAKE_BINARY_DIR}\")
set(CTEST_CUSTOM_POST_TEST \"/usr/bin/env ZELMAR_TEST_TIME_SCALE=${ZELMAR_TEST_TIME_SCALE} ${CMAKE_SOURCE_DIR}/scripts/left-running.sh --after ${CMAKE_BINARY_DIR}\")
")

# zelmar_add_test(NAME name [THREADS] [COST seconds] [PARTS n] SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable; every test case becomes a CTest test. THREADS marks an executable
# whose tests start threads: it is part of the ThreadSanitizer run (label "threads").
# The executable runs all its tests in one process first (a CTest test of the executable's name,
# scripts/test_program.py), and each test's CTest entry reports the result that run left for it
# (scripts/test_case.sh): a test whose result that run could not tell runs alone. COST, for a
# program whose run is long, has CTest start it before the rest; PARTS splits its tests over that
# many processes (NAME_1ofN ...), which run side by side.
# So `ctest -R NAME` runs NAME's whole program first; `ctest -R NAME -FS .` runs NAME alone.
function(zelmar_add_test)
  cmake_parse_arguments(T "THREADS" "NAME;COST;PARTS" "SOURCES;LIBS" ${ARGN})
  # The fuzz tree builds the harnesses and what they link: a test there is a target that is never
  # built (folders still add sources and settings to it) and never run.
  if(ZELMAR_FUZZ)
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zelmar_test_main GTest::gtest GTest::gmock zelmar_warnings)
  target_compile_options(${T_NAME} PRIVATE -fPIC ${ZELMAR_TEST_CODE_OPTIMISATION} $<$<BOOL:${ZELMAR_FUZZ_SMOKES}>:-fno-sanitize=fuzzer-no-link>)
  target_precompile_headers(${T_NAME} REUSE_FROM zelmar_test_pch)
  # Long simulations run several times slower under ThreadSanitizer.
  set(timeout 300)
  set(program_timeout 600)
  if(ZELMAR_TSAN)
    set(timeout 900)
    set(program_timeout 1800)
  endif()
  zelmar_time_limit(timeout ${timeout})
  zelmar_time_limit(program_timeout ${program_timeout})
  set(labels "")
  if(T_THREADS)
    add_dependencies(zelmar_thread_tests ${T_NAME})
    set(labels LABELS threads)
  endif()
  set(results ${CMAKE_BINARY_DIR}/test-results/${T_NAME})
  math(EXPR setup_timeout "${program_timeout} + 60")
  if(NOT T_PARTS)
    set(T_PARTS 1)
  endif()
  foreach(part RANGE 1 ${T_PARTS})
    set(run ${T_NAME})
    if(T_PARTS GREATER 1)
      set(run ${T_NAME}_${part}of${T_PARTS})
    endif()
    add_test(NAME ${run}
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/test_program.py
        --results ${results}/${part} --timeout ${program_timeout} --part ${part}/${T_PARTS} -- $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${run} PROPERTIES FIXTURES_SETUP ${T_NAME} TIMEOUT ${setup_timeout} ${labels})
    if(T_COST)
      set_tests_properties(${run} PROPERTIES COST ${T_COST})
    endif()
  endforeach()
  # CTest runs each discovered test (and the listing of the tests) through the case runner.
  set_target_properties(${T_NAME} PROPERTIES
    CROSSCOMPILING_EMULATOR "/bin/sh;${CMAKE_SOURCE_DIR}/scripts/test_case.sh;${results}")
  # A CTest name is the GoogleTest name: a parameterised case is named by its name generator, not
  # by the printed parameter.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${timeout} FIXTURES_REQUIRED ${T_NAME} ${labels})
endfunction()

# zelmar_add_benchmark(NAME name SOURCES a.cpp LIBS lib1)
# Benchmarks are built with the rest but never run by CTest.
function(zelmar_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELMAR_BENCHMARKS OR ZELMAR_FUZZ)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main zelmar_warnings)
endfunction()

include(ZelmarFuzz)

# Each header compiles alone. Every tree compiles its sources four to a unit, so a header that leans
# on what another header of its unit brought in would still build. In the test tree each project
# header is compiled once more on its own, through a one-line source that includes it, with the
# folders and definitions of the target that compiles the source of its name (else of its folder's
# first library, or first program for tests/ and bench/). The compiles take the libraries'
# precompiled header of standard headers (so a header's own project includes are what is checked)
# and share a job pool of two. Figures in docs/performance.md.
option(ZELMAR_HEADERS_ALONE "Compile each project header on its own (the test tree)" ${ZELMAR_SANITIZE})
set_property(GLOBAL APPEND PROPERTY JOB_POOLS zelmar_headers_alone=2)

function(_zelmar_headers_alone_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  # The folder's headers and those of its folders without a CMakeLists of their own.
  if(dir STREQUAL CMAKE_SOURCE_DIR)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${dir}/*.h)
  else()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${dir}/*.h)
  endif()
  foreach(sub IN LISTS subdirs)
    file(RELATIVE_PATH sub ${CMAKE_SOURCE_DIR} ${sub})
    list(FILTER headers EXCLUDE REGEX "^${sub}/")
  endforeach()
  # A header belongs to the target that compiles the source of its name; any other to the folder's
  # first library, or first target (a header of tests/ or bench/: to its first test program or
  # benchmark).
  set(first "")
  set(library "")
  set(test "")
  set(owners "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^zelmar_(test|library)_pch$" OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(NOT first)
      set(first ${t})
    endif()
    if(NOT library AND NOT type STREQUAL "EXECUTABLE")
      set(library ${t})
    endif()
    if(NOT test AND type STREQUAL "EXECUTABLE" AND t MATCHES "(_tests?|_bench|_benchmarks?)$")
      set(test ${t})
    endif()
    get_target_property(sources ${t} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} "${source}")
      string(REGEX REPLACE "\\.cpp$" ".h" header "${source}")
      if(header IN_LIST headers AND NOT DEFINED owner_${header})
        set(owner_${header} ${t})
      endif()
    endforeach()
  endforeach()
  if(NOT library)
    set(library ${first})
  endif()
  if(NOT test)
    set(test ${library})
  endif()
  foreach(header IN LISTS headers)
    if(DEFINED owner_${header})
      set(owner ${owner_${header}})
    elseif(header MATCHES "(^|/)(tests|bench)/")
      set(owner ${test})
    else()
      set(owner ${library})
    endif()
    if(NOT owner)
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" source "${CMAKE_BINARY_DIR}/headers-alone/${header}")
    set_property(GLOBAL APPEND PROPERTY ZELMAR_HEADERS_CHECKED ${header})
    list(APPEND sources_${owner} ${source})
    list(APPEND owners ${owner})
  endforeach()
  list(REMOVE_DUPLICATES owners)
  foreach(owner IN LISTS owners)
    set(check ${owner}_headers_alone)
    add_library(${check} OBJECT ${sources_${owner}})
    # The owner's folders and definitions, its libraries' among them (read where the owner is
    # defined, so that a folder's own imported targets count too). Warnings are the real build's.
    get_target_property(type ${owner} TYPE)
    set(prefix "")
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(prefix INTERFACE_)
    endif()
    target_include_directories(${check} SYSTEM PRIVATE $<TARGET_PROPERTY:${owner},${prefix}INCLUDE_DIRECTORIES>)
    target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${owner},${prefix}COMPILE_DEFINITIONS>)
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON
                                              JOB_POOL_COMPILE zelmar_headers_alone)
    # A test program's headers take its options and the tests' precompiled header (GoogleTest with
    # the standard headers), as its own sources do.
    get_target_property(reused ${owner} PRECOMPILE_HEADERS_REUSE_FROM)
    if(reused STREQUAL "zelmar_test_pch")
      target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_OPTIONS>)
      target_precompile_headers(${check} REUSE_FROM zelmar_test_pch)
    elseif(ZELMAR_LIBRARY_PCH)
      target_precompile_headers(${check} REUSE_FROM zelmar_library_pch)
    endif()
    set_property(GLOBAL APPEND PROPERTY ZELMAR_HEADERS_CHECKS ${check})
  endforeach()
  foreach(sub IN LISTS subdirs)
    _zelmar_headers_alone_in(${sub})
  endforeach()
endfunction()

# The units are written at configure time and again whenever a header changes (its includes may
# have changed its chain); a unit whose text stays the same is left as it is.
function(_zelmar_headers_alone)
  _zelmar_headers_alone_in("${CMAKE_SOURCE_DIR}")
  get_property(headers GLOBAL PROPERTY ZELMAR_HEADERS_CHECKED)
  get_property(checks GLOBAL PROPERTY ZELMAR_HEADERS_CHECKS)
  if(NOT headers)
    return()
  endif()
  list(TRANSFORM headers REPLACE "\\.h$" ".cpp" OUTPUT_VARIABLE sources)
  list(TRANSFORM sources PREPEND ${CMAKE_BINARY_DIR}/headers-alone/)
  set(list ${CMAKE_BINARY_DIR}/headers-alone/headers.txt)
  list(JOIN headers "\n" text)
  file(CONFIGURE OUTPUT ${list} CONTENT "${text}\n")
  set(command ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/header_chains.py
      --root ${CMAKE_SOURCE_DIR} --list ${list} --out ${CMAKE_BINARY_DIR}/headers-alone)
  execute_process(COMMAND ${command} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/header_chains.py failed (${status})")
  endif()
  list(TRANSFORM headers PREPEND ${CMAKE_SOURCE_DIR}/)
  add_custom_command(OUTPUT ${sources}
    COMMAND ${command}
    DEPENDS ${headers} ${list} ${CMAKE_SOURCE_DIR}/scripts/header_chains.py
    COMMENT "Chaining the headers compiled alone" VERBATIM)
  add_custom_target(zelmar_header_chains DEPENDS ${sources})
  foreach(check IN LISTS checks)
    add_dependencies(${check} zelmar_header_chains)
  endforeach()
endfunction()
if(ZELMAR_HEADERS_ALONE AND NOT ZELMAR_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zelmar_headers_alone)
endif()
