# Sources are collected by folder so that new files need no CMake edits.

function(ostrel_collect_sources out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# A shared library over every .cpp below DIRS; headers are included by their path from the repository root.
# With OSTREL_UNITY_LIBS its sources compile sixteen to a translation unit, which shares the parsing of
# the headers they have in common; names in a source file's anonymous namespace must then be unique
# within the library.
function(ostrel_shared_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS" ${ARGN})
  ostrel_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    set(placeholder ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${placeholder} "// ${name} has no sources yet\n")
    set(sources ${placeholder})
  endif()
  add_library(${name} SHARED ${sources})
  if(OSTREL_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# A test folder links only the library its name starts with, so that work under way elsewhere does not
# hold its build up: kcore_*, host_*, tarvon_*, anything else the optimiser (which pulls in the rest).
function(ostrel_library_for_area area out)
  if(area MATCHES "^kcore")
    set(${out} kcore PARENT_SCOPE)
  elseif(area MATCHES "^host")
    set(${out} ostrel_host PARENT_SCOPE)
  elseif(area MATCHES "^tarvon")
    set(${out} fitter_tarvon PARENT_SCOPE)
  else()
    set(${out} fitter_fenro PARENT_SCOPE)
  endif()
endfunction()

# One GoogleTest program per folder under tests/, each test registered with CTest.
# With OSTREL_UNITY_TESTS a folder's test files compile as one translation unit: the test framework's
# templates are then instantiated once per folder instead of once per file, which more than halves the
# build. Names at file scope of one folder's test files must therefore not clash.
# Tests run in a scratch folder of their own program so that files they write do not meet.
function(ostrel_test_programs root)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${root}/*)
  foreach(dir IN LISTS entries)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(area ${dir} NAME)
    if(area STREQUAL "fuzz")
      continue() # libFuzzer targets, built by ostrel_fuzz_programs
    endif()
    if(OSTREL_TEST_AREAS AND NOT area IN_LIST OSTREL_TEST_AREAS)
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(exe test_${area})
    add_executable(${exe} ${sources})
    if(OSTREL_UNITY_TESTS)
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
      # A fixture in one file's anonymous namespace is then "in a header" of the unit: not a fault here.
      target_compile_options(${exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    ostrel_library_for_area(${area} library)
    target_link_libraries(${exe} PRIVATE ${library} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE OSTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OSTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(workdir ${CMAKE_BINARY_DIR}/test-work/${area})
    file(MAKE_DIRECTORY ${workdir})
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${workdir}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${area} ENVIRONMENT "OSTREL_INI=${workdir}/no-such-ostrel.ini")
  endforeach()
endfunction()

# One libFuzzer program per .cpp under `root`, fuzz_<stem>, over the router library (and the host below
# it). The driver's command line is not in a library: its target compiles the parser itself; the model
# loader is the optimiser's, which that target links. The target `fuzzers` builds them all and only what
# they link.
function(ostrel_fuzz_programs root)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*.cpp)
  add_custom_target(fuzzers)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(fuzz_${stem} ${src})
    target_link_libraries(fuzz_${stem} PRIVATE fitter_tarvon)
    target_compile_definitions(fuzz_${stem} PRIVATE OSTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers fuzz_${stem})
  endforeach()
  target_sources(fuzz_driver_arguments PRIVATE ${CMAKE_SOURCE_DIR}/host/driver/driver_options.cpp
    ${CMAKE_SOURCE_DIR}/host/driver/driver_flow.cpp)
  target_link_libraries(fuzz_onnx_model PRIVATE fitter_fenro)
endfunction()

function(ostrel_bench_programs root)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(bench_${stem} ${src})
    target_link_libraries(bench_${stem} PRIVATE fitter_fenro benchmark::benchmark_main)
    target_compile_definitions(bench_${stem} PRIVATE OSTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
