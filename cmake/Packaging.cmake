# Install rules and the two Debian packages (cpack -G DEB in the build
# folder; scripts/build-package.sh is the whole route).
#
#   ledboard        bin/ledboard, bin/ledboard-send, their manual pages, the
#                   bundled layout and fonts, the sample settings, the
#                   systemd units, the maintainer scripts
#   ledboard-tools  bin/ledboard-emu, bin/ledboard-render, bin/bdf2fnt and
#                   their manual pages: for testing and layout work, not for
#                   every depot PC
#
# Layout under the prefix (/usr for the packages):
#   bin/                         the programs
#   share/ledboard/layouts/      default.ini
#   share/ledboard/fonts/        *.FNT, so the layout's ../fonts/ names resolve
#   share/ledboard/              ledboard.INI.sample, the source of the
#                                postinst's /etc/ledboard/ledboard.INI
#   share/doc/<package>/         copyright, changelog.Debian.gz; ledboard's
#                                also README.md, docs/*.png and the sample
#   share/man/man{1,5,8}/        the manual pages (cmake/ManPages.cmake)
#   share/lintian/overrides/     <package>: tags lintian may skip, with reasons
#   lib/systemd/system/          ledboard.service, ledboard@.service

include(GNUInstallDirs)

set(LEDBOARD_PKG_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LEDBOARD_PKG_DATA ${CMAKE_SOURCE_DIR}/data)

set(LEDBOARD_SERVICE_PROGRAMS ledboard ledboard-send)
set(LEDBOARD_TOOL_PROGRAMS ledboard-emu ledboard-render bdf2fnt)
install(TARGETS ${LEDBOARD_SERVICE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT ledboard)
install(TARGETS ${LEDBOARD_TOOL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT tools)
# The programs link the project's libraries statically and Qt from the
# system's library folders: the $ORIGIN run path Qt's setup adds finds
# nothing once installed, and Debian wants none.
set_target_properties(${LEDBOARD_SERVICE_PROGRAMS} ${LEDBOARD_TOOL_PROGRAMS}
                      PROPERTIES INSTALL_RPATH "")

# The programs look for bin/../share/ledboard/layouts/default.ini; the layout
# names its fonts as ../fonts/*.FNT, so both folders keep data/'s shape.
set(LEDBOARD_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/ledboard)
install(FILES ${LEDBOARD_PKG_DATA}/layouts/default.ini DESTINATION ${LEDBOARD_SHARE_DIR}/layouts
        COMPONENT ledboard)
install(DIRECTORY ${LEDBOARD_PKG_DATA}/fonts/ DESTINATION ${LEDBOARD_SHARE_DIR}/fonts
        COMPONENT ledboard FILES_MATCHING PATTERN "*.FNT")

# The postinst copies the sample from share/ledboard, not from the doc folder:
# dpkg may be told to leave /usr/share/doc out (path-exclude, as in minimal
# images).
install(FILES ${LEDBOARD_PKG_DIR}/ledboard.INI.sample DESTINATION ${LEDBOARD_SHARE_DIR}
        COMPONENT ledboard)
install(FILES ${LEDBOARD_PKG_DIR}/ledboard.INI.sample ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ledboard COMPONENT ledboard)
# The README shows these pictures by relative links.
file(GLOB LEDBOARD_DOC_PICTURES ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${LEDBOARD_DOC_PICTURES} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ledboard/docs
        COMPONENT ledboard)

# Fixed, not CMAKE_INSTALL_LIBDIR: systemd looks in lib/systemd/system, never
# in the multiarch lib/x86_64-linux-gnu.
install(FILES ${LEDBOARD_PKG_DIR}/systemd/ledboard.service
              ${LEDBOARD_PKG_DIR}/systemd/ledboard@.service
        DESTINATION lib/systemd/system COMPONENT ledboard)

# --- The Debian changelog: its newest entry names the package version, which
# must be this project's version with a Debian revision.
set(LEDBOARD_DEB_CHANGELOG ${LEDBOARD_PKG_DIR}/debian/changelog)
file(STRINGS ${LEDBOARD_DEB_CHANGELOG} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^ledboard \\(([^)-]+)-([^)]+)\\) ")
    message(FATAL_ERROR "${LEDBOARD_DEB_CHANGELOG}: the first line names no ledboard version")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${LEDBOARD_DEB_CHANGELOG} is at ${CMAKE_MATCH_1}, the project at "
                        "${PROJECT_VERSION}: add a changelog entry")
endif()
set(LEDBOARD_DEB_REVISION ${CMAKE_MATCH_2})
set(LEDBOARD_DEB_VERSION ${PROJECT_VERSION}-${LEDBOARD_DEB_REVISION})

set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${LEDBOARD_DEB_CHANGELOG} ${changelog_gz}
    DEPENDS ${LEDBOARD_DEB_CHANGELOG}
    VERBATIM)
add_custom_target(ledboard_changelog ALL DEPENDS ${changelog_gz})

# Each package carries its own copyright, changelog and lintian overrides
# (each override with its reason).
foreach(component ledboard tools)
    if(component STREQUAL "ledboard")
        set(package ledboard)
    else()
        set(package ledboard-${component})
    endif()
    install(FILES ${LEDBOARD_PKG_DIR}/debian/copyright ${changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES ${LEDBOARD_PKG_DIR}/debian/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
endforeach()

# --- CPack: ledboard_<version>_<arch>.deb and ledboard-tools_<version>_<arch>.deb
set(CPACK_GENERATOR DEB)
# CPack names the machine that packs (dpkg --print-architecture); a cross
# build holds programs for another one, so its architecture comes from the
# target: dpkg-architecture's answer for the compiler's GNU type, else the
# processor's Debian name.
if(CMAKE_CROSSCOMPILING AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(target_gnu_type ${CMAKE_CXX_LIBRARY_ARCHITECTURE})
    if(NOT target_gnu_type)
        set(target_gnu_type ${CMAKE_LIBRARY_ARCHITECTURE})
    endif()
    find_program(LEDBOARD_DPKG_ARCHITECTURE dpkg-architecture)
    if(LEDBOARD_DPKG_ARCHITECTURE AND target_gnu_type)
        execute_process(COMMAND ${LEDBOARD_DPKG_ARCHITECTURE} -t ${target_gnu_type} -qDEB_HOST_ARCH
                        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(debian_arch_of_aarch64 arm64)
        set(debian_arch_of_x86_64 amd64)
        set(debian_arch_of_i686 i386)
        set(debian_arch_of_armv7l armhf)
        set(debian_arch_of_riscv64 riscv64)
        set(debian_arch_of_ppc64le ppc64el)
        set(debian_arch_of_s390x s390x)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_arch_of_${CMAKE_SYSTEM_PROCESSOR}})
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        message(FATAL_ERROR "No Debian architecture known for the target processor "
                            "'${CMAKE_SYSTEM_PROCESSOR}': set CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
    endif()
    message(STATUS "Debian packages for ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
set(CPACK_PACKAGE_NAME ledboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LEDBOARD_DEB_REVISION})
set(CPACK_PACKAGE_VENDOR "ledboard maintainers")
set(LEDBOARD_DEB_MAINTAINER "ledboard maintainers <maintainers@users.noreply.c-seed-d0fc7bef.example>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${LEDBOARD_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LEDBOARD_DEB_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ledboard tools)
set(CPACK_DEBIAN_LEDBOARD_PACKAGE_NAME ledboard)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ledboard-tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line of each description is its summary.
set(CPACK_DEBIAN_LEDBOARD_DESCRIPTION
    "LED information board driver for bus drivers in a depot
Drives a 192 x 32 LED dot-matrix board over a serial line from one-line
TCP commands of a dispatch system: bus, job lines, ready list, queue list
and clock, drawn with raster fonts and a region layout. Ships a systemd
service (ledboard.service, or ledboard@NAME.service for several boards),
a read-only status page and a command sender (ledboard-send).")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "test and layout tools for the LED information board driver
Tools for trying ledboard without a board and for layout work: a virtual
LED board on a pseudo-terminal or serial device (ledboard-emu), a renderer
that draws board content with a layout into a PNG or raw dots
(ledboard-render) and a BDF to .FNT font converter (bdf2fnt).")
# dpkg-shlibdeps adds the Qt and C++ runtime libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The postinst adds the service's system user with adduser.
set(CPACK_DEBIAN_LEDBOARD_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_LEDBOARD_PACKAGE_SUGGESTS "ledboard-tools")
# ledboard-render draws with the bundled layout and fonts of ledboard, and
# the tools are built from the same sources as the program they test.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "ledboard (= ${LEDBOARD_DEB_VERSION})")
# The tools moved here from the one package the source tree made before
# (ledboard 0.1.0, without a Debian revision).
set(CPACK_DEBIAN_TOOLS_PACKAGE_BREAKS "ledboard (<< 0.1.0-1)")
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES "ledboard (<< 0.1.0-1)")
# Release binaries without their debug sections.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_LEDBOARD_PACKAGE_CONTROL_EXTRA
    ${LEDBOARD_PKG_DIR}/debian/postinst
    ${LEDBOARD_PKG_DIR}/debian/prerm
    ${LEDBOARD_PKG_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
