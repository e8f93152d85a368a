# Installs the translit component of BUILD_DIR under DESTDIR and checks that it lands at EXPECTED.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install ${BUILD_DIR} --component translit
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
if(NOT EXISTS ${DESTDIR}${EXPECTED})
  file(GLOB_RECURSE found RELATIVE ${DESTDIR} ${DESTDIR}/*)
  message(FATAL_ERROR "expected ${EXPECTED} under ${DESTDIR}, found: ${found}")
endif()
