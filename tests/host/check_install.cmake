# Installs the modules, host, cli and gconv components of BUILD_DIR under DESTDIR and checks what
# lands where, that the installed gbconv converts, and, unless SANITIZED, that a C program builds
# against the installed library through its CMake package and through pkg-config.
#   BUILD_DIR DESTDIR PREFIX LIBDIR BINDIR INCLUDEDIR MODULE_DIR GCONV_DIR SAMPLE CONSUMER_DIR C_COMPILER
#   SANITIZED
file(REMOVE_RECURSE ${DESTDIR})
foreach(component modules host cli gconv)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install --component ${component} failed: ${rc}")
  endif()
endforeach()

set(root ${DESTDIR})
foreach(file
    ${MODULE_DIR}/UCS-2BE%GB2312.so
    ${BINDIR}/gbconv
    ${LIBDIR}/libicvhost.so
    ${INCLUDEDIR}/icvhost.h
    ${INCLUDEDIR}/icvhost.hpp
    ${LIBDIR}/cmake/icvhost/icvhostConfig.cmake
    ${LIBDIR}/cmake/icvhost/icvhostConfigVersion.cmake
    ${LIBDIR}/pkgconfig/icvhost.pc
    ${GCONV_DIR}/ICV-UCS2BE-GB2312.so
    ${GCONV_DIR}/gconv-modules)
  if(NOT EXISTS ${root}${file})
    file(GLOB_RECURSE found RELATIVE ${root} ${root}/*)
    message(FATAL_ERROR "expected ${file} under ${root}, found: ${found}")
  endif()
endforeach()

# The installed converter looks for modules where they are installed.
execute_process(COMMAND ${root}${BINDIR}/gbconv --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
string(FIND "${help}" "(default: ${MODULE_DIR})" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "gbconv --help does not name ${MODULE_DIR} as the default:\n${help}")
endif()
execute_process(COMMAND ${root}${BINDIR}/gbconv -M ${root}${MODULE_DIR} -f UCS-2BE -t GB2312 ${SAMPLE}
  OUTPUT_VARIABLE converted RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR converted STREQUAL "")
  message(FATAL_ERROR "the installed gbconv failed: ${rc}")
endif()

if(SANITIZED)
  return()  # a program without the sanitizer runtime cannot link the instrumented library
endif()

# Through the CMake package.
set(consumer_build ${DESTDIR}-consumer)
file(REMOVE_RECURSE ${consumer_build})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} -DCMAKE_PREFIX_PATH=${root}${PREFIX}
    -DCMAKE_C_COMPILER=${C_COMPILER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer_build} RESULT_VARIABLE rc OUTPUT_VARIABLE log
    ERROR_VARIABLE log)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building against the CMake package failed:\n${log}")
endif()
execute_process(COMMAND ${consumer_build}/consumer ${root}${MODULE_DIR} RESULT_VARIABLE rc ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer built with the CMake package failed:\n${log}")
endif()

# Through pkg-config, with the sysroot standing for DESTDIR.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "no pkg-config: its file is not checked")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} ${root}${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --variable=moduledir icvhost OUTPUT_VARIABLE pc_module_dir
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs icvhost OUTPUT_VARIABLE flags RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know icvhost")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${C_COMPILER} ${CONSUMER_DIR}/main.c ${flags} -o ${consumer_build}/pc-consumer
  RESULT_VARIABLE rc ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building with pkg-config's flags (${flags}) failed:\n${log}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}${LIBDIR}
    ${consumer_build}/pc-consumer ${root}${MODULE_DIR} ${pc_module_dir}
  RESULT_VARIABLE rc ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer built with pkg-config failed:\n${log}")
endif()
