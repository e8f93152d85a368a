# Run by `cmake --install` (install(CODE) in the top-level CMakeLists.txt): writes icvhost.pc for the
# install layout and installs it.
#   ICVHOST_PC_TEMPLATE ICVHOST_PC_OUTPUT ICVHOST_PC_LIBDIR ICVHOST_PC_INCLUDEDIR ICVHOST_PC_MODULEDIR
#   ICVHOST_PC_VERSION
# The prefix is named from where the file itself is, ${pcfiledir} and the way up from its directory
# (LIBDIR/pkgconfig) to the prefix, so a prefix that is moved after installing, or installed under
# DESTDIR and used there, still gives the right directories. With an absolute LIBDIR the file is not
# under the prefix and names the prefix of this installation; an absolute directory is named as it is.
if(IS_ABSOLUTE "${ICVHOST_PC_LIBDIR}")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(pc_destination "${ICVHOST_PC_LIBDIR}/pkgconfig")
else()
  file(RELATIVE_PATH pc_up "/${ICVHOST_PC_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
  set(pc_destination "${CMAKE_INSTALL_PREFIX}/${ICVHOST_PC_LIBDIR}/pkgconfig")
endif()
foreach(dir LIBDIR INCLUDEDIR MODULEDIR)
  if(IS_ABSOLUTE "${ICVHOST_PC_${dir}}")
    set(pc_${dir} "${ICVHOST_PC_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${ICVHOST_PC_${dir}}")
  endif()
endforeach()
configure_file("${ICVHOST_PC_TEMPLATE}" "${ICVHOST_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${pc_destination}" TYPE FILE FILES "${ICVHOST_PC_OUTPUT}")
