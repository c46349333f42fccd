# Manual pages: docs/man/<name>.<section>.scd, made with scdoc and
# compressed as Debian installs them (gzip -9n) into <build>/man/. Each
# package of cmake/Packaging.cmake installs its own programs' pages.
#
# scdoc writes SOURCE_DATE_EPOCH into the page's date when it is set (the
# package build sets it from the Debian changelog).

include(GNUInstallDirs)

set(LEDBOARD_MAN_PAGES_ledboard ledboard.8 ledboard.INI.5 ledboard-send.1)
set(LEDBOARD_MAN_PAGES_tools ledboard-emu.1 ledboard-render.1 bdf2fnt.1)

if(NOT LEDBOARD_MAN)
    return()
endif()

find_program(LEDBOARD_SCDOC scdoc)
if(NOT LEDBOARD_SCDOC)
    message(FATAL_ERROR "scdoc not found: install it (scripts/deps.sh) or configure with -DLEDBOARD_MAN=OFF")
endif()
find_program(LEDBOARD_GZIP gzip REQUIRED)

set(LEDBOARD_MAN_OUTPUTS)
foreach(component ledboard tools)
    foreach(page IN LISTS LEDBOARD_MAN_PAGES_${component})
        string(REGEX MATCH "[0-9]$" section ${page})
        set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.scd)
        set(roff ${CMAKE_BINARY_DIR}/man/${page})
        add_custom_command(OUTPUT ${roff}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND sh -c "\"$0\" < \"$1\" > \"$2\" && \"$3\" -9nf \"$2\""
                    ${LEDBOARD_SCDOC} ${source} ${roff} ${LEDBOARD_GZIP}
            DEPENDS ${source}
            COMMENT "Manual page ${page}"
            VERBATIM)
        list(APPEND LEDBOARD_MAN_OUTPUTS ${roff}.gz)
        install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
                COMPONENT ${component})
    endforeach()
endforeach()
add_custom_target(ledboard_man ALL DEPENDS ${LEDBOARD_MAN_OUTPUTS})
