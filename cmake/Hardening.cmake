# Hardening of every binary the project builds: a stack protector on both platforms, checked
# libc calls and read-only relocations bound at load on POSIX, and on Windows an image that
# Windows may place at any address, never runs data and declares that it has no SEH handlers.
include(CheckCXXSourceCompiles)

# Sanitizer and fuzzer builds keep their own instrumentation: _FORTIFY_SOURCE's checked calls bypass
# AddressSanitizer's interceptors.
set(brisolt_sanitized OFF)
if("${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "-fsanitize=" OR BRISOLT_BUILD_FUZZERS)
  set(brisolt_sanitized ON)
endif()

if(MSVC)
  return()
endif()

add_compile_options(-fstack-protector-strong)

if(WIN32)
  # mingw's stack protector lives in libssp; with -static it is linked in, so the DLL asks for
  # no libssp-0.dll. The image flags: ASLR (DYNAMIC_BASE, with relocations kept), DEP
  # (NX_COMPAT), and NO_SEH: neither GCC's code nor libcrypto's registers structured exception
  # handlers on i686, so the loader may refuse any handler that claims to be in this image.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh)
else()
  if(NOT brisolt_sanitized)
    add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
