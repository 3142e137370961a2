# What an install gives a host developer, and the release archive made of it.
#
#   both:    include/BrisoltLib.h(.hpp), a CMake package (find_package(BrisoltLib) ->
#            BrisoltLib::BrisoltLib), lib/pkgconfig/BrisoltLib.pc, and under share/BrisoltLib/
#            the documents (docs/: api.md, SETTINGS.txt, CHANGELOG.md) and the bindings'
#            sources (bindings/)
#   native:  lib/libBrisoltLib.so.<version> with the links libBrisoltLib.so.1 (its SONAME) and
#            libBrisoltLib.so
#   Windows: bin/BrisoltLib.dll, lib/BrisoltLib.lib (MSVC) and libBrisoltLib.dll.a (mingw),
#            lib/BrisoltLib.def, VERSION, SHA256SUMS
# scripts/release-package.sh packs it, with the bill of materials and the signatures.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(BrisoltLib INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS BrisoltLib EXPORT BrisoltLibTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
file(GLOB brisolt_public_headers ${PROJECT_SOURCE_DIR}/include/BrisoltLib.h*)
install(FILES ${brisolt_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(brisolt_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/BrisoltLib)
install(EXPORT BrisoltLibTargets NAMESPACE BrisoltLib:: DESTINATION ${brisolt_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/BrisoltLibConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/BrisoltLibConfig.cmake INSTALL_DESTINATION ${brisolt_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/BrisoltLibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/BrisoltLibConfig.cmake
              ${PROJECT_BINARY_DIR}/package/BrisoltLibConfigVersion.cmake
        DESTINATION ${brisolt_cmake_dir})

# pkg-config: the prefix is found from the file's own place, so the install can move (the
# Windows archive is unpacked anywhere).
string(REGEX REPLACE "[^/]+" ".." BRISOLT_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/BrisoltLib.pc.in ${PROJECT_BINARY_DIR}/package/BrisoltLib.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/BrisoltLib.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The settings this build was made with: every one but the transport password, and the two hash
# texts, which the services share with the library, as fingerprints only: an auditor who holds
# them can check them, a reader of the archive's texts does not learn them.
set(BRISOLT_PACKAGE_SETTINGS "")
foreach(setting BRISOLT_GATEWAY_HOST BRISOLT_GATEWAY_TEST_HOST BRISOLT_QUERY_HOST BRISOLT_QUERY_TEST_HOST
                BRISOLT_MID_HOST BRISOLT_MID_TEST_HOST BRISOLT_TRANSPORT_USER BRISOLT_TEXT_CODE_PAGE)
  if(DEFINED ${setting})
    string(APPEND BRISOLT_PACKAGE_SETTINGS "${setting}=${${setting}}\n")
  endif()
endforeach()
foreach(setting BRISOLT_IDENTIFY_HASH_SUFFIX BRISOLT_MID_HASH_INFIX)
  if(DEFINED ${setting})
    string(SHA256 fingerprint "${${setting}}")
    string(APPEND BRISOLT_PACKAGE_SETTINGS "${setting} SHA-256 fingerprint: ${fingerprint}\n")
  endif()
endforeach()
if(NOT WIN32)
  set(BRISOLT_PACKAGE_CODE_PAGE_NOTE "Texts: code page 950 (Big5), whatever the locale.")
elseif(DEFINED BRISOLT_TEXT_CODE_PAGE AND BRISOLT_TEXT_CODE_PAGE STREQUAL "950")
  set(BRISOLT_PACKAGE_CODE_PAGE_NOTE
      "Texts: code page 950 (Big5) whatever the system's code page: this build runs on every\nWindows locale.")
else()
  set(BRISOLT_PACKAGE_CODE_PAGE_NOTE
      "Texts: the system's ANSI code page. This build needs Windows set to code page 950\n(\"language for non-Unicode programs\": Chinese (Traditional, Taiwan)); on any other locale\nuse a build with BRISOLT_TEXT_CODE_PAGE=950.")
endif()
if(WIN32)
  set(BRISOLT_PACKAGE_SYSTEM "32-bit Windows (x86)")
else()
  set(BRISOLT_PACKAGE_SYSTEM "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/settings.txt.in ${PROJECT_BINARY_DIR}/package/SETTINGS.txt @ONLY)

# Documents and bindings, the same on both platforms.
set(brisolt_share_dir ${CMAKE_INSTALL_DATAROOTDIR}/BrisoltLib)
install(FILES ${PROJECT_BINARY_DIR}/package/SETTINGS.txt ${PROJECT_SOURCE_DIR}/docs/api.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${brisolt_share_dir}/docs)
# The bindings as sources, each with the version beside it (they read VERSION there, or two
# folders up in the tree). Their tests, the table of texts their tests share and the build files
# that register them stay in the tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/ DESTINATION ${brisolt_share_dir}/bindings
        PATTERN "tests" EXCLUDE PATTERN "CMakeLists.txt" EXCLUDE PATTERN "sandbox_example.sh" EXCLUDE
        PATTERN "*.tsv" EXCLUDE
        PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE PATTERN "bin" EXCLUDE
        PATTERN "obj" EXCLUDE PATTERN "*.o" EXCLUDE PATTERN "*.ppu" EXCLUDE PATTERN "*.exe" EXCLUDE
        PATTERN "*.dll" EXCLUDE PATTERN "*.so" EXCLUDE)
file(GLOB brisolt_bindings LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/bindings
     ${PROJECT_SOURCE_DIR}/bindings/*)
foreach(binding IN LISTS brisolt_bindings)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/${binding})
    install(FILES ${PROJECT_SOURCE_DIR}/VERSION DESTINATION ${brisolt_share_dir}/bindings/${binding})
  endif()
endforeach()

if(WIN32)
  install(FILES ${BRISOLT_MSVC_IMPORT_LIB} ${BRISOLT_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/VERSION DESTINATION .)
endif()

# Public defaults: configuring with them is allowed (development and test builds) but named,
# and a release archive is refused.
set(BRISOLT_PUBLIC_DEFAULTS "")
foreach(pair "BRISOLT_TRANSPORT_USER=usr" "BRISOLT_TRANSPORT_PASSWORD=kwezy"
             "BRISOLT_IDENTIFY_HASH_SUFFIX=Qm7sV" "BRISOLT_MID_HASH_INFIX=pR4tZ8wKd")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 public)
  if("${${name}}" STREQUAL "${public}")
    list(APPEND BRISOLT_PUBLIC_DEFAULTS ${name})
  endif()
endforeach()
if(BRISOLT_PUBLIC_DEFAULTS)
  string(REPLACE ";" ", " names "${BRISOLT_PUBLIC_DEFAULTS}")
  message(WARNING "${names} keep the public defaults: fine for development and tests, never for a "
                  "release (cpack refuses to package this build)")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/refuse_public_defaults.cmake.in
               ${PROJECT_BINARY_DIR}/package/refuse_public_defaults.cmake @ONLY)

# The linker's map of the library: which archives, and which of their members, went into it.
# The bill of materials of a release is read from it.
if(NOT MSVC)
  target_link_options(BrisoltLib PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/package/BrisoltLib.map)
endif()

set(CPACK_PACKAGE_NAME BrisoltLib)
set(CPACK_PACKAGE_VENDOR VARNOCK)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brokerage login, OTP, certificate life cycle and order signing")
# The Windows archive's name says which text code page setting it was built with: a build that
# follows the system's code page and one fixed to 950 run on different Windows installations.
# Native builds use code page 950 whatever the setting.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(BRISOLT_TEXT_CODE_PAGE STREQUAL "950")
    set(BRISOLT_PACKAGE_NAME BrisoltLib-${PROJECT_VERSION}-win32-cp950)
  else()
    set(BRISOLT_PACKAGE_NAME BrisoltLib-${PROJECT_VERSION}-win32-cpsystem)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" brisolt_system)
  set(BRISOLT_PACKAGE_NAME BrisoltLib-${PROJECT_VERSION}-${brisolt_system})
endif()
set(CPACK_PACKAGE_FILE_NAME ${BRISOLT_PACKAGE_NAME})
file(WRITE ${PROJECT_BINARY_DIR}/package/name.txt "${BRISOLT_PACKAGE_NAME}\n")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/package/refuse_public_defaults.cmake)
include(CPack)
