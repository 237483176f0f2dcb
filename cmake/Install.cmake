# Where `cmake --install` puts things (GNU layout under the prefix), and the Debian
# package cpack makes of the same rules.
#
#   bin/                                 the programs
#   share/zorvdial/                      MODEMS.DAT and the demo board (demo-bbs/)
#   share/man/man1, man5                 the manual pages, gzipped (when scdoc is found)
#   share/doc/zorvdial/                  copyright (machine-readable) and changelog.gz
#   share/applications/                  zorvterm.desktop (the menu's entry: zorvterm in a
#                                        terminal) and zorvdial.desktop (hidden: zorvdial
#                                        needs its fields or a GetFile call)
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
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/zorvdial.desktop ${CMAKE_SOURCE_DIR}/data/desktop/zorvterm.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The package's documents as Debian keeps them: the copyright file as it is, the
# changelog (Debian's format, this version on top) compressed. gzip -n keeps the name
# and time of the input out, so the same sources make the same package.
configure_file(${CMAKE_SOURCE_DIR}/data/package/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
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

# Manual pages, from scdoc sources in doc/man (NAME.SECTION.scd), gzipped as man reads
# them.
find_program(SCDOC scdoc)
if(SCDOC)
  file(GLOB man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/man/*.scd)
  set(man_pages)
  foreach(source ${man_sources})
    get_filename_component(page ${source} NAME_WLE)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
    set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2.tmp\" && gzip -9n < \"$2.tmp\" > \"$2\" && rm \"$2.tmp\"" ${SCDOC} ${source} ${output}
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
# example.org stands for the address the developers have not published yet: Debian
# refuses a maintainer at localhost.
set(CPACK_PACKAGE_CONTACT "ZORV Dialer developers <zorvdial@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dialer that fetches files from the ZORV BBS, with modem and transfer tools")
# Lines of at most 80 characters, as Debian wants the extended description.
set(CPACK_PACKAGE_DESCRIPTION
    "zorvdial dials the ZORV bulletin-board service over a modem on a serial port\n"
    "or over the network, logs in and receives a file with ZMODEM. The package also\n"
    "holds zorvscript (runs modem scripts), zorvxfer (ZMODEM, XMODEM, YMODEM and\n"
    "Kermit transfers on a line, usable in place of rz/sz from terminal programs),\n"
    "zorvmodems (the modem database and initialization), zorvterm (an interactive\n"
    "terminal that records sessions as scripts) and zorvbbs (a small demo board).")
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
