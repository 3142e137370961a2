# Deployment settings: fixed per deployment, given as cache variables, validated here and
# compiled in through a generated header. The library reads nothing of its own at run time.

set(BRISOLT_GATEWAY_HOST "gateway.brisolt.invalid" CACHE STRING "Production gateway host, optionally name:port")
set(BRISOLT_GATEWAY_TEST_HOST "gateway-test.brisolt.invalid" CACHE STRING "Test gateway host")
set(BRISOLT_QUERY_HOST "query.brisolt.invalid" CACHE STRING "Production query-service host")
set(BRISOLT_QUERY_TEST_HOST "query-test.brisolt.invalid" CACHE STRING "Test query-service host")
set(BRISOLT_MID_HOST "mid.brisolt.invalid" CACHE STRING "Production verification page host")
set(BRISOLT_MID_TEST_HOST "mid-test.brisolt.invalid" CACHE STRING "Test verification page host")
set(BRISOLT_TRANSPORT_USER "usr" CACHE STRING "Transport user name, given to servers that ask for HTTP authentication")
set(BRISOLT_TRANSPORT_PASSWORD "kwezy" CACHE STRING "Transport password")
set(BRISOLT_IDENTIFY_HASH_SUFFIX "Qm7sV" CACHE STRING "Identify hash suffix, exactly 5 characters, agreed with the query service")
set(BRISOLT_MID_HASH_INFIX "pR4tZ8wKd" CACHE STRING "Verification hash infix, exactly 9 characters, agreed with the verification page")

# A host name, optionally with :port. Letters, digits, dots and hyphens only.
function(brisolt_check_host variable)
  set(value "${${variable}}")
  if(value STREQUAL "")
    message(FATAL_ERROR "${variable} is empty: give the host name, for example -D${variable}=localhost:8443")
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
    message(FATAL_ERROR "${variable}='${value}' is not a host name with an optional :port "
                        "(letters, digits, '.' and '-' only, then optionally ':' and digits)")
  endif()
  if(value MATCHES ":([0-9]+)$")
    if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
      message(FATAL_ERROR "${variable}='${value}': the port must be between 1 and 65535")
    endif()
  endif()
endfunction()

# Printable ASCII that can stand in a C string literal as it is: no quotation mark, no reverse
# solidus, no control characters.
function(brisolt_check_text variable length)
  set(value "${${variable}}")
  string(LENGTH "${value}" actual)
  if(NOT length STREQUAL "any" AND NOT actual EQUAL length)
    message(FATAL_ERROR "${variable} must be exactly ${length} characters long; '${value}' has ${actual}")
  endif()
  if(length STREQUAL "any" AND actual EQUAL 0)
    message(FATAL_ERROR "${variable} must not be empty")
  endif()
  string(FIND "${value}" "\"" quote)
  string(FIND "${value}" "\\" backslash)
  if(NOT value MATCHES "^[ -~]*$" OR NOT quote EQUAL -1 OR NOT backslash EQUAL -1)
    message(FATAL_ERROR "${variable} may hold printable ASCII characters only, without a quotation mark or a reverse solidus")
  endif()
endfunction()

foreach(host BRISOLT_GATEWAY_HOST BRISOLT_GATEWAY_TEST_HOST BRISOLT_QUERY_HOST
             BRISOLT_QUERY_TEST_HOST BRISOLT_MID_HOST BRISOLT_MID_TEST_HOST)
  brisolt_check_host(${host})
endforeach()
brisolt_check_text(BRISOLT_TRANSPORT_USER any)
brisolt_check_text(BRISOLT_TRANSPORT_PASSWORD any)
brisolt_check_text(BRISOLT_IDENTIFY_HASH_SUFFIX 5)
brisolt_check_text(BRISOLT_MID_HASH_INFIX 9)

configure_file(${CMAKE_CURRENT_LIST_DIR}/brisolt_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/brisolt_settings.h @ONLY)

# The code page of the library's text handling: "system" follows the system as the library
# always has (the process's ANSI code page for the multi-byte functions and the request builder,
# the calling thread's for the component's strings); "950" fixes all of them to code page 950,
# whatever the system's code page, for hosts that hand the library code page 950 texts on any
# Windows. POSIX builds behave as "950" either way.
set(BRISOLT_TEXT_CODE_PAGE "system" CACHE STRING "Code page of the library's text handling: system or 950")
set_property(CACHE BRISOLT_TEXT_CODE_PAGE PROPERTY STRINGS system 950)
if(BRISOLT_TEXT_CODE_PAGE STREQUAL "system")
  set(BRISOLT_FIXED_TEXT_CODE_PAGE 0)
elseif(BRISOLT_TEXT_CODE_PAGE STREQUAL "950")
  set(BRISOLT_FIXED_TEXT_CODE_PAGE 950)
else()
  message(FATAL_ERROR "BRISOLT_TEXT_CODE_PAGE='${BRISOLT_TEXT_CODE_PAGE}' is neither 'system' nor '950'")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/brisolt_text_code_page.h.in
               ${CMAKE_BINARY_DIR}/generated/brisolt_text_code_page.h @ONLY)
