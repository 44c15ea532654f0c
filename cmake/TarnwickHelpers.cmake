# Shared compile settings and the test helper.

# Every unit of ours, the products' and the tests', builds without a warning:
# -Werror keeps it so. Third-party headers come in as system headers and
# stay out of it.
add_library(tw_warnings INTERFACE)
target_compile_options(tw_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
# GCC 12 reports libstdc++'s own copies inside std::string, std::wstring and
# std::vector<uint8_t>, once inlined into a unit at -O2, as overlapping,
# out of bounds, reading or writing past the object or past the largest
# object (lengths near 2^63 that it cannot bound, on strings built from a
# literal and appends after a reserve; GCC bugs 105329 and 107852). The
# places are in the library's headers, so for GCC 12, the compiler of both
# builds, these four are off.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tw_warnings INTERFACE
    -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
endif()

if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Line tables are all a sanitizer's stack needs: full debug info made a
  # fifth of the sanitizer build's compile time and most of its disk.
  add_compile_options(-g1)
endif()

# The sanitizer builds exist to run the tests under the sanitizers, not to
# ship: their code is compiled at -O1 (ASan's and UBSan's instrumentation at
# -O2 costs a library unit about half again its -O1 time: 32 s against 20 s
# for the render service) and the test programs' own code at -O0 below.
if(SANITIZE OR TW_TSAN)
  add_compile_options(-O1)
endif()

# ThreadSanitizer (native, -DTW_TSAN=ON; `./dev test tsan`): everything is
# built with it, but only the programs of the concurrency tests, the ones
# labelled "tsan", are built (target tw_tsan_tests) and run.
if(TW_TSAN)
  # GCC's ThreadSanitizer does not model atomic_thread_fence and says so at
  # every fence libstdc++'s headers inline (shared_ptr's count, the atomic
  # waits): a note on the tool, not on the code.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
  add_custom_target(tw_tsan_tests)
endif()
# The existing test programs that run threads of the portable code; a later
# program joins with LABELS tsan in its tw_add_test.
set(TW_TSAN_PROGRAMS core_base_tests core_rig_tests core_anim_tests core_image_tests codecs_tests)
# Of a program whose threaded cases are a few among many, only those run
# (a gtest filter): the VP8 decoder's stages, the lossless decode's thread.
set(TW_TSAN_FILTER_core_image_tests "Vp8.*:Webp.*")
set(TW_TSAN_FILTER_codecs_tests "Vp8l.*")
# The tsan run hands ctest the machine's free memory as "memory" slots in
# gigabytes, so these programs' cases run only as many at once as fit (the
# others are not held back). Under ThreadSanitizer the largest skeleton fits
# to real figures peak at 0.45-0.48 GB (each of the 153 cases measured on
# its own); a case asks for 2 GB. At the 9 GB asked before, the fits ran
# two at a time for the last 85 s of the run.
set(TW_TSAN_MEMORY_GB_core_rig_tests 2)

# The label "display" marks the tests that photograph or drive the X display
# (they take the lock viewer_host_display, one at a time): ./dev runs them on
# a display and wine prefix of their own, beside the other Windows tests.

if(NOT TW_WINDOWS)
  # The native test programs carry full debug info for sanitizer stacks;
  # compressed, they take less than two thirds of the disk.
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

if(TW_WINDOWS)
  # Unicode Win32 calls, no min/max macros, Windows 10 API level.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
endif()

include(GoogleTest)

# tw_add_test(NAME SOURCES src... [LIBS lib...] [INCLUDES dir...] [LABELS label...])
# One test executable; its cases are discovered when ctest runs (under wine
# for the Windows build, through CMAKE_CROSSCOMPILING_EMULATOR). The label
# "tsan" marks a program of concurrency tests for the ThreadSanitizer run.
function(tw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;LABELS" ${ARGN})
  if(name IN_LIST TW_TSAN_PROGRAMS)
    list(APPEND ARG_LABELS tsan)
  endif()
  if(TW_TSAN AND "tsan" IN_LIST ARG_LABELS)
    add_dependencies(tw_tsan_tests ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_test_support GTest::gtest GTest::gmock tw_warnings)
  # googletest's and gmock's headers are most of a small test unit's compile
  # (1.8 of the 2.2 s of a unit of one case): each program parses them once,
  # as a precompiled header.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  # The test programs' own code is compiled at -O1: their cases call into the
  # optimised libraries, and the build type's -O2/-O3 on hundreds of test
  # units (googletest's macros expand into large functions) cost about 40% of
  # their compile time for nothing the tests check. Under the sanitizers even
  # -O1 is most of a unit's time (a render test: 54 s at -O1, 19 s at -O0),
  # so there they are not optimised at all.
  if(SANITIZE OR TW_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  else()
    target_compile_options(${name} PRIVATE -O1)
  endif()
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  # ThreadSanitizer runs code several times slower: the heavy real-file
  # cases (a skeleton fitted to a figure) need more than the usual bound.
  set(timeout 120)
  set(resources)
  if(TW_TSAN)
    set(timeout 360)
    if(DEFINED TW_TSAN_MEMORY_GB_${name})
      set(resources RESOURCE_GROUPS "memory:${TW_TSAN_MEMORY_GB_${name}}")
    endif()
  endif()
  set(filter)
  if(TW_TSAN AND DEFINED TW_TSAN_FILTER_${name})
    set(filter TEST_FILTER "${TW_TSAN_FILTER_${name}}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    ${filter}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${timeout}
               ENVIRONMENT "TW_TESTDATA=${PROJECT_SOURCE_DIR}/testdata"
               SKIP_REGULAR_EXPRESSION "[[]  SKIPPED []]"
               LABELS "${ARG_LABELS}"
               ${resources})
endfunction()

# Drops the sources of the other platform from a list: *_win.cpp are built
# only for Windows, *_posix.cpp only elsewhere.
function(tw_select_platform_sources var)
  set(kept)
  foreach(source ${${var}})
    if(TW_WINDOWS AND source MATCHES "_posix\\.cpp$")
      continue()
    endif()
    if(NOT TW_WINDOWS AND source MATCHES "_win\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${source})
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# tw_glob_sources(VAR DIR [PATTERN glob] [EXCLUDE regex...])
# Every file below DIR matching PATTERN (default *.cpp), in every sub-folder,
# for this platform: a new unit in its layer's folder joins the build without
# a list to edit. EXCLUDE drops paths matching any of the regexes.
function(tw_glob_sources var dir)
  cmake_parse_arguments(ARG "" "PATTERN" "EXCLUDE" ${ARGN})
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "*.cpp")
  endif()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/${ARG_PATTERN})
  foreach(regex ${ARG_EXCLUDE})
    list(FILTER found EXCLUDE REGEX "${regex}")
  endforeach()
  list(SORT found)
  tw_select_platform_sources(found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# libFuzzer targets (clang, -DTW_FUZZ=ON; ./dev builds them in build/fuzz).
# tw_add_fuzzer(NAME SOURCES src... [LIBS lib...] [INCLUDES dir...] [CORPUS folder])
# CORPUS is a seed folder below testdata/ (may be absent). Every fuzzer joins
# the tw_fuzzers target, and `./dev test` runs each briefly over its seeds.
if(TW_FUZZ)
  # UBSan must stop the run: by default it reports and carries on, and the
  # fuzzer would count the input as fine.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(tw_fuzzers)
  set_property(GLOBAL PROPERTY TW_FUZZER_LIST "")
endif()
function(tw_add_fuzzer name)
  if(NOT TW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_warnings)
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(tw_fuzzers ${name})
  set(corpus "")
  if(ARG_CORPUS)
    set(corpus "${PROJECT_SOURCE_DIR}/testdata/${ARG_CORPUS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY TW_FUZZER_LIST "${name}|${corpus}")
endfunction()

# Google Benchmark programs (native, -DTW_BENCH=ON; `./dev bench`).
# tw_add_bench(NAME SOURCES... LIBS lib...)
function(tw_add_bench name)
  if(NOT TW_BENCH OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark tw_warnings)
endfunction()

# tw_write_program_list(FILE)
# Every executable target of the build, one line each: the target name, a
# tab, the file CMake builds for it. `./dev run NAME` reads it, so that a copy
# of a program elsewhere in the build folder (a test's planted folder) is
# never the one run. Call once, after every add_subdirectory.
function(tw_write_program_list file)
  set(lines "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        string(APPEND lines "${target}\t$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  file(GENERATE OUTPUT ${file} CONTENT "${lines}")
endfunction()

# A Windows module's named resources come from one resource script of its
# own, TARGET_resources.rc in its binary folder, which includes every script
# given to it: the linker joins the resource sections of several compiled
# scripts without sorting one type's names across them, and FindResource's
# binary search over those names then misses some of them.
# tw_module_resources(TARGET SCRIPT [FILE...]) adds SCRIPT, which the
# module is rebuilt after, as after each FILE it names.
function(tw_module_resources target script)
  if(NOT WIN32)
    return()
  endif()
  enable_language(RC)
  set_property(TARGET ${target} APPEND PROPERTY TW_RESOURCE_SCRIPTS ${script})
  set_property(TARGET ${target} APPEND PROPERTY TW_RESOURCE_FILES ${script} ${ARGN})
  get_target_property(files ${target} TW_RESOURCE_FILES)
  get_target_property(folder ${target} BINARY_DIR)
  set(rc ${folder}/${target}_resources.rc)
  get_target_property(added ${target} TW_RESOURCE_SCRIPT_ADDED)
  if(NOT added)
    # Written once, at generation, from every script the target was given by
    # then, and only when its text changed: a script written on each call
    # with the scripts named so far changed every configuration, and every
    # program was linked again with nothing changed.
    set(scripts_of "$<TARGET_PROPERTY:${target},TW_RESOURCE_SCRIPTS>")
    file(GENERATE OUTPUT ${rc}
      CONTENT "// The resources of ${target}, compiled as one script.\n#include \"$<JOIN:${scripts_of},\"\n#include \">\"\n")
    target_sources(${target} PRIVATE ${rc})
    set_property(TARGET ${target} PROPERTY TW_RESOURCE_SCRIPT_ADDED TRUE)
  endif()
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# tw_delay_load(TARGET DLL...): the program binds these system DLLs at its
# first call into each instead of at process start. Wine's USER32 (and
# GDI32 and SHELL32, which import it) costs about a tenth of a second to
# load, which a run that makes no window or message box need not pay. The
# delay-import library is made from the mingw import library's names and
# linked whole, ahead of everything: the plain import libraries later on the
# line (a library's own user32, the compiler's) then have nothing left to
# bind.
function(tw_delay_load target)
  if(NOT TW_WINDOWS)
    return()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/delay_load)
  file(MAKE_DIRECTORY ${folder})
  set(archives "")
  foreach(dll IN LISTS ARGN)
    set(out ${folder}/lib${dll}_delay.a)
    if(NOT EXISTS ${out})
      find_library(TW_IMPORT_LIB_${dll} NAMES lib${dll}.a REQUIRED)
      execute_process(COMMAND ${CMAKE_NM} -g ${TW_IMPORT_LIB_${dll}} OUTPUT_VARIABLE symbols
                      COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
      list(TRANSFORM imports REPLACE " I __imp_" "")
      list(REMOVE_DUPLICATES imports)
      string(TOUPPER ${dll} upper)
      list(JOIN imports "\n" names)
      file(WRITE ${folder}/${dll}.def "LIBRARY ${upper}.dll\nEXPORTS\n${names}\n")
      execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${folder}/${dll}.def --dllname ${upper}.dll
                              --output-delaylib ${out} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    string(APPEND archives ",${out}")
  endforeach()
  target_link_options(${target} PRIVATE "-Wl,--whole-archive${archives},--no-whole-archive")
endfunction()
