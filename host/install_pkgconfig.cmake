# Run by `cmake --install` (install(CODE) in the top-level CMakeLists.txt): writes icvhost.pc for the
# prefix of this installation, which may differ from the configured one, and installs it.
#   ICVHOST_PC_TEMPLATE ICVHOST_PC_OUTPUT ICVHOST_PC_LIBDIR ICVHOST_PC_INCLUDEDIR ICVHOST_PC_MODULEDIR
#   ICVHOST_PC_VERSION
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR MODULEDIR)
  if(IS_ABSOLUTE "${ICVHOST_PC_${dir}}")
    set(pc_${dir} "${ICVHOST_PC_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${ICVHOST_PC_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${ICVHOST_PC_LIBDIR}")
  set(pc_destination "${ICVHOST_PC_LIBDIR}/pkgconfig")
else()
  set(pc_destination "${CMAKE_INSTALL_PREFIX}/${ICVHOST_PC_LIBDIR}/pkgconfig")
endif()
configure_file("${ICVHOST_PC_TEMPLATE}" "${ICVHOST_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${pc_destination}" TYPE FILE FILES "${ICVHOST_PC_OUTPUT}")
