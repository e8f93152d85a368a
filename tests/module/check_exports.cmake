# Compares a module's dynamic symbol table and its NEEDED libraries with what the module may show a host.
# Run as: cmake -DMODULE=<file> -DNM=<nm> -DREADELF=<readelf> -DDESCRIPTORS=<d1;d2> [-DEUCCN=ON]
#         [-DSANITIZED=ON] [-DCOMPILED_PATH=ON] -P check_exports.cmake
# DESCRIPTORS are the descriptors the module's binding refers to; EUCCN says that GB2312 is one of them,
# which brings the EUC-CN wide-character methods.
# With COMPILED_PATH, the module must also carry (hidden) the compiled conversion path of its pair binding,
# without which every conversion would take the slower path through the descriptors.
#
# A sanitizer build adds symbols of its own (type descriptors for function checks, ODR indicators) and
# links its runtime; those are set aside, everything else must match exactly.

cmake_minimum_required(VERSION 3.25)

set(expected_functions
  _icv_open _icv_open_attr _icv_iconv _icv_close _icv_iconvctl _icv_iconvstr
  _generic_iconv_open _generic_iconv_close _generic_iconv)
if(EUCCN)
  list(APPEND expected_functions __mbtowc_euc_euccn __wctomb_euc_euccn)
endif()
if(NOT DESCRIPTORS)
  message(FATAL_ERROR "DESCRIPTORS must name the descriptors the module exports")
endif()
set(expected_data ${DESCRIPTORS})
set(allowed_needed libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libdl.so.2)

set(failures "")

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${nm_rc}): ${nm_err}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(found "")
foreach(line IN LISTS nm_lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) +([^ ]+)$")
    list(APPEND failures "unreadable line from nm: '${line}'")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(SANITIZED AND (name MATCHES "^_ZT[IS]" OR name MATCHES "^_*(asan|odr_asan|ubsan|sanitizer)"))
    continue()
  endif()
  list(APPEND found "${name}")
  if(name IN_LIST expected_functions AND NOT type STREQUAL "T")
    list(APPEND failures "${name} is exported as type ${type}, not as a function (T)")
  endif()
  if(name IN_LIST expected_data AND NOT type MATCHES "^[DRB]$")
    list(APPEND failures "${name} is exported as type ${type}, not as data (D, R or B)")
  endif()
endforeach()

set(expected ${expected_functions} ${expected_data})
foreach(name IN LISTS found)
  if(NOT name IN_LIST expected)
    list(APPEND failures "unexpected exported symbol: ${name}")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    list(APPEND failures "missing exported symbol: ${name}")
  endif()
endforeach()
list(LENGTH found found_count)
list(REMOVE_DUPLICATES found)
list(LENGTH found unique_count)
if(NOT found_count EQUAL unique_count)
  list(APPEND failures "a symbol is defined more than once in the dynamic symbol table")
endif()

execute_process(COMMAND "${READELF}" -d "${MODULE}"
  OUTPUT_VARIABLE re_out ERROR_VARIABLE re_err RESULT_VARIABLE re_rc)
if(NOT re_rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed (${re_rc}): ${re_err}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${re_out}")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" lib "${line}")
  if(lib IN_LIST allowed_needed OR lib MATCHES "^ld-linux")
    continue()
  endif()
  if(SANITIZED AND lib MATCHES "^(lib(a|ub|l|t)san|libclang_rt|libpthread|librt)")
    continue()
  endif()
  list(APPEND failures "needs a library beyond the C/C++ runtimes and libdl: ${lib}")
endforeach()

if(COMPILED_PATH)
  execute_process(COMMAND "${NM}" --defined-only "${MODULE}"
    OUTPUT_VARIABLE all_out ERROR_VARIABLE all_err RESULT_VARIABLE all_rc)
  if(NOT all_rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed (${all_rc}): ${all_err}")
  endif()
  if(NOT all_out MATCHES "\n[0-9a-fA-F]* [dr] generic_iconv_compiled_path\n")
    list(APPEND failures "no hidden generic_iconv_compiled_path: the pair's compiled path is missing")
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${MODULE}:\n  ${text}")
endif()
list(LENGTH needed_lines needed_count)
message(STATUS "${MODULE}: ${unique_count} exported symbols as expected, ${needed_count} NEEDED libraries allowed")
