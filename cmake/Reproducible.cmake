# Release builds are reproducible: one commit built with the same settings gives the same bytes,
# whatever directory it was built in and whenever. Paths of the source and build trees leave the
# objects (debug information, __FILE__, assertion texts) in favour of fixed names, and the PE
# header carries no link time. Other builds keep their full paths, for debuggers and sanitizers.
if(MSVC)
  return()
endif()
if(NOT DEFINED BRISOLT_REPRODUCIBLE)
  set(brisolt_reproducible_default OFF)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    set(brisolt_reproducible_default ON)
  endif()
endif()
option(BRISOLT_REPRODUCIBLE "Build without paths or times in the binaries" ${brisolt_reproducible_default})
if(NOT BRISOLT_REPRODUCIBLE)
  return()
endif()

# GCC applies the last map that matches: the build tree's comes last, as it may lie inside the
# source tree.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/src/BrisoltLib
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/build/BrisoltLib)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
