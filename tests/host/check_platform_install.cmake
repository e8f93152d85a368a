# A build configured for the platform (CMAKE_INSTALL_PREFIX=/usr, where GNUInstallDirs may choose a
# multiarch libdir) puts the transliteration module at /usr/lib/iconv/64/cjkv_translit.so.1 and the
# module, in its own directory under the libdir, finds it there. Configures and builds the modules,
# gbconv and the transliteration module of SOURCE_DIR in WORK, installs them under DESTDIR and
# converts 國 (U+570B) with the installed gbconv and --translit: 国 (B9 FA) comes out.
#   SOURCE_DIR WORK GENERATOR C_COMPILER CXX_COMPILER SANITIZE
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(build ${WORK}/build)
set(destdir ${WORK}/root)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${log}")
  endif()
endfunction()

run("configuring with CMAKE_INSTALL_PREFIX=/usr"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DICONV_BUILD_GCONV=OFF
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DICONV_SANITIZE=${SANITIZE}")
run("building" ${CMAKE_COMMAND} --build ${build} --parallel 4 --target icv_modules gbconv cjkv_translit)
foreach(component modules translit cli)
  run("installing ${component}"
    ${CMAKE_COMMAND} -E env DESTDIR=${destdir} ${CMAKE_COMMAND} --install ${build} --component ${component})
endforeach()

set(translit ${destdir}/usr/lib/iconv/64/cjkv_translit.so.1)
if(NOT EXISTS ${translit})
  file(GLOB_RECURSE found RELATIVE ${destdir} ${destdir}/*)
  message(FATAL_ERROR "expected ${translit}, found: ${found}")
endif()

string(ASCII 87 11 guo_bytes)  # U+570B in UCS-2BE
file(WRITE ${WORK}/guo.ucs2be "${guo_bytes}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=ICVHOST_MODULE_DIR
    ${destdir}/usr/bin/gbconv --translit -f UCS-2BE -t GB2312 ${WORK}/guo.ucs2be
  OUTPUT_FILE ${WORK}/guo.out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${WORK}/guo.out out HEX)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "b9fa" OR NOT err STREQUAL "")
  message(FATAL_ERROR "gbconv --translit on U+570B: status ${rc}, output ${out} (expected b9fa):\n${err}")
endif()
