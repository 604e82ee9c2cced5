# Every header must compile on its own: a header that leans on what its includer happened to include first
# breaks the day that includer changes. For each header a one-line source that only includes it is
# generated, and those sources compile, one header to a translation unit and never in unity batches, into
# an object library with the flags and include paths of the library the header belongs to. The object
# libraries are part of `all`, so a header that is not self-contained fails the build.

# An object library `header_check_<name>` over the headers matched by GLOBS (relative to the repository
# root, searched recursively), minus paths matching an EXCLUDE regex, built like LINKS.
function(ostrel_header_check name)
  cmake_parse_arguments(ARG "" "" "GLOBS;EXCLUDE;LINKS" ${ARGN})
  set(headers)
  foreach(pattern IN LISTS ARG_GLOBS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND headers ${found})
  endforeach()
  foreach(regex IN LISTS ARG_EXCLUDE)
    list(FILTER headers EXCLUDE REGEX "${regex}")
  endforeach()
  list(REMOVE_DUPLICATES headers)
  list(SORT headers)
  set(sources)
  foreach(header IN LISTS headers)
    set(source ${CMAKE_BINARY_DIR}/header-check/${header}.cpp)
    # Rewritten only when its text changes, so a reconfigure does not recompile every check.
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${source})
  endforeach()
  set(target header_check_${name})
  add_library(${target} OBJECT ${sources})
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${target} PRIVATE ${ARG_LINKS})
endfunction()
