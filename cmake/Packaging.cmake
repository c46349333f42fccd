# Install rules and the Debian package (cpack -G DEB in the build folder).
#
# Layout under the prefix (/usr for the package):
#   bin/                         the five programs
#   share/ledboard/layouts/      default.ini
#   share/ledboard/fonts/        *.FNT, so the layout's ../fonts/ names resolve
#   share/ledboard/              ledboard.INI.sample, the source of the
#                                postinst's /etc/ledboard/ledboard.INI
#   share/doc/ledboard/          README.md, docs/*.png, the sample, copyright
#   lib/systemd/system/          ledboard.service, ledboard@.service

include(GNUInstallDirs)

set(LEDBOARD_PKG_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LEDBOARD_PKG_DATA ${CMAKE_SOURCE_DIR}/data)

set(LEDBOARD_PROGRAMS ledboard ledboard-send ledboard-emu ledboard-render bdf2fnt)
install(TARGETS ${LEDBOARD_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs link the project's libraries statically and Qt from the
# system's library folders: the $ORIGIN run path Qt's setup adds finds
# nothing once installed, and Debian wants none.
set_target_properties(${LEDBOARD_PROGRAMS} PROPERTIES INSTALL_RPATH "")

# The programs look for bin/../share/ledboard/layouts/default.ini; the layout
# names its fonts as ../fonts/*.FNT, so both folders keep data/'s shape.
set(LEDBOARD_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/ledboard)
install(FILES ${LEDBOARD_PKG_DATA}/layouts/default.ini DESTINATION ${LEDBOARD_SHARE_DIR}/layouts)
install(DIRECTORY ${LEDBOARD_PKG_DATA}/fonts/ DESTINATION ${LEDBOARD_SHARE_DIR}/fonts
        FILES_MATCHING PATTERN "*.FNT")

# The postinst copies the sample from share/ledboard, not from the doc folder:
# dpkg may be told to leave /usr/share/doc out (path-exclude, as in minimal
# images).
install(FILES ${LEDBOARD_PKG_DIR}/ledboard.INI.sample DESTINATION ${LEDBOARD_SHARE_DIR})
install(FILES ${LEDBOARD_PKG_DIR}/ledboard.INI.sample ${CMAKE_SOURCE_DIR}/README.md
              ${LEDBOARD_PKG_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README shows these pictures by relative links.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.png")

# Fixed, not CMAKE_INSTALL_LIBDIR: systemd looks in lib/systemd/system, never
# in the multiarch lib/x86_64-linux-gnu.
install(FILES ${LEDBOARD_PKG_DIR}/systemd/ledboard.service
              ${LEDBOARD_PKG_DIR}/systemd/ledboard@.service
        DESTINATION lib/systemd/system)

# --- CPack: one .deb, ledboard_<version>_<arch>.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ledboard maintainers")
set(LEDBOARD_DEB_MAINTAINER "ledboard maintainers <maintainers@users.noreply.c-seed-d0fc7bef.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${LEDBOARD_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LEDBOARD_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LED information board driver for bus drivers in a depot")
set(CPACK_PACKAGE_DESCRIPTION
    "Drives a 192 x 32 LED dot-matrix board over a serial line from one-line\n\
TCP commands of a dispatch system: bus, job lines, ready list, queue list\n\
and clock, drawn with raster fonts and a region layout. Ships a systemd\n\
service (ledboard.service, or ledboard@NAME.service for several boards),\n\
a virtual board (ledboard-emu), a command sender (ledboard-send), a\n\
renderer (ledboard-render) and a BDF to .FNT font converter (bdf2fnt).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps adds the Qt and C++ runtime libraries; the postinst needs a
# way to add the system user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser | passwd")
# Release binaries without their debug sections.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${LEDBOARD_PKG_DIR}/debian/postinst
    ${LEDBOARD_PKG_DIR}/debian/prerm
    ${LEDBOARD_PKG_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
