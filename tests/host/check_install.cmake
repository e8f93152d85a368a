# `cmake --install` of BUILD_DIR, as a user would run it after building: once with a prefix chosen only
# now (--prefix), once with DESTDIR. Each time every file lands under that prefix (install_manifest.txt,
# which names files without DESTDIR) and nothing in the configured prefix appears; the installed tree then works with no environment
# variable naming its parts: gbconv finds the module and the module its transliteration module (國
# becomes 国), and, unless SANITIZED, glibc's iconv(1) converts with GCONV_PATH naming only the
# installed adapter directory. Then the prefix is moved, and there gbconv still finds its modules and,
# unless SANITIZED, a C program builds against the installed library through its CMake package and
# through pkg-config (found through PKG_CONFIG_PATH, naming the moved directories) and finds the
# modules by default.
#   BUILD_DIR WORK CONFIGURED_PREFIX LIBDIR BINDIR INCLUDEDIR MODULE_DIR BINDINGS GCONV_DIR TRANSLIT_PATH
#   HAVE_TRANSLIT SAMPLE CONSUMER_DIR C_COMPILER SYSTEM_ICONV SANITIZED
cmake_minimum_required(VERSION 3.25)

foreach(dir LIBDIR BINDIR INCLUDEDIR MODULE_DIR GCONV_DIR TRANSLIT_PATH)
  if(IS_ABSOLUTE "${${dir}}")
    message(STATUS "${dir} is absolute (${${dir}}): it is not installed under the prefix, nothing to check")
    return()
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Runs a program of the installed tree with no variable of ours in the environment.
set(clean_env ${CMAKE_COMMAND} -E env --unset=ICVHOST_MODULE_DIR --unset=GCONV_PATH)

# Input: U+570B 國, which GB2312 lacks and the transliteration module makes 国 (B9 FA).
set(guo ${WORK}/guo.ucs2be)
string(ASCII 87 11 guo_bytes)  # 0x57 0x0B
file(WRITE ${guo} "${guo_bytes}")

# The configured prefix's directories that must not appear; some may exist already.
set(outside ${CONFIGURED_PREFIX}/${MODULE_DIR} ${CONFIGURED_PREFIX}/${TRANSLIT_PATH} /usr/lib/iconv/64)
set(outside_before "")
foreach(path IN LISTS outside)
  if(EXISTS ${path})
    list(APPEND outside_before ${path})
  endif()
endforeach()

# cmake --install with the arguments after `prefix` (and DESTDIR from the environment); checks that
# the manifest lists only files under `prefix` and that each of them is there, under DESTDIR if set.
function(install_under prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed:\n${log}")
  endif()
  file(STRINGS ${BUILD_DIR}/install_manifest.txt installed)
  list(LENGTH installed count)
  if(count EQUAL 0)
    message(FATAL_ERROR "install_manifest.txt lists nothing")
  endif()
  foreach(file IN LISTS installed)
    string(FIND "${file}" "${prefix}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "installed outside ${prefix}: ${file}")
    endif()
    if(NOT EXISTS "$ENV{DESTDIR}${file}" AND NOT IS_SYMLINK "$ENV{DESTDIR}${file}")
      message(FATAL_ERROR "the manifest lists ${file}, but $ENV{DESTDIR}${file} is missing")
    endif()
  endforeach()
endfunction()

# `prefix`'s gbconv, without -M, transliterates 國.
function(check_gbconv prefix)
  execute_process(COMMAND ${clean_env} ${prefix}/${BINDIR}/gbconv --translit -f UCS-2BE -t GB2312 ${guo}
    OUTPUT_FILE ${WORK}/guo.out ERROR_VARIABLE err RESULT_VARIABLE rc)
  file(READ ${WORK}/guo.out out HEX)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "b9fa" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${prefix}/${BINDIR}/gbconv --translit on U+570B: status ${rc}, output ${out} "
                        "(expected b9fa), standard error:\n${err}")
  endif()
endfunction()

# ---- With a prefix chosen at install time ----
set(prefix ${WORK}/prefix)
install_under(${prefix} --prefix ${prefix})
set(expected ${BINDIR}/gbconv ${LIBDIR}/libicvhost.so
  ${INCLUDEDIR}/icv_module.h ${INCLUDEDIR}/icvhost.h ${INCLUDEDIR}/icvhost.hpp
  ${LIBDIR}/cmake/icvhost/icvhostConfig.cmake ${LIBDIR}/cmake/icvhost/icvhostConfigVersion.cmake
  ${LIBDIR}/pkgconfig/icvhost.pc ${GCONV_DIR}/ICV-GB2312.so ${GCONV_DIR}/gconv-modules)
foreach(binding IN LISTS BINDINGS)
  list(APPEND expected "${MODULE_DIR}/${binding}.so")
endforeach()
if(HAVE_TRANSLIT)
  list(APPEND expected ${TRANSLIT_PATH})
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    file(GLOB_RECURSE found RELATIVE ${prefix} ${prefix}/*)
    message(FATAL_ERROR "expected ${file} under ${prefix}, found: ${found}")
  endif()
endforeach()

cmake_path(SET installed_module_dir NORMALIZE "${prefix}/${MODULE_DIR}")
execute_process(COMMAND ${clean_env} ${prefix}/${BINDIR}/gbconv --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
string(FIND "${help}" "the installed one:\n  ${installed_module_dir}\n" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "gbconv --help does not name ${installed_module_dir} as the installed module directory:\n${help}")
endif()
if(HAVE_TRANSLIT)
  check_gbconv(${prefix})
endif()
execute_process(COMMAND ${clean_env} ${prefix}/${BINDIR}/gbconv -f UCS-2BE -t GB2312 ${SAMPLE}
  OUTPUT_FILE ${WORK}/sample.gbconv RESULT_VARIABLE rc ERROR_VARIABLE err)
file(SIZE ${WORK}/sample.gbconv converted_size)
if(NOT rc EQUAL 0 OR converted_size EQUAL 0)
  message(FATAL_ERROR "the installed gbconv failed on the sample: ${rc}\n${err}")
endif()

if(NOT SANITIZED)  # programs without the sanitizer runtime cannot load the instrumented libraries
  # glibc's iconv(1) through the installed adapter alone writes what the installed gbconv writes, for
  # every module: the sample in UCS-2BE, in GB2312 (as gbconv wrote it above), in UTF-8 and in the
  # UTF-16 forms. glibc reads UTF-16 itself: the samples start with no mark (UTF-16LE and UTF-16BE,
  # where glibc would keep one as U+FEFF and the modules drop their own order's) or with FE FF
  # (UTF-16, which both read as big-endian and drop). Towards UTF-16 glibc writes with its own step, FF
  # FE and little-endian units where the modules write FE FF and big-endian ones, so there the two
  # outputs are compared as the characters they hold (each read back by glibc's UTF-16 reader).
  set(sample_UCS-2BE ${SAMPLE})
  set(sample_GB2312 ${WORK}/sample.gbconv)
  # GB2312 text is GBK and GB 18030 text with the same characters.
  set(sample_GBK ${sample_GB2312})
  set(sample_GB18030 ${sample_GB2312})
  foreach(unicode UTF-8 UTF-16 UTF-16LE UTF-16BE)
    set(sample_${unicode} ${WORK}/sample.${unicode})
    execute_process(COMMAND ${clean_env} ${prefix}/${BINDIR}/gbconv -f GB2312 -t ${unicode} ${sample_GB2312}
      OUTPUT_FILE ${sample_${unicode}} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the installed gbconv failed on the sample, GB2312 to ${unicode}: ${rc}\n${err}")
    endif()
  endforeach()
  foreach(binding IN LISTS BINDINGS)
    string(REPLACE "%" ";" codesets "${binding}")
    list(GET codesets 0 from)
    list(GET codesets 1 to)
    execute_process(COMMAND ${clean_env} ${prefix}/${BINDIR}/gbconv -f ${from} -t ${to} ${sample_${from}}
      OUTPUT_FILE ${WORK}/pair.gbconv RESULT_VARIABLE gbconv_rc)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env --unset=ICVHOST_MODULE_DIR GCONV_PATH=${prefix}/${GCONV_DIR}
        ${SYSTEM_ICONV} -f ${from} -t ${to} ${sample_${from}}
      OUTPUT_FILE ${WORK}/pair.iconv RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(to STREQUAL "UTF-16")
      foreach(output pair.gbconv pair.iconv)
        execute_process(COMMAND ${clean_env} ${SYSTEM_ICONV} -f UTF-16 -t UTF-8 ${WORK}/${output}
          OUTPUT_FILE ${WORK}/${output}.utf8 RESULT_VARIABLE read_rc)
        file(RENAME ${WORK}/${output}.utf8 ${WORK}/${output})
        if(NOT read_rc EQUAL 0)
          set(rc "${rc} (${output} is no UTF-16 text)")
        endif()
      endforeach()
    endif()
    file(SHA256 ${WORK}/pair.iconv by_iconv)
    file(SHA256 ${WORK}/pair.gbconv by_gbconv)
    file(SIZE ${WORK}/pair.gbconv converted_size)
    if(NOT rc EQUAL 0 OR NOT gbconv_rc EQUAL 0 OR converted_size EQUAL 0 OR NOT by_iconv STREQUAL by_gbconv)
      message(FATAL_ERROR "iconv -f ${from} -t ${to} with GCONV_PATH=${prefix}/${GCONV_DIR}: status ${rc}, "
                          "output differs from gbconv's (status ${gbconv_rc}): ${err}")
    endif()
  endforeach()
endif()

# ---- The prefix moved after installing ----
# Everything finds the rest through relative paths: gbconv its modules, the library its modules, the
# CMake package and the pkg-config file the moved directories.
set(moved ${WORK}/moved)
file(RENAME ${prefix} ${moved})
set(prefix ${moved})
if(HAVE_TRANSLIT)
  check_gbconv(${prefix})
endif()
if(NOT SANITIZED)
  # A C program through the CMake package, using and expecting the default module directory.
  set(consumer_build ${WORK}/consumer-build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_C_COMPILER=${C_COMPILER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer_build} RESULT_VARIABLE rc OUTPUT_VARIABLE log
      ERROR_VARIABLE log)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building against the CMake package failed:\n${log}")
  endif()
  execute_process(COMMAND ${clean_env} ${consumer_build}/consumer RESULT_VARIABLE rc ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer built with the CMake package failed:\n${log}")
  endif()

  # The same program through pkg-config.
  find_program(PKG_CONFIG pkg-config)
  if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
    unset(ENV{PKG_CONFIG_SYSROOT_DIR})
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs icvhost OUTPUT_VARIABLE flags RESULT_VARIABLE rc
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${PKG_CONFIG} --variable=moduledir icvhost OUTPUT_VARIABLE pc_module_dir
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config does not know icvhost")
    endif()
    # The directories it names are the moved ones.
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(named "")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-[IL](.+)$")
        get_filename_component(dir "${CMAKE_MATCH_1}" REALPATH)
        list(APPEND named "${dir}")
      endif()
    endforeach()
    get_filename_component(pc_module_dir "${pc_module_dir}" REALPATH)
    list(APPEND named "${pc_module_dir}")
    foreach(dir ${prefix}/${INCLUDEDIR} ${prefix}/${LIBDIR} ${prefix}/${MODULE_DIR})
      get_filename_component(dir "${dir}" REALPATH)
      list(FIND named "${dir}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "pkg-config names ${named} (flags ${flags}), not the moved ${dir}")
      endif()
    endforeach()
    execute_process(COMMAND ${C_COMPILER} ${CONSUMER_DIR}/main.c ${flags} -o ${WORK}/pc-consumer
      RESULT_VARIABLE rc ERROR_VARIABLE log)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "building with pkg-config's flags (${flags}) failed:\n${log}")
    endif()
    execute_process(
      COMMAND ${clean_env} LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK}/pc-consumer - ${pc_module_dir}
      RESULT_VARIABLE rc ERROR_VARIABLE log)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the consumer built with pkg-config failed:\n${log}")
    endif()
  elseif(DEFINED ENV{CI})
    message(FATAL_ERROR "no pkg-config: the relocatable pkg-config file cannot be checked")
  else()
    message(STATUS "no pkg-config: its file is not checked")
  endif()

endif()

# ---- With DESTDIR ----
set(destdir ${WORK}/destdir)
set(ENV{DESTDIR} ${destdir})
install_under(${CONFIGURED_PREFIX})
unset(ENV{DESTDIR})
if(HAVE_TRANSLIT)
  check_gbconv(${destdir}${CONFIGURED_PREFIX})
endif()

foreach(path IN LISTS outside)
  if(EXISTS ${path} AND NOT path IN_LIST outside_before)
    message(FATAL_ERROR "the installation wrote ${path}")
  endif()
endforeach()
