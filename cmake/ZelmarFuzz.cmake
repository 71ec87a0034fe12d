# The harnesses are built in two trees, both compiled with clang 14:
# - the sanitizer tree of the tests (-DZELMAR_SANITIZE=ON, see ZelmarBuild.cmake), for
#   the short smoke runs of `make test`;
# - the fuzz build (-DZELMAR_FUZZ=ON) for the long campaign of `make fuzz`: optimised a little, and
#   only what the harnesses link (the target zelmar_fuzzers builds them all and nothing else).
# In both, every library a harness links is compiled with clang's coverage hooks for libFuzzer and
# with AddressSanitizer and UndefinedBehaviorSanitizer; each harness is a program fuzz_<name> linked
# with libFuzzer.
#
# zelmar_add_fuzzer(NAME name SOURCES a.cpp LIBS lib1 FLOOR edges [DICT file] [INPUT_SECONDS s])
#   Seeds live in <name>/seeds beside the harness's CMakeLists.txt; DICT is a libFuzzer dictionary.
#   INPUT_SECONDS (10 unless given) is the longest one input may take, times the run's time factor
#   (ZELMAR_TEST_TIME_SCALE): well above the harness's slowest seed under the sanitizers.
#   The CTest test fuzz_<name> (label "fuzz") runs the harness for a few seconds from its seeds and
#   fails on any finding, or when the coverage reached stays under FLOOR edges (the harness no
#   longer reaches its parser). scripts/fuzz.py runs the long campaign of `make fuzz`.

add_custom_target(zelmar_fuzzers)

if(ZELMAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZELMAR_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
  endif()
  # Optimised a little: a harness runs several times faster at -O1, and line tables are enough for reports.
  foreach(config DEBUG RELWITHDEBINFO RELEASE MINSIZEREL)
    set(CMAKE_C_FLAGS_${config} "-O1 -g1")
    set(CMAKE_CXX_FLAGS_${config} "-O1 -g1")
  endforeach()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZELMAR_FUZZ OR ZELMAR_FUZZ_SMOKES)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set_property(GLOBAL PROPERTY ZELMAR_FUZZ_MANIFEST "")
endif()

function(zelmar_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;DICT;FLOOR;INPUT_SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELMAR_FUZZ AND NOT ZELMAR_FUZZ_SMOKES)
    return()
  endif()
  if(NOT F_FLOOR)
    message(FATAL_ERROR "zelmar_add_fuzzer(${F_NAME}): FLOOR (the coverage a smoke run must reach) is missing")
  endif()
  if(NOT F_INPUT_SECONDS)
    set(F_INPUT_SECONDS 10)
  endif()
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS} zelmar_warnings)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${target} PRIVATE ZELMAR_SOURCE_RESOURCES="${ZELMAR_SOURCE_RESOURCES}")
  add_dependencies(zelmar_fuzzers ${target})

  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${F_NAME}/seeds)
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "zelmar_add_fuzzer(${F_NAME}): no seeds in ${seeds}")
  endif()
  set(dict "")
  if(F_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT})
  endif()
  add_test(NAME ${target}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/fuzz.py smoke --build ${CMAKE_BINARY_DIR}
            --name ${F_NAME} --binary $<TARGET_FILE:${target}> --seeds ${seeds} --floor ${F_FLOOR}
            --dict "${dict}" --input-seconds ${F_INPUT_SECONDS})
  zelmar_time_limit(limit 120)
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT ${limit} ENVIRONMENT "${ZELMAR_TEST_ENV}")
  # One line per harness for `make fuzz`: name, program, seeds, dictionary, floor, input limit.
  set_property(GLOBAL APPEND PROPERTY ZELMAR_FUZZ_MANIFEST
    "${F_NAME}\t${CMAKE_BINARY_DIR}/bin/${target}\t${seeds}\t${dict}\t${F_FLOOR}\t${F_INPUT_SECONDS}")
endfunction()

# Written once every folder has added its harnesses.
function(_zelmar_write_fuzz_manifest)
  get_property(lines GLOBAL PROPERTY ZELMAR_FUZZ_MANIFEST)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.tsv "${text}\n")
endfunction()
if(ZELMAR_FUZZ OR ZELMAR_FUZZ_SMOKES)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zelmar_write_fuzz_manifest)
endif()
