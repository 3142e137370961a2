# What the library links against on each platform.
add_library(brisolt_platform_deps INTERFACE)
add_library(brisolt::platform_deps ALIAS brisolt_platform_deps)

if(WIN32)
  # Static libcrypto built for mingw by scripts/build-openssl-mingw.sh; system DLLs otherwise.
  set(BRISOLT_OPENSSL_MINGW_ROOT "" CACHE PATH "Install prefix of the mingw build of OpenSSL")
  if(NOT BRISOLT_OPENSSL_MINGW_ROOT)
    message(FATAL_ERROR "BRISOLT_OPENSSL_MINGW_ROOT is not set: run scripts/build-openssl-mingw.sh and pass its prefix")
  endif()
  target_include_directories(brisolt_platform_deps INTERFACE ${BRISOLT_OPENSSL_MINGW_ROOT}/include)
  target_link_libraries(brisolt_platform_deps INTERFACE
    ${BRISOLT_OPENSSL_MINGW_ROOT}/lib/libcrypto.a wininet ws2_32 oleaut32 crypt32 user32 advapi32)
else()
  # libssl only for lending a parsed trust store to libcurl's connections (libcurl
  # links it too).
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
  find_package(CURL REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(brisolt_platform_deps INTERFACE OpenSSL::SSL OpenSSL::Crypto CURL::libcurl Threads::Threads ${CMAKE_DL_LIBS})
endif()
