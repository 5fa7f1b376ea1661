# What an installation holds, and the packages CPack makes of it (scripts/package):
# on Linux a .deb (the command line, the simulator, the udev rule, the owner's
# guide as its README, the manual pages, the copyright file and the changelog),
# on Windows a .zip
# (the dialog program, its command line, a note on the maker's files that go
# beside them and the licences). scripts/package also makes the Windows .msi
# from the same installation.

set(SKYLIFT_MAINTAINER "The Skylift developers <skylift@example.org>"
    CACHE STRING "The package maintainer, in Debian's \"Name <address>\" form")

set(CPACK_PACKAGE_NAME skylift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Skylift developers")
set(CPACK_PACKAGE_CONTACT "${SKYLIFT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the Telvora R-5300X GPS data logger")
set(CPACK_STRIP_FILES ON)
# Every file of a package gets the commit's time (SOURCE_DATE_EPOCH), so two
# runs of one commit make the same bytes.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible-times.cmake)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE SKYLIFT_LICENSE)
string(STRIP "${SKYLIFT_LICENSE}" SKYLIFT_LICENSE)

if(WIN32)
    install(TARGETS skylift skylift_cli RUNTIME DESTINATION .)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                   ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
    # The MinGW-w64 runtime is linked in: its notices come from the toolchain itself.
    set(SKYLIFT_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-common/copyright)
    if(NOT EXISTS ${SKYLIFT_MINGW_COPYRIGHT})
        message(FATAL_ERROR "${SKYLIFT_MINGW_COPYRIGHT} is missing (package mingw-w64-common)")
    endif()
    file(READ ${SKYLIFT_MINGW_COPYRIGHT} SKYLIFT_MINGW_NOTICES)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/LICENSES.txt
                   ${PROJECT_BINARY_DIR}/packaging/LICENSES.txt @ONLY NEWLINE_STYLE CRLF)
    # configure_file ends only the template's own lines with CRLF, not those of
    # the texts put into it: every line of both files is ended anew.
    foreach(text README.txt LICENSES.txt)
        file(READ ${PROJECT_BINARY_DIR}/packaging/${text} SKYLIFT_TEXT)
        string(REPLACE "\r\n" "\n" SKYLIFT_TEXT "${SKYLIFT_TEXT}")
        string(REPLACE "\n" "\r\n" SKYLIFT_TEXT "${SKYLIFT_TEXT}")
        file(WRITE ${PROJECT_BINARY_DIR}/packaging/${text} "${SKYLIFT_TEXT}")
    endforeach()
    install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt
                  ${PROJECT_BINARY_DIR}/packaging/LICENSES.txt DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME skylift-${PROJECT_VERSION}-win32)
else()
    install(TARGETS skylift_cli skylift-sim RUNTIME DESTINATION bin)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/60-skylift.rules
            DESTINATION lib/udev/rules.d)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/skylift.bash-completion
            DESTINATION share/bash-completion/completions RENAME skylift)
    # The README's owner's part, without the developer material around it.
    set(SKYLIFT_OWNERS_GUIDE ${PROJECT_BINARY_DIR}/packaging/README.md)
    add_custom_command(
        OUTPUT ${SKYLIFT_OWNERS_GUIDE}
        COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
                -DOUTPUT=${SKYLIFT_OWNERS_GUIDE} -P ${PROJECT_SOURCE_DIR}/cmake/owners-guide.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/owners-guide.cmake
        COMMENT "Taking the owner's guide out of the README")
    install(FILES ${SKYLIFT_OWNERS_GUIDE} ${PROJECT_SOURCE_DIR}/packaging/linux/copyright
            DESTINATION share/doc/skylift)
    # The fleet playbook and its page, where the guide's link and the page's own
    # links find them.
    install(FILES ${PROJECT_SOURCE_DIR}/docs/fleet.md DESTINATION share/doc/skylift/docs)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/fleet/ DESTINATION share/doc/skylift/docs/fleet)

    # Manual pages and the changelog are installed compressed; -n keeps the
    # package reproducible.
    set(SKYLIFT_COMPRESSED)
    foreach(source docs/skylift.1 docs/skylift-sim.1 docs/release-notes)
        get_filename_component(name ${source} NAME)
        if(name STREQUAL "release-notes")
            set(name changelog)
        endif()
        configure_file(${PROJECT_SOURCE_DIR}/${source} ${PROJECT_BINARY_DIR}/packaging/${name} @ONLY)
        add_custom_command(
            OUTPUT ${PROJECT_BINARY_DIR}/packaging/${name}.gz
            COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/packaging/${name}
            DEPENDS ${PROJECT_SOURCE_DIR}/${source}
            COMMENT "Compressing ${name}")
        list(APPEND SKYLIFT_COMPRESSED ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    endforeach()
    add_custom_target(skylift_manual ALL DEPENDS ${SKYLIFT_COMPRESSED} ${SKYLIFT_OWNERS_GUIDE})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/skylift.1.gz
                  ${PROJECT_BINARY_DIR}/packaging/skylift-sim.1.gz DESTINATION share/man/man1)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/skylift)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SKYLIFT_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS gpsbabel)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_PACKAGE_DESCRIPTION
        "Replaces the logger's firmware over its USB serial link: checks the image's\n\
CRC-32 trailer, keeps the logger's Bluetooth address across the flash, finds\n\
the logger's port by itself and saves the track log that an update erases.\n\
Includes skylift-sim, a simulated logger.\n\
.\n\
An update needs the logger maker's download agent (DA_MT3329_*.bin) and\n\
scatter file (scat.txt), which are not included: put them in\n\
~/.local/share/skylift or /usr/local/share/skylift.")
endif()

include(CPack)
