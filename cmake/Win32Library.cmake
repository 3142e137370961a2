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

# No symbol table in the shipped file: the DLL's names are its 22 exports.
target_link_options(BrisoltLib PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# BrisoltLib.lib for MSVC hosts, from the same .def. LLVM's dlltool writes the short import
# format that MSVC's own lib.exe writes: it links into hosts built with /SAFESEH (binutils'
# dlltool stubs do not), and for these cdecl names it gives the linker symbols _Name and
# __imp__Name while the DLL is asked for the plain Name.
find_program(BRISOLT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)
if(NOT BRISOLT_LLVM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found (Debian package llvm): it makes BrisoltLib.lib for MSVC hosts")
endif()
set(BRISOLT_MSVC_IMPORT_LIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/BrisoltLib.lib)
add_custom_command(
  OUTPUT ${BRISOLT_MSVC_IMPORT_LIB}
  COMMAND ${BRISOLT_LLVM_DLLTOOL} -m i386 -d ${BRISOLT_DEF_FILE} -l ${BRISOLT_MSVC_IMPORT_LIB}
  DEPENDS ${BRISOLT_DEF_FILE}
  COMMENT "Import library for MSVC hosts: BrisoltLib.lib"
  VERBATIM)
add_custom_target(BrisoltLib_import_lib ALL DEPENDS ${BRISOLT_MSVC_IMPORT_LIB})
