# BrisoltLib.dll: the exports pinned by the module definition file, a version resource, the
# entry point, and an import library in the form MSVC's linker reads.
enable_language(RC)

set(BRISOLT_DEF_FILE ${CMAKE_CURRENT_SOURCE_DIR}/frame/BrisoltLib.def)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/frame/BrisoltLib.rc.in
               ${CMAKE_BINARY_DIR}/generated/BrisoltLib.rc @ONLY)

target_sources(BrisoltLib PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/dll_main.cpp
  ${BRISOLT_DEF_FILE}
  ${CMAKE_BINARY_DIR}/generated/BrisoltLib.rc)

# BrisoltLib.dll, not libBrisoltLib.dll; mingw's own import library stays libBrisoltLib.dll.a.
set_target_properties(BrisoltLib PROPERTIES PREFIX "" OUTPUT_NAME BrisoltLib)
# Only what the .def names is exported, also when a static dependency marks more for export.
target_link_options(BrisoltLib PRIVATE -Wl,--exclude-all-symbols)

# BrisoltLib.lib for MSVC hosts, from the same .def: cdecl names, so the linker symbols are
# _Name and __imp__Name and the DLL is asked for Name.
find_program(BRISOLT_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)
set(BRISOLT_MSVC_IMPORT_LIB ${CMAKE_BINARY_DIR}/lib/BrisoltLib.lib)
add_custom_command(
  OUTPUT ${BRISOLT_MSVC_IMPORT_LIB}
  COMMAND ${BRISOLT_DLLTOOL} -m i386 -d ${BRISOLT_DEF_FILE} -D BrisoltLib.dll -l ${BRISOLT_MSVC_IMPORT_LIB}
  DEPENDS ${BRISOLT_DEF_FILE}
  COMMENT "Import library for MSVC hosts: BrisoltLib.lib"
  VERBATIM)
add_custom_target(BrisoltLib_import_lib ALL DEPENDS ${BRISOLT_MSVC_IMPORT_LIB})
