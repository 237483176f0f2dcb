# Where `cmake --install` puts things (GNU layout under the prefix), and the Debian
# package cpack makes of the same rules.
#
#   bin/                                 the programs
#   share/zorvdial/                      MODEMS.DAT and the demo board (demo-bbs/)
#   share/man/man1, man5                 the manual pages (when scdoc is found)
#   share/applications/                  zorvdial.desktop
#   share/icons/hicolor/scalable/apps/   zorvdial.svg
#   share/dbus-1/services/               the D-Bus service that starts zorvdial on demand

set(ZORV_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvdial)
# The installed data folder the programs look in after the one beside them
# (config/ProgramPlace.cpp); the relative place ../share/zorvdial comes first, so a
# tree installed elsewhere (--prefix) still finds its own.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/config/ProgramPlace.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             ZORV_INSTALL_DATADIR="${CMAKE_INSTALL_FULL_DATADIR}/zorvdial")

install(TARGETS zorvdial zorvscript zorvxfer zorvmodems zorvbbs zorvterm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZORV_CATALOG_DIR}/MODEMS.DAT DESTINATION ${ZORV_DATA_DESTINATION})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/demo-bbs DESTINATION ${ZORV_DATA_DESTINATION})
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/zorvdial.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/zorvdial.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The service file names the program by its full path, which is known only once the
# prefix of this installation is (--prefix may change it after configuring).
install(CODE "
  set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
  endif()
  set(service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services/ZORVDialer.ZORVDialerForm.service\")
  message(STATUS \"Installing: \${service}\")
  file(WRITE \"\${service}\" \"[D-BUS Service]\\nName=ZORVDialer.ZORVDialerForm\\nExec=\${bindir}/zorvdial --service\\n\")
")

# Manual pages, from scdoc sources in doc/man (NAME.SECTION.scd).
find_program(SCDOC scdoc)
if(SCDOC)
  file(GLOB man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/*.scd)
  set(man_pages)
  foreach(source ${man_sources})
    get_filename_component(page ${source} NAME_WLE)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
    set(output ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${source} ${output}
      DEPENDS ${source}
      COMMENT "Building the manual page ${page}"
      VERBATIM)
    list(APPEND man_pages ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${man_pages})
else()
  message(WARNING "scdoc not found: the manual pages are neither built nor installed (scripts/setup.sh installs it)")
endif()

# cpack -G DEB (make package in the top folder).
set(CPACK_PACKAGE_NAME zorvdial)
set(CPACK_PACKAGE_VENDOR "ZORV Dialer developers")
set(CPACK_PACKAGE_CONTACT "ZORV Dialer developers <zorvdial@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dialer that fetches files from the ZORV BBS, with modem and transfer tools")
set(CPACK_PACKAGE_DESCRIPTION
    "zorvdial dials the ZORV bulletin-board service over a modem on a serial port or over\n"
    "the network, logs in and receives a file with ZMODEM. The package also holds\n"
    "zorvscript (runs modem scripts), zorvxfer (ZMODEM, XMODEM, YMODEM and Kermit\n"
    "transfers on a line, usable in place of rz/sz from terminal programs), zorvmodems\n"
    "(the modem database and initialization), zorvterm (an interactive terminal that\n"
    "records sessions as scripts) and zorvbbs (a small demo board).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package carries the programs without their debugging information, as Debian does.
set(CPACK_STRIP_FILES ON)
# The install rules above read the prefix while installing (the D-Bus service file).
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads the SVG icon through a plug-in, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lrzsz, socat")
include(CPack)
